/*
 * Turns a double into text in two steps: its shortest round-trip digits are taken from
 * std::to_chars and held as a sign, a digit string and a point position, then each form lays those
 * out its own way. Non-finite values are sorted out before that step, since they have no digits to
 * split.
 */
#include "support/number_text.hpp"

#include <charconv>
#include <cmath>
#include <cstdlib>

namespace tovalin::number_text {
namespace {

// value = 0.<digits> x 10^point, digits without trailing zeros ("0" for zero).
struct Decimal {
    bool negative = false;
    std::string digits;
    int point = 0;
};

Decimal shortest_decimal(double value) {
    Decimal d;
    d.negative = std::signbit(value);
    // The longest text, 17 digits with point and exponent, takes 23 characters, so the conversion
    // always fits.
    char buf[64];
    // Scientific with no precision gives the shortest round-trip digits: "d.ddde+XX".
    auto [end, ec] = std::to_chars(buf, buf + sizeof buf, std::fabs(value), std::chars_format::scientific);
    (void)ec;
    std::string_view text(buf, static_cast<std::size_t>(end - buf));
    auto e = text.find('e');
    for (char c : text.substr(0, e))
        if (c != '.') d.digits.push_back(c);
    // atoi accepts the sign and leading zero that to_chars writes: "+03" gives 3.
    int exponent = std::atoi(std::string(text.substr(e + 1)).c_str());
    while (d.digits.size() > 1 && d.digits.back() == '0') d.digits.pop_back();
    // The point moves from after the first digit to before it: 1500 is "1.5e+03", so digits "15"
    // and point 4.
    d.point = exponent + 1;
    if (d.digits == "0") d.point = 1;
    return d;
}

std::string positional(const Decimal& d) {
    std::string out = d.negative ? "-" : "";
    const int length = static_cast<int>(d.digits.size());
    // 0.0025 has digits "25" and point -2, giving "0." then "00" then "25".
    if (d.point <= 0) {
        out += "0.";
        out.append(static_cast<std::size_t>(-d.point), '0');
        out += d.digits;
    } else if (d.point >= length) {
        out += d.digits;
        out.append(static_cast<std::size_t>(d.point - length), '0');
    } else {
        out += d.digits.substr(0, static_cast<std::size_t>(d.point));
        out += '.';
        out += d.digits.substr(static_cast<std::size_t>(d.point));
    }
    return out;
}

std::string non_finite(double value) {
    if (std::isnan(value)) return "NaN";
    return value < 0 ? "-inf" : "inf";
}

}  // namespace

std::string json_form(double value) {
    if (!std::isfinite(value)) return "null";
    const Decimal d = shortest_decimal(value);
    const int length = static_cast<int>(d.digits.size());
    const int kk = d.point;
    // Zeros owed after the digits: 1500 has k = 4 - 2 = 2 and becomes "1500.0"; a negative k means
    // a fractional part.
    const int k = kk - length;
    std::string out = d.negative ? "-" : "";
    if (0 <= k && kk <= 16) {
        out += d.digits;
        out.append(static_cast<std::size_t>(k), '0');
        out += ".0";
    } else if (0 < kk && kk <= 16) {
        out += d.digits.substr(0, static_cast<std::size_t>(kk));
        out += '.';
        out += d.digits.substr(static_cast<std::size_t>(kk));
    } else if (-5 < kk && kk <= 0) {
        out += "0.";
        out.append(static_cast<std::size_t>(-kk), '0');
        out += d.digits;
    } else {
        out += d.digits[0];
        if (length > 1) {
            out += '.';
            out += d.digits.substr(1);
        }
        out += 'e';
        out += std::to_string(kk - 1);
    }
    return out;
}

std::string display(double value) {
    if (!std::isfinite(value)) return non_finite(value);
    return positional(shortest_decimal(value));
}

std::string display_with_point(double value) {
    std::string out = display(value);
    // The finite test keeps "inf" and "NaN", which hold no point either, from gaining ".0".
    if (std::isfinite(value) && out.find('.') == std::string::npos) out += ".0";
    return out;
}

}  // namespace tovalin::number_text
