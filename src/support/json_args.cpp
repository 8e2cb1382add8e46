/*
 * Turns the JSON arguments of a command into typed C++ values, and replies back into JSON text.
 * Each Kind reader takes a value only when its JSON type fits and otherwise returns an error whose
 * text describe builds; Arguments looks a value up by key and can put the key and command in front
 * of such a message. Writing is one recursion, write_value, that appends to a single string and
 * sends strings and object keys through write_string. The two entry points differ in how they
 * treat characters beyond ASCII and in whether the value keeps its strings.
 */
#include "support/json_args.hpp"

#include <charconv>
#include <cmath>
#include <cstdio>
#include <limits>
#include <type_traits>

#include "support/json_ascii.hpp"
#include "support/number_text.hpp"
#include "support/text.hpp"

namespace tovalin::json {

namespace {

enum class Output {
    utf8,   // characters beyond ASCII as they are
    ascii,  // characters beyond ASCII as \uXXXX escapes
};

}  // namespace

// Scalars show their value, so 5 gives "integer `5`", while arrays and objects give only their
// kind, which keeps an error short however large the argument is.
std::string describe(const Value& v) {
    switch (v.type()) {
        case Value::value_t::null: return "null";
        case Value::value_t::boolean: return std::string("boolean `") + (v.get<bool>() ? "true" : "false") + "`";
        case Value::value_t::number_integer: return "integer `" + std::to_string(v.get<std::int64_t>()) + "`";
        case Value::value_t::number_unsigned: return "integer `" + std::to_string(v.get<std::uint64_t>()) + "`";
        case Value::value_t::number_float:
            return "floating point `" + number_text::display_with_point(v.get<double>()) + "`";
        case Value::value_t::string: return "string " + text::quoted(v.get_ref<const std::string&>());
        case Value::value_t::array: return "sequence";
        case Value::value_t::object: return "map";
        default: return "bytes";
    }
}

Error invalid_type(const Value& found, std::string_view expected) {
    return fail("invalid type: " + describe(found) + ", expected " + std::string(expected));
}

Result<std::string> Kind<std::string>::read(const Value& v) {
    if (!v.is_string()) return invalid_type(v, expected);
    return v.get<std::string>();
}

Result<std::int64_t> Kind<std::int64_t>::read(const Value& v) {
    // The library's is_number_integer is true for unsigned numbers as well, so those are excluded
    // here and get the range check below.
    if (v.is_number_integer() && !v.is_number_unsigned()) return v.get<std::int64_t>();
    if (v.is_number_unsigned()) {
        const auto u = v.get<std::uint64_t>();
        // Compared before the cast, which would turn a larger value negative: 9223372036854775807
        // passes, 9223372036854775808 is refused.
        if (u > static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max()))
            return fail("invalid value: " + describe(v) + ", expected " + std::string(expected));
        return static_cast<std::int64_t>(u);
    }
    // A floating point number ends here even when it is whole, so 3.0 is not read as 3.
    return invalid_type(v, expected);
}

Result<double> Kind<double>::read(const Value& v) {
    if (v.is_number_float()) {
        // JSON text has no infinity or NaN, but a value built in memory may: refuse it like a
        // number out of range, so that no command stores or compares one.
        if (!std::isfinite(v.get<double>()))
            return fail("invalid value: " + describe(v) + ", expected " + std::string(expected));
        return v.get<double>();
    }
    // Whole numbers are accepted too, rounded where a double cannot hold them: 9007199254740993
    // becomes 9007199254740992. Unsigned is tested first because the next test is also true for
    // it, and reading a value above the signed range there would make it negative.
    if (v.is_number_unsigned()) return static_cast<double>(v.get<std::uint64_t>());
    if (v.is_number_integer()) return static_cast<double>(v.get<std::int64_t>());
    return invalid_type(v, expected);
}

Result<bool> Kind<bool>::read(const Value& v) {
    if (!v.is_boolean()) return invalid_type(v, expected);
    return v.get<bool>();
}

namespace detail {
std::string length_text(std::string_view record, std::size_t fields) {
    return "struct " + std::string(record) + " with " + std::to_string(fields) + " elements";
}
}  // namespace detail

// Null means the arguments are no object or lack the key. A key that is present with a JSON null
// gives a pointer to that null value, so callers can tell the two apart.
const Value* Arguments::find(std::string_view key) const {
    if (!object_.is_object()) return nullptr;
    auto it = object_.find(std::string(key));
    return it == object_.end() ? nullptr : &*it;
}

Error Arguments::wrap(std::string_view key, const std::string& message) const {
    return fail("invalid args `" + std::string(key) + "` for command `" + std::string(command_) + "`: " + message);
}

namespace {

void write_escape(std::string& out, unsigned unit) {
    char buf[16];
    std::snprintf(buf, sizeof buf, "\\u%04x", unit);
    out += buf;
}

// A reply must be UTF-8 for the page's JSON parser: text that is not (a name read from a foreign
// database, a file name) goes out with each ill-formed sequence made U+FFFD. Runs of bytes that
// need no escape are copied whole: list replies are megabytes of names and codes.
void write_string(std::string& out, std::string_view raw, Output form) {
    bool ascii = true;
    for (unsigned char c : raw) ascii &= c < 0x80;
    std::string repaired;
    if (!ascii && !text::is_valid_utf8(raw)) repaired = text::lossy_utf8(raw);
    // An empty repaired string means no repair was needed, since ill-formed text yields at least
    // one U+FFFD. The view points into raw or repaired, so both must stay unchanged while it is
    // used.
    const std::string_view s = repaired.empty() ? raw : std::string_view(repaired);
    out += '"';
    std::size_t run = 0;  // start of the bytes not yet copied
    for (std::size_t i = 0; i < s.size(); ++i) {
        const auto c = static_cast<unsigned char>(s[i]);
        if (c >= 0x80 && !ascii && form == Output::ascii) {
            out.append(s.substr(run, i - run));
            char32_t point;
            const std::size_t length = text::decode_at(s, i, point);
            if (point >= 0x10000) {
                write_escape(out, 0xD800 + ((point - 0x10000) >> 10));
                write_escape(out, 0xDC00 + ((point - 0x10000) & 0x3FF));
            } else {
                write_escape(out, point);
            }
            // The loop adds the last step itself: a four-byte character at 5 leaves i at 8 and the
            // next run starting at 9.
            i += length - 1;
            run = i + 1;
            continue;
        }
        // In the utf8 form, bytes from 0x80 up also pass here and stay in the run.
        if (c >= 0x20 && c != '"' && c != '\\') continue;
        out.append(s.substr(run, i - run));
        run = i + 1;
        switch (c) {
            case '"': out += "\\\""; break;
            case '\\': out += "\\\\"; break;
            case '\b': out += "\\b"; break;
            case '\f': out += "\\f"; break;
            case '\n': out += "\\n"; break;
            case '\r': out += "\\r"; break;
            case '\t': out += "\\t"; break;
            default: write_escape(out, c);
        }
    }
    // Copies what follows the last escape, or the whole text when nothing was escaped.
    out.append(s.substr(run));
    out += '"';
}

template <typename Integer>
void write_integer(std::string& out, Integer value) {
    // The longest values, -9223372036854775808 and 18446744073709551615, take 20 characters, so
    // the conversion cannot run out of room.
    char buf[24];
    const auto end = std::to_chars(buf, buf + sizeof buf, value).ptr;
    out.append(buf, end);
}

// A value written with Consume::strings gives up each string once it is written: the reply's
// text and its value are not both whole at any moment.
enum class Consume { nothing, strings };

// Value is deduced const when called from write and mutable from write_ascii; only the mutable
// form can give up strings.
template <typename Value>
void write_value(std::string& out, Value& v, Output form, Consume consume) {
    switch (v.type()) {
        case Reply::value_t::null: out += "null"; break;
        case Reply::value_t::boolean: out += v.template get<bool>() ? "true" : "false"; break;
        case Reply::value_t::number_integer: write_integer(out, v.template get<std::int64_t>()); break;
        case Reply::value_t::number_unsigned: write_integer(out, v.template get<std::uint64_t>()); break;
        case Reply::value_t::number_float: out += number_text::json_form(v.template get<double>()); break;
        case Reply::value_t::string:
            write_string(out, v.template get_ref<const std::string&>(), form);
            if constexpr (!std::is_const_v<Value>) {
                // Swapping with an empty temporary frees the buffer at once, where clear() would
                // keep its capacity. The value stays a string, now empty.
                if (consume == Consume::strings) std::string().swap(v.template get_ref<std::string&>());
            }
            break;
        case Reply::value_t::array: {
            out += '[';
            bool first = true;
            for (auto& item : v) {
                if (!first) out += ',';
                first = false;
                write_value(out, item, form, consume);
            }
            out += ']';
            break;
        }
        case Reply::value_t::object: {
            out += '{';
            bool first = true;
            for (auto it = v.begin(); it != v.end(); ++it) {
                if (!first) out += ',';
                first = false;
                // Keys get the same repair and escaping as string values, but are not given up
                // after writing.
                write_string(out, it.key(), form);
                out += ':';
                write_value(out, it.value(), form, consume);
            }
            out += '}';
            break;
        }
        default: out += "null"; break;
    }
}

}  // namespace

std::string write(const Reply& value) {
    std::string out;
    write_value(out, value, Output::utf8, Consume::nothing);
    return out;
}

// Leaves the caller's value with its structure but with its string values emptied, so it must not
// be read for content afterwards.
std::string write_ascii(Reply&& value) {
    std::string out;
    write_value(out, value, Output::ascii, Consume::strings);
    return out;
}

}  // namespace tovalin::json
