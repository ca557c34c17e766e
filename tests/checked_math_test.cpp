/*
 * Holds the long double operations in fp, and the conversion from thousandths, to exact results.
 * Division by zero, invalid operands and overflow must raise one of the three messages below,
 * while underflow and inexact results pass quietly. The fault table passes each operation through
 * error_of and compares the text that comes back; the other tests call the functions directly and
 * compare with ==, so one wrong last bit fails. The expected values rely on a long double with a
 * 64-bit mantissa and a far wider exponent range than double.
 */
#include "error_of.hpp"
#include "grating/checked_math.hpp"
#include "grating/classic/relations.hpp"
#include "grating/error.hpp"

#include <cfloat>
#include <cmath>
#include <functional>
#include <gtest/gtest.h>
#include <string>

namespace kestravel {
namespace {

using test_support::error_of;

const std::string zero_divide = "0 による浮動小数点数除算";
const std::string invalid = "不正な浮動小数点数演算命令";
const std::string overflow = "浮動小数点数のオーバーフロー";

TEST(CheckedMath, Faults) {
    struct Case {
        const char* what;
        std::function<void()> operation;
        const std::string& fault;
    };
    // The sign of a zero divisor does not matter, but the numerator does: 1/0 is a zero divide,
    // 0/0 is invalid.
    const Case cases[] = {
        {"1/0", [] { fp::div(1.0L, 0.0L); }, zero_divide},
        {"-1/-0", [] { fp::div(-1.0L, -0.0L); }, zero_divide},
        {"0/0", [] { fp::div(0.0L, 0.0L); }, invalid},
        {"ln 0", [] { fp::ln(0.0L); }, zero_divide},
        {"ln -0", [] { fp::ln(-0.0L); }, zero_divide},
        {"ln -1", [] { fp::ln(-1.0L); }, invalid},
        {"exp 12000", [] { fp::exp(12000.0L); }, overflow},
        {"max*2", [] { fp::mul(LDBL_MAX, 2.0L); }, overflow},
        {"max+max", [] { fp::add(LDBL_MAX, LDBL_MAX); }, overflow},
        {"1/min", [] { fp::div(1.0L, LDBL_TRUE_MIN); }, overflow},
        {"round 2^63", [] { fp::round64(9223372036854775808.0L); }, invalid},
        {"round -2^63-1", [] { fp::round64(-9223372036854775809.0L); }, invalid},
        {"round 1e30", [] { fp::round64(1e30L); }, invalid},
        {"double 1e400", [] { fp::to_double(1e400L); }, overflow},
        {"sqrt -1", [] { fp::sqrt(-1.0L); }, invalid},
    };
    for (const Case& c : cases)
        EXPECT_EQ(error_of(c.operation), c.fault) << c.what;
}

TEST(CheckedMath, UnderflowAndInexactAreQuiet) {
    EXPECT_EQ(fp::exp(-20000.0L), 0.0L);
    EXPECT_EQ(fp::mul(LDBL_TRUE_MIN, 0.5L), 0.0L);
    EXPECT_EQ(fp::to_double(1e-400L), 0.0);
    EXPECT_EQ(fp::div(1.0L, 3.0L), 1.0L / 3.0L);
}

TEST(CheckedMath, RoundIsTiesToEvenInto64Bits) {
    // Ties go to the even neighbour, so 126.5 gives 126 and 127.5 gives 128; the nextafter rows
    // sit one step either side of the tie at 2.5.
    const std::pair<long double, std::int64_t> cases[] = {
        {0.5L, 0},
        {1.5L, 2},
        {2.5L, 2},
        {-0.5L, 0},
        {-1.5L, -2},
        {-2.5L, -2},
        {127.5L, 128},
        {126.5L, 126},
        {std::nextafter(2.5L, 0.0L), 2},
        {std::nextafter(2.5L, 3.0L), 3},
        {-9223372036854775808.0L, INT64_MIN},
        {9223372036854775807.0L, INT64_MAX},
    };
    for (const auto& [x, rounded] : cases)
        EXPECT_EQ(fp::round64(x), rounded) << double(x);
}

TEST(CheckedMath, PiIsTheExtendedConstant) {
    // 64-bit mantissa of pi: 0xC90FDAA22168C235 (rounded up from ...C234C4C6...).
    EXPECT_EQ(fp::pi, 0xc.90fdaa22168c235p-2L);
}

TEST(Relations, ThousandthsAreRoundedFromExtendedToDouble) {
    EXPECT_EQ(from_thousandths(100), 0.1);
    EXPECT_EQ(from_thousandths(10000), 10.0);
    EXPECT_EQ(from_thousandths(-1), -0.001);
    EXPECT_EQ(from_thousandths(2147483647), 2147483.647);
    // Written as a subtraction because 2147483648 does not fit a 32-bit int, so negating it would
    // not be an int expression.
    EXPECT_EQ(from_thousandths(-2147483647 - 1), -2147483.648);
}

} // namespace
} // namespace kestravel
