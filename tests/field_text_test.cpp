/*
 * Pins how text becomes a 32-bit integer and how an integer becomes text. Two parameterised suites
 * feed parse_field: accepted texts are paired with their value, refused ones with the exact error
 * message. A separate test checks format_field at both ends of the 64-bit range, wider than what
 * parse_field accepts.
 */
#include "grating/classic/field_text.hpp"
#include "grating/error.hpp"

#include <cstdint>
#include <gtest/gtest.h>
#include <string>

namespace kestravel {
namespace {

struct Valid {
    std::string text;
    std::int32_t value;
};

class ParseValid : public ::testing::TestWithParam<Valid> {};

TEST_P(ParseValid, GivesTheInteger) {
    EXPECT_EQ(parse_field(GetParam().text), GetParam().value);
}

// Decimal texts must fit a signed 32-bit integer, but hex may fill all 32 bits and is read as
// two's complement: $FFFFFF9C is 4294967196, and less 4294967296 that gives -100. Leading zeros
// don't count towards the width, so the nine digits of $000000001 still give 1.
INSTANTIATE_TEST_SUITE_P(
    Texts, ParseValid,
    ::testing::Values(Valid{"3", 3}, Valid{"10000", 10000}, Valid{"  42", 42}, Valid{"+7", 7},
                      Valid{"-0", 0}, Valid{"007", 7}, Valid{"-45", -45},
                      Valid{"2147483647", 2147483647}, Valid{"-2147483648", INT32_MIN},
                      Valid{"+2147483647", 2147483647}, Valid{"$10", 16}, Valid{"x1F", 31},
                      Valid{"X1f", 31}, Valid{"0xff", 255}, Valid{"0XaB", 171}, Valid{"   $A", 10},
                      Valid{"$7FFFFFFF", 2147483647}, Valid{"0x80000000", INT32_MIN},
                      Valid{"$FFFFFFFF", -1}, Valid{"$FFFFFF9C", -100}, Valid{"$000000001", 1},
                      Valid{"0x0000000000ffffffff", -1}, Valid{"$0", 0}));

class ParseInvalid : public ::testing::TestWithParam<std::string> {};

TEST_P(ParseInvalid, NamesTheWholeText) {
    const std::string& text = GetParam();
    try {
        parse_field(text);
        FAIL() << "accepted '" << text << "'";
    } catch (const Error& e) {
        EXPECT_EQ(std::string(e.what()), "'" + text + "' は数値ではありません");
    }
}

// Spaces may lead but not follow, a tab is no substitute for a space, and a sign can't stand
// before a hex prefix.
INSTANTIATE_TEST_SUITE_P(Texts, ParseInvalid,
                         ::testing::Values("", " ", "   ", "+", "-", "3 ", " 3 ", "3.0", "1e3",
                                           "1,000", "2147483648", "-2147483649",
                                           "99999999999999999999", "$", "x", "0x", "$100000000",
                                           "0x123456789", "-$10", "+0x10", "-x1", "$G", "0xg1",
                                           "\t3", "3\n", "- 3", "x 1", "0 x1", "00x10", "abc", "３",
                                           "φ"));

TEST(FormatField, PlainDecimalWithMinus) {
    EXPECT_EQ(format_field(0), "0");
    EXPECT_EQ(format_field(-73), "-73");
    EXPECT_EQ(format_field(812), "812");
    EXPECT_EQ(format_field(INT64_MIN), "-9223372036854775808");
    EXPECT_EQ(format_field(INT64_MAX), "9223372036854775807");
}

} // namespace
} // namespace kestravel
