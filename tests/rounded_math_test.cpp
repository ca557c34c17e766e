// The definition's elementary functions against MPFR: every result is the exact value rounded
// once into the extended format (or double), and every double-word evaluation stays inside the
// error bound its rounding test relies on.

#include "grating/detail/rounded_approximation.hpp"
#include "grating/rounded_math.hpp"

#include <cmath>
#include <gtest/gtest.h>
#include <limits>
#include <mpfr.h>
#include <random>
#include <string>
#include <vector>

namespace kestravel {
namespace {

using Mpfr = int (*)(mpfr_ptr, mpfr_srcptr, mpfr_rnd_t);

// MPFR's caches of the test thread, freed when the tests end (LeakSanitizer would report them).
class FreeMpfrCaches : public testing::Environment {
    void TearDown() override { mpfr_free_cache(); }
};
// The initializer runs before main, which registers the environment without a main of its own
// here. GoogleTest takes ownership of the object and deletes it, so this pointer must not.
const testing::Environment* const free_mpfr_caches =
    testing::AddGlobalTestEnvironment(new FreeMpfrCaches);
using Approximate = std::optional<rounded::detail::Approximation> (*)(long double);

// MPFR's value of f(x) rounded to nearest into the extended format, subnormals included.
long double extended_reference(Mpfr f, long double x) {
    // The exponent range is state of the whole thread, shared with any MPFR call the tested
    // functions make, so it is put back before returning.
    const mpfr_exp_t old_min = mpfr_get_emin();
    const mpfr_exp_t old_max = mpfr_get_emax();
    // MPFR keeps significands in [0.5, 1), so its exponents are one higher than usual: the
    // smallest subnormal, 2^-16445, is 0.5 * 2^-16444, and values stay below 2^16384.
    mpfr_set_emin(-16444);
    mpfr_set_emax(16384);
    mpfr_t in;
    mpfr_t out;
    mpfr_init2(in, 64);
    mpfr_init2(out, 64);
    mpfr_set_ld(in, x, MPFR_RNDN);
    // The returned t tells on which side of the exact value the result lies. mpfr_subnormalize
    // needs it to round again to the fewer bits of a subnormal without a double rounding error, so
    // it is passed on from call to call in this order.
    int t = f(out, in, MPFR_RNDN);
    t = mpfr_check_range(out, t, MPFR_RNDN);
    mpfr_subnormalize(out, t, MPFR_RNDN);
    const long double v = mpfr_get_ld(out, MPFR_RNDN);
    mpfr_clear(in);
    mpfr_clear(out);
    mpfr_set_emin(old_min);
    mpfr_set_emax(old_max);
    return v;
}

// |approximation - f(x)| / |f(x)|, measured at 400 bits.
double relative_error(Mpfr f, long double x, const rounded::detail::Approximation& a) {
    // The true value f(x) must not be zero, since the difference is divided by it.
    mpfr_t in;
    mpfr_t exact;
    mpfr_t approx;
    mpfr_init2(in, 64);
    mpfr_init2(exact, 400);
    mpfr_init2(approx, 400);
    mpfr_set_ld(in, x, MPFR_RNDN);
    f(exact, in, MPFR_RNDN);
    mpfr_set_d(approx, a.value.hi, MPFR_RNDN);
    mpfr_add_d(approx, approx, a.value.lo, MPFR_RNDN);
    // The approximation stands for (hi + lo) * 2^scale. The scaling is done in MPFR because a
    // result such as exp(11300) lies far outside the range of double.
    mpfr_mul_2si(approx, approx, a.scale, MPFR_RNDN);
    mpfr_sub(approx, approx, exact, MPFR_RNDN);
    mpfr_div(approx, approx, exact, MPFR_RNDN);
    const double e = std::fabs(mpfr_get_d(approx, MPFR_RNDN));
    mpfr_clear(in);
    mpfr_clear(exact);
    mpfr_clear(approx);
    return e;
}

// Ties one function's three forms together: the one under test, MPFR's, and the double-word
// evaluation behind it. All three in a row must be the same function.
struct Function {
    const char* name;
    long double (*rounded)(long double);
    Mpfr exact;
    Approximate approximate;
    double low; // arguments drawn from [low, high], or 2^[low, high] with either sign
    double high;
    bool binades;
};

const Function functions[] = {
    {"ln", rounded::ln, mpfr_log, rounded::detail::approximate_ln, -200, 200, true},
    {"ln near 1", rounded::ln, mpfr_log, rounded::detail::approximate_ln, 0.5, 2, false},
    {"exp", rounded::exp, mpfr_exp, rounded::detail::approximate_exp, -11300, 11300, false},
    {"exp near 0", rounded::exp, mpfr_exp, rounded::detail::approximate_exp, -2, 2, false},
    {"exp of tiny", rounded::exp, mpfr_exp, rounded::detail::approximate_exp, -80, -20, true},
    {"sin", rounded::sin, mpfr_sin, rounded::detail::approximate_sin, -1e5, 1e5, false},
    {"sin near 0", rounded::sin, mpfr_sin, rounded::detail::approximate_sin, -4, 4, false},
    {"sin of large", rounded::sin, mpfr_sin, rounded::detail::approximate_sin, 20, 49, true},
    {"cos", rounded::cos, mpfr_cos, rounded::detail::approximate_cos, -1e5, 1e5, false},
    {"cos near 0", rounded::cos, mpfr_cos, rounded::detail::approximate_cos, -4, 4, false},
    {"tan", rounded::tan, mpfr_tan, rounded::detail::approximate_tan, -100, 100, false},
    {"atan", rounded::atan, mpfr_atan, rounded::detail::approximate_atan, -100, 100, true},
    {"atan near 1", rounded::atan, mpfr_atan, rounded::detail::approximate_atan, -2, 2, false},
};

// An argument with all 64 significand bits in use.
long double argument(const Function& f, std::mt19937_64& random) {
    std::uniform_real_distribution<double> range(f.low, f.high);
    // Dropping one bit leaves 63 random bits, scaled to [0, 1). Added to 1 they fill all 64 bits
    // of the significand exactly, with no rounding.
    const long double fraction = static_cast<long double>(random() >> 1) * 0x1p-63L;
    if (f.binades) {
        const long double sign = (random() & 1) != 0 ? -1.0L : 1.0L;
        // The drawn exponent is rounded down: 3.7 gives 3 and an x in [8, 16).
        const long double x = std::ldexp(1 + fraction, static_cast<int>(std::floor(range(random))));
        // ln takes positive arguments only, so the sign is dropped for it.
        return f.rounded == rounded::ln ? x : sign * x;
    }
    const double whole = range(random);
    // A double fills just 53 of the 64 bits. Stretching it by a factor below 1 + 2^-40 fills the
    // rest and barely moves it, so an argument can pass the end of its range by that little.
    return static_cast<long double>(whole) * (1 + fraction * 0x1p-40L);
}

TEST(RoundedMath, EveryResultIsTheExactValueRoundedOnce) {
    // A fixed seed gives the same arguments in every run, so a failure can be repeated.
    std::mt19937_64 random(20261214);
    for (const Function& f : functions) {
        int wrong = 0;
        for (int i = 0; i < 20000; ++i) {
            const long double x = argument(f, random);
            const long double got = f.rounded(x);
            const long double want = extended_reference(f.exact, x);
            // Every mismatch is counted, but just the first three of a function are printed. A NaN
            // counts as a mismatch too, since it compares unequal to everything.
            if (got != want && wrong++ < 3)
                ADD_FAILURE() << f.name << "(" << std::hexfloat << x << ") = " << got
                              << ", correctly rounded " << want;
        }
        EXPECT_EQ(wrong, 0) << f.name;
    }
}

TEST(RoundedMath, EvaluationsStayWellInsideTheirBounds) {
    std::mt19937_64 random(7);
    for (const Function& f : functions) {
        double worst = 0;
        for (int i = 0; i < 5000; ++i) {
            const long double x = argument(f, random);
            const auto a = f.approximate(x);
            if (!a) continue; // outside the evaluation's range: MPFR decides
            // The measured error is divided by the bound the evaluation itself gives for this
            // argument, so 1 would mean that the bound is used up.
            worst = std::max(worst, relative_error(f.exact, x, *a) / a->error);
        }
        // A factor 4 to spare beyond the proved one: a bound met only just would be suspect.
        EXPECT_LT(worst, 0.25) << f.name;
    }
}

// Arguments at the edges: zeros, the machines' disagreement that started this (atan of -13/17
// on the diagonal of a picture), the ends of the fast ranges, overflow and subnormal results.
TEST(RoundedMath, EdgesEqualMpfr) {
    struct Case {
        const char* name;
        long double (*rounded)(long double);
        Mpfr exact;
        long double x;
    };
    const long double tiny = std::numeric_limits<long double>::denorm_min();
    // The exp rows surround the limits of the format: ln(2^16384) is about 11356.52, so 11356 is
    // finite and 11357 overflows; ln(2^-16445) is about -11398.8, so -11360.5 gives a subnormal
    // and -11400 falls below half the smallest one and rounds to zero.
    const Case cases[] = {
        {"atan", rounded::atan, mpfr_atan, -13.0L / 17.0L},
        {"atan", rounded::atan, mpfr_atan, 1.0L},
        {"atan", rounded::atan, mpfr_atan, 0x1p-1000L},
        {"atan", rounded::atan, mpfr_atan, 0x1p1000L},
        {"atan", rounded::atan, mpfr_atan, -0x1.fffffffffffffffep900L},
        {"exp", rounded::exp, mpfr_exp, 11356.0L},
        {"exp", rounded::exp, mpfr_exp, 11357.0L},
        {"exp", rounded::exp, mpfr_exp, -11400.0L},
        {"exp", rounded::exp, mpfr_exp, -11360.5L},
        {"exp", rounded::exp, mpfr_exp, -20000.0L},
        {"exp", rounded::exp, mpfr_exp, 0x1p-70L},
        {"exp", rounded::exp, mpfr_exp, -0x1p-70L},
        {"ln", rounded::ln, mpfr_log, tiny},
        {"ln", rounded::ln, mpfr_log, std::numeric_limits<long double>::max()},
        {"ln", rounded::ln, mpfr_log, 1.0L - 0x1p-64L},
        {"ln", rounded::ln, mpfr_log, 1.0L + 0x1p-63L},
        {"sin", rounded::sin, mpfr_sin, 0x1p60L},
        {"sin", rounded::sin, mpfr_sin, 0x1p-1000L},
        {"sin", rounded::sin, mpfr_sin, 3.141592653589793238462643383279502884L},
        {"cos", rounded::cos, mpfr_cos, 1.570796326794896619231321691639751442L},
        {"cos", rounded::cos, mpfr_cos, 0x1.8p52L},
        {"tan", rounded::tan, mpfr_tan, 1.570796326794896619231321691639751442L},
        {"tan", rounded::tan, mpfr_tan, -0x1p-60L},
    };
    for (const Case& c : cases)
        EXPECT_EQ(c.rounded(c.x), extended_reference(c.exact, c.x))
            << c.name << "(" << std::hexfloat << c.x << ")";
    // Fixed values, so a mistake in the reference's own exponent range could not hide one in exp.
    EXPECT_EQ(rounded::exp(11357.0L), std::numeric_limits<long double>::infinity());
    EXPECT_EQ(rounded::exp(-20000.0L), 0.0L);
    EXPECT_GT(rounded::exp(-11360.5L), 0.0L); // subnormal, not flushed
}

TEST(RoundedMath, SignedZerosAndTheAxesOfAtan2) {
    const long double pi = 3.141592653589793238462643383279502884L;
    // Zeros of either sign compare equal, so the sign is read with signbit.
    EXPECT_TRUE(std::signbit(rounded::sin(-0.0L)));
    EXPECT_TRUE(std::signbit(rounded::atan(-0.0L)));
    EXPECT_EQ(rounded::cos(-0.0L), 1.0L);
    EXPECT_EQ(rounded::exp(-0.0L), 1.0L);
    EXPECT_EQ(rounded::ln(1.0L), 0.0L);
    EXPECT_EQ(rounded::atan2(0.0L, -1.0L), pi);
    // On the negative x axis the sign of a zero y chooses the side: 0 gives pi and -0 gives -pi.
    EXPECT_EQ(rounded::atan2(-0.0L, -1.0L), -pi);
    EXPECT_EQ(rounded::atan2(-0.0L, 1.0L), -0.0L);
    EXPECT_TRUE(std::signbit(rounded::atan2(-0.0L, 1.0L)));
    EXPECT_EQ(rounded::atan2(2.0L, 0.0L), pi / 2);
    EXPECT_EQ(rounded::atan2(-2.0L, -0.0L), -pi / 2);
    // The arguments are doubles here, so the double overload is called and its result is compared
    // with pi as a double.
    EXPECT_EQ(rounded::atan2(0.0, -0.0), 3.141592653589793);
}

TEST(RoundedMath, Atan2IsTheAngleRoundedOnce) {
    std::mt19937_64 random(11);
    std::uniform_real_distribution<double> coordinate(-1000, 1000);
    mpfr_t y;
    mpfr_t x;
    mpfr_t angle;
    mpfr_inits2(64, y, x, nullptr);
    mpfr_init2(angle, 53);
    for (int i = 0; i < 20000; ++i) {
        const double dy = coordinate(random);
        // Every seventh x is a whole number, to mix short significands with full ones. Both
        // branches draw once, so the random sequence stays in step.
        const double dx = i % 7 == 0 ? std::round(coordinate(random)) : coordinate(random);
        mpfr_set_d(y, dy, MPFR_RNDN);
        mpfr_set_d(x, dx, MPFR_RNDN);
        mpfr_atan2(angle, y, x, MPFR_RNDN);
        ASSERT_EQ(rounded::atan2(dy, dx), mpfr_get_d(angle, MPFR_RNDN)) << dy << ", " << dx;
        // Dividing by 3 and 7 in the extended format gives arguments that use bits a double does
        // not have.
        const long double ly = static_cast<long double>(dy) / 3;
        const long double lx = static_cast<long double>(dx) / 7;
        // The reference must be rounded once, straight to the precision compared: 64 bits here,
        // and 53 again at the end of the loop, before the next comparison in double. Changing the
        // precision discards the old value, which is no longer needed.
        mpfr_set_prec(angle, 64);
        mpfr_set_ld(y, ly, MPFR_RNDN);
        mpfr_set_ld(x, lx, MPFR_RNDN);
        mpfr_atan2(angle, y, x, MPFR_RNDN);
        ASSERT_EQ(rounded::atan2(ly, lx), mpfr_get_ld(angle, MPFR_RNDN));
        mpfr_set_prec(angle, 53);
    }
    mpfr_clears(y, x, angle, nullptr);
}

// The rounding step alone: a value whose error interval holds a midpoint is left to MPFR; one
// clear of it rounds to the nearer neighbour, across a power of two as well.
TEST(RoundedMath, RoundingLeavesMidpointsToMpfr) {
    using rounded::detail::Approximation;
    using rounded::detail::rounded_to;
    const double ulp64 = 0x1p-63; // of 1 in the extended format
    struct Case {
        Approximation a;
        std::optional<long double> want;
    };
    // The first row is 1 + 2^-64, the midpoint between 1 and its upper neighbour 1 + 2^-63, so no
    // error bound can settle it. The next two lie 2^-110 to either side with an error near 2^-120
    // and are decided. In the row with scale 3 the value is just past -12 - 2^-61, half of the
    // 2^-60 spacing between 8 and 16, so it rounds away from zero to -12 - 2^-60.
    const Case cases[] = {
        {{{1.0, ulp64 / 2}, 0, 0x1p-96}, std::nullopt},
        {{{1.0, ulp64 / 2 + 0x1p-110}, 0, 0x1p-120}, 1.0L + 0x1p-63L},
        {{{1.0, ulp64 / 2 - 0x1p-110}, 0, 0x1p-120}, 1.0L},
        {{{1.0, -ulp64 / 4}, 0, 0x1p-96}, std::nullopt}, // below 1 the spacing halves
        {{{1.0, -ulp64 / 4 - 0x1p-110}, 0, 0x1p-120}, 1.0L - 0x1p-64L},
        {{{-1.5, -ulp64 / 2 - 0x1p-110}, 3, 0x1p-120}, -12.0L - 0x1p-60L},
        {{{1.0, 0}, 20000, 0x1p-96}, std::nullopt}, // beyond the extended range
    };
    for (const Case& c : cases) {
        // The extended format's 64 bits and the exponents of its normal numbers.
        const std::optional<long double> got = rounded_to(c.a, 64, -16382, 16383);
        // Fatal, because the comparison below reads the wanted value, which is empty in the rows
        // left to MPFR.
        ASSERT_EQ(got.has_value(), c.want.has_value()) << std::hexfloat << c.a.value.lo;
        if (got) {
            EXPECT_EQ(*got, *c.want) << std::hexfloat << c.a.value.lo;
        }
    }
}

TEST(RoundedMath, MpfrKeepsItsExponentRangePerThread) {
    EXPECT_NE(mpfr_buildopt_tls_p(), 0); // the fallback sets the range for its own thread only
    // The call below has a result under the smallest subnormal, where the range matters; the
    // thread must have the same lower limit after it.
    const mpfr_exp_t before = mpfr_get_emin();
    (void)rounded::exp(-11400.0L);
    EXPECT_EQ(mpfr_get_emin(), before);
}

} // namespace
} // namespace kestravel
