/*
 * Checks how doubles are turned into text, in one form for JSON replies and another for messages
 * and reports, and how the reply writer sets out whole objects. One table of values goes through
 * both conversions, so a row shows directly where the two forms differ. The later tests compare
 * complete output strings, which makes spacing, escapes and key order part of what is checked.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "support/json_args.hpp"
#include "support/number_text.hpp"

namespace tovalin {
namespace {

struct NumberCase {
    const char* name;
    double value;
    const char* json;     // reply form
    const char* display;  // message and report form
};

// The JSON form changes to an exponent below 1e-5 and from 1e16 upward, so rows sit on both sides
// of each bound: 1e-5 gives 0.00001 but 9e-6 stays 9e-6. Doubles of this size are 2 apart, which
// makes 9999999999999998.0 the last one before 1e16. The display form never uses an exponent in
// these rows.
const NumberCase kNumberCases[] = {
    {"zero", 0.0, "0.0", "0"},
    {"negative zero", -0.0, "-0.0", "-0"},
    {"whole", 5.0, "5.0", "5"},
    {"half", 2.5, "2.5", "2.5"},
    {"tenth", 0.1, "0.1", "0.1"},
    {"sum of tenths", 0.1 + 0.2, "0.30000000000000004", "0.30000000000000004"},
    {"negative", -3.25, "-3.25", "-3.25"},
    {"smallest positional", 1e-5, "0.00001", "0.00001"},
    {"below 1e-5", 9e-6, "9e-6", "0.000009"},
    {"small with digits", 1.5e-7, "1.5e-7", "0.00000015"},
    {"from 1e16", 1e16, "1e16", "10000000000000000"},
    {"just below 1e16", 9999999999999998.0, "9999999999999998.0", "9999999999999998"},
    {"large with digits", 1.25e20, "1.25e20", "125000000000000000000"},
    {"thousands", 123456.789, "123456.789", "123456.789"},
};

TEST(NumberText, JsonAndDisplayForms) {
    for (const auto& c : kNumberCases) {
        EXPECT_EQ(number_text::json_form(c.value), c.json) << c.name;
        EXPECT_EQ(number_text::display(c.value), c.display) << c.name;
    }
}

TEST(NumberText, DisplayWithPointAddsPointToWholeValuesOnly) {
    EXPECT_EQ(number_text::display_with_point(3.0), "3.0");
    EXPECT_EQ(number_text::display_with_point(0.1), "0.1");
    EXPECT_EQ(number_text::display_with_point(1e20), "100000000000000000000.0");
}

TEST(NumberText, ReplyWriterPutsNullForNonFiniteReals) {
    // JSON has no NaN or infinity. The real 5.0 and the integer 5 stand side by side to show that
    // only the real gets a point.
    json::Reply value = {{"nan", std::nan("")}, {"inf", std::numeric_limits<double>::infinity()}, {"n", 5.0}, {"i", 5}};
    EXPECT_EQ(json::write(value), R"({"nan":null,"inf":null,"n":5.0,"i":5})");
}

TEST(NumberText, ReplyWriterEscapesStringsAndKeepsKeyOrder) {
    json::Reply value = {{"z", "a\"b\\c\n\t\x01/é"}, {"a", nullptr}, {"m", json::Reply::array({true, -7})}};
    EXPECT_EQ(json::write(value), "{\"z\":\"a\\\"b\\\\c\\n\\t\\u0001/é\",\"a\":null,\"m\":[true,-7]}");
}

}  // namespace
}  // namespace tovalin
