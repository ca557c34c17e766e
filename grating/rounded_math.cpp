#include "grating/rounded_math.hpp"

#include "grating/checked_math.hpp"
#include "grating/detail/rounded_approximation.hpp"

#include <atomic>
#include <bit>
#include <cmath>
#include <cstdint>
#include <mpfr.h>

namespace kestravel::rounded {
namespace detail {
namespace {

using dw::Word;

// ---- Constants, rounded from MPFR's values once ------------------------------------------------

constexpr int ln_terms = 21;   // s^(2i) / (2i + 1), |s| <= 0.1716: the 21st is below 2^-110
constexpr int exp_terms = 11;  // t^i / (i + 1)!, |t| <= 2^-9: the 11th is below 2^-120
constexpr int sin_terms = 15;  // r^(2i) / (2i + 1)!, |r| <= 0.8: the 15th is below 2^-110
constexpr int cos_terms = 15;  // r^(2i) / (2i)!: the 15th is below 2^-106
constexpr int atan_terms = 9;  // t^(2i) / (2i + 1), |t| <= 1/128: the 9th is below 2^-120
constexpr int atan_steps = 64; // atan(j / 64), j = 0 ... 64

struct Constants {
    double ln2[3];     // ln 2 = [0] + [1] + [2] to 2^-160
    double half_pi[4]; // pi / 2 = [0] + ... + [3] to 2^-212
    Word pi_word;
    Word half_pi_word;
    Word ln2_word;
    Word ln_series[ln_terms];
    Word exp_series[exp_terms];
    Word sin_series[sin_terms];
    Word cos_series[cos_terms];
    Word atan_series[atan_terms];
    Word atan_table[atan_steps + 1];
};

class Big {
  public:
    Big() { mpfr_init2(v_, 512); }
    ~Big() { mpfr_clear(v_); }
    Big(const Big&) = delete;
    Big& operator=(const Big&) = delete;
    mpfr_ptr get() { return v_; }

  private:
    mpfr_t v_;
};

// x as doubles, each the rounding of what the earlier ones leave.
void split_into(mpfr_ptr x, double* parts, int count) {
    Big rest;
    mpfr_set(rest.get(), x, MPFR_RNDN);
    for (int i = 0; i < count; ++i) {
        parts[i] = mpfr_get_d(rest.get(), MPFR_RNDN);
        mpfr_sub_d(rest.get(), rest.get(), parts[i], MPFR_RNDN);
    }
}

Word word_of(mpfr_ptr x) {
    double parts[2];
    split_into(x, parts, 2);
    return {parts[0], parts[1]};
}

Word ratio(long numerator, long denominator, bool negative) {
    Big q;
    mpfr_set_si(q.get(), numerator, MPFR_RNDN);
    mpfr_div_si(q.get(), q.get(), denominator, MPFR_RNDN);
    if (negative) mpfr_neg(q.get(), q.get(), MPFR_RNDN);
    return word_of(q.get());
}

// 1 / n! for n <= 40 as an exact integer quotient of MPFR values.
Word inverse_factorial(int n, bool negative) {
    Big f;
    mpfr_fac_ui(f.get(), static_cast<unsigned long>(n), MPFR_RNDN);
    mpfr_ui_div(f.get(), 1, f.get(), MPFR_RNDN);
    if (negative) mpfr_neg(f.get(), f.get(), MPFR_RNDN);
    return word_of(f.get());
}

Constants build_constants() {
    Constants c{};
    Big x;
    mpfr_const_log2(x.get(), MPFR_RNDN);
    split_into(x.get(), c.ln2, 3);
    c.ln2_word = word_of(x.get());
    mpfr_const_pi(x.get(), MPFR_RNDN);
    c.pi_word = word_of(x.get());
    mpfr_div_2ui(x.get(), x.get(), 1, MPFR_RNDN);
    split_into(x.get(), c.half_pi, 4);
    c.half_pi_word = word_of(x.get());
    for (int i = 0; i < ln_terms; ++i)
        c.ln_series[i] = ratio(1, 2 * i + 1, false);
    for (int i = 0; i < exp_terms; ++i)
        c.exp_series[i] = inverse_factorial(i + 1, false);
    for (int i = 0; i < sin_terms; ++i)
        c.sin_series[i] = inverse_factorial(2 * i + 1, i % 2 != 0);
    for (int i = 0; i < cos_terms; ++i)
        c.cos_series[i] = inverse_factorial(2 * i, i % 2 != 0);
    for (int i = 0; i < atan_terms; ++i)
        c.atan_series[i] = ratio(1, 2 * i + 1, i % 2 != 0);
    for (int j = 0; j <= atan_steps; ++j) {
        mpfr_set_si(x.get(), j, MPFR_RNDN);
        mpfr_div_si(x.get(), x.get(), atan_steps, MPFR_RNDN);
        mpfr_atan(x.get(), x.get(), MPFR_RNDN);
        c.atan_table[j] = word_of(x.get());
    }
    mpfr_free_cache2(MPFR_FREE_LOCAL_CACHE); // this thread's constants and pools: not kept
    return c;
}

const Constants& constants() {
    static const Constants c = build_constants();
    return c;
}

// ---- Evaluations ------------------------------------------------------------------------------
// Error counts below are in units of u^2 = 2^-106, relative unless said otherwise, with the
// operation bounds of double_word.hpp (add 3, mul 7, mul by a double 2, div 8).

// x exactly as a word, for |x| in [2^-900, 2^900].
Word word_of(extended x) {
    const auto hi = static_cast<double>(x);
    return {hi, static_cast<double>(x - hi)};
}

bool moderate(extended x) {
    const extended a = ext::fabs(x);
    return a >= 0x1p-900L && a <= 0x1p900L;
}

Word constant(double x) {
    return {x, 0};
}

// Horner's rule for c[0] + x (c[1] + x (c[2] + ...)) with the terms from `exact` on in plain
// doubles: the callers pick `exact` so those terms are below 2^-55 of the sum, and their
// rounding (a few units in 2^-53 of their size) stays below 2^-107 of it.
Word series(const Word* c, int count, int exact, Word x) {
    double tail = c[count - 1].hi;
    for (int i = count - 2; i >= exact; --i)
        tail = tail * x.hi + c[i].hi;
    Word sum = constant(tail);
    for (int i = exact - 1; i >= 0; --i)
        sum = dw::add(dw::mul(sum, x), c[i]);
    return sum;
}

// ln m for m in [sqrt(1/2), sqrt(2)]: 2 atanh s, s = (m - 1) / (m + 1), |s| <= 0.1716.
// m - 1 is exact (Sterbenz), then one add: 3; m + 1: 3; s: 3 + 3 + 8 = 14; s^2: 35; the series
// 1 + s^2/3 + ... (terms shrinking by 0.03 each): at most 10 for its first add and multiply plus
// 35 s^2 / 3 from s^2, under 25; 2 s times the series: 14 + 25 + 7 = 46.
Word ln_near_one(Word m) {
    const Constants& c = constants();
    const Word numerator = dw::add(dw::two_sum(m.hi, -1.0), constant(m.lo));
    const Word denominator = dw::add(dw::two_sum(m.hi, 1.0), constant(m.lo));
    const Word s = dw::div(numerator, denominator);
    const Word sum = series(c.ln_series, ln_terms, 10, dw::mul(s, s));
    const Word half = dw::mul(s, sum);
    return {2 * half.hi, 2 * half.lo};
}

} // namespace

// ln x = e ln 2 + ln m. e ln 2 has error 2 (the product) + 2^-160 / ln 2 (the constant); with
// e != 0, |ln m| <= ln 2 / 2 <= |e ln 2| / 2, so the sum is at least half its larger term:
// (46 + 2 + 3) * 2 = 102 in all, about 2^-99.3.
std::optional<Approximation> approximate_ln(extended x) {
    if (!(x > 0) || !ext::isfinite(x)) return std::nullopt;
    int e = 0;
    extended m = ext::frexp(x, &e);
    if (m < 0.70710678118654752440L) {
        m *= 2;
        --e;
    }
    const Constants& c = constants();
    const Word ln_m = ln_near_one(word_of(m));
    const Word e_ln2 = dw::mul(c.ln2_word, static_cast<double>(e));
    return Approximation{e == 0 ? ln_m : dw::add(e_ln2, ln_m), 0, evaluation_error};
}

// exp x = 2^k exp r, r = x - k ln 2, |r| <= 0.35: r from ln 2 in three doubles, each product
// exact (two_prod), three adds of words no larger than |r| + |k| 2^-52: absolute error under
// 2^-104 + |k| 2^-159, so at most 2^-103.9 relative in exp r (|k| < 2^14). Then exp r - 1 from
// t = r / 256 (|t| <= 2^-9.5) by its series (t times 1 + t/2 + ...: 20) and eight squarings
// e -> e (2 + e), each adding 10 and growing what is there by at most 1 + e / (2 + e): after all
// eight, under 1.5 (20 + 80) = 150; 1 + e (|e| <= 0.42, at least 0.7) scales that by 0.6 and adds
// 3: 93. With r's share, under 110 (2^-99.2).
std::optional<Approximation> approximate_exp(extended x) {
    if (!moderate(x) || ext::fabs(x) > 11350) return std::nullopt;
    const Constants& c = constants();
    const Word w = word_of(x);
    const double k = ext::floor(w.hi * 1.4426950408889634 + 0.5);
    Word r = w;
    for (double part : c.ln2)
        r = dw::sub(r, dw::two_prod(k, part));
    const Word t = {ext::ldexp(r.hi, -8), ext::ldexp(r.lo, -8)};
    Word e = dw::mul(t, series(c.exp_series, exp_terms, 5, t));
    for (int i = 0; i < 8; ++i)
        e = dw::mul(e, dw::add(e, constant(2.0)));
    return Approximation{dw::add(constant(1.0), e), static_cast<int>(k), evaluation_error};
}

namespace {

// x - k pi/2 for |x| < 2^50, with k a whole number (|r| <= pi/4 + 2^-20) and a bound on r's
// absolute error: pi/2 in four doubles (to 2^-212, so |k| 2^-212 from the constant), each product
// exact, four adds of words no larger than 0.8 + |k| 2^-52 (3 each).
struct Reduced {
    Word r;
    int quadrant = 0; // k mod 4
    double error = 0; // absolute
};

std::optional<Reduced> reduced(extended x) {
    if (!moderate(x) || ext::fabs(x) >= 0x1p50L) return std::nullopt;
    const Constants& c = constants();
    const Word w = word_of(x);
    const double k = ext::floor(w.hi * 0.63661977236758138 + 0.5);
    Word r = w;
    for (double part : c.half_pi)
        r = dw::sub(r, dw::two_prod(k, part));
    const double k_mod_4 = k - 4 * ext::floor(k / 4);
    const double error = 0x1p-101 * (1 + ext::fabs(k) * 0x1p-50) + ext::fabs(k) * 0x1p-212;
    return Reduced{r, static_cast<int>(k_mod_4), error};
}

// sin r and cos r for |r| <= 0.8: r (1 - r^2/6 + ...) and 1 - r^2/2 + ...: r^2 7, each series
// at most 30 (the terms fall by r^2 / 6 and r^2 / 2 at the least), sin's product 7 more: under 45.
Word sin_of_reduced(Word r) {
    return dw::mul(r, series(constants().sin_series, sin_terms, 9, dw::mul(r, r)));
}
Word cos_of_reduced(Word r) {
    return series(constants().cos_series, cos_terms, 9, dw::mul(r, r));
}

// The error of a value computed from r: 45 for the series (2^-100.5) and r's absolute error,
// which moves sin r and cos r by at most as much.
double error_from(const Reduced& reduced, Word value) {
    return 0x1p-100 + reduced.error / ext::fabs(value.hi) * (1 + 0x1p-50);
}

} // namespace

std::optional<Approximation> approximate_sin(extended x) {
    const std::optional<Reduced> red = reduced(x);
    if (!red) return std::nullopt;
    const bool odd = red->quadrant % 2 != 0;
    Word v = odd ? cos_of_reduced(red->r) : sin_of_reduced(red->r);
    if (red->quadrant >= 2) v = dw::neg(v);
    if (v.hi == 0) return std::nullopt;
    return Approximation{v, 0, error_from(*red, v)};
}

std::optional<Approximation> approximate_cos(extended x) {
    const std::optional<Reduced> red = reduced(x);
    if (!red) return std::nullopt;
    const bool odd = red->quadrant % 2 != 0;
    Word v = odd ? sin_of_reduced(red->r) : cos_of_reduced(red->r);
    if (red->quadrant == 1 || red->quadrant == 2) v = dw::neg(v);
    if (v.hi == 0) return std::nullopt;
    return Approximation{v, 0, error_from(*red, v)};
}

// tan = sin r / cos r, or -cos r / sin r in odd quadrants: both errors and the division's 8.
std::optional<Approximation> approximate_tan(extended x) {
    const std::optional<Reduced> red = reduced(x);
    if (!red) return std::nullopt;
    const Word s = sin_of_reduced(red->r);
    const Word co = cos_of_reduced(red->r);
    if (s.hi == 0) return std::nullopt;
    const bool odd = red->quadrant % 2 != 0;
    const Word v = odd ? dw::neg(dw::div(co, s)) : dw::div(s, co);
    const double error = error_from(*red, s) + error_from(*red, co) + 0x1p-102;
    return Approximation{v, 0, error};
}

namespace {

// atan a for 0 <= a <= 1 (a little more is fine): atan c + atan t with c = j / 64 the nearest
// step and t = (a - c) / (1 + a c), |t| <= 1/128. a - c is exact (Sterbenz) then one add: 3;
// 1 + a c: 2 + 3; t: 3 + 5 + 8 = 16; t (1 - t^2/3 + ...): 16 + 10 + 7 = 33. atan c >= 2 |atan t|
// for j >= 1, so the sum is at least half of atan c: (33 + 3 + 1) * 2 = 74, 2^-99.8.
Word atan_to_one(Word a) {
    const Constants& c = constants();
    const auto j = static_cast<int>(a.hi * atan_steps + 0.5);
    Word t = a;
    if (j > 0) {
        const double step = static_cast<double>(j) / atan_steps;
        t = dw::div(dw::sub(a, constant(step)), dw::add(constant(1.0), dw::mul(a, step)));
    }
    const Word atan_t = dw::mul(t, series(c.atan_series, atan_terms, 4, dw::mul(t, t)));
    return j > 0 ? dw::add(c.atan_table[j], atan_t) : atan_t;
}

// atan a for a > 0 given as a word with relative error `given` (2^-102 at most): above 1, pi/2 -
// atan(1/a), 8 for the reciprocal, whose atan is at most pi/4 against pi/2: no cancellation,
// 74 + 8 + 3 + 1 under 2^-99.5. A relative error d in a moves atan a by at most d relatively.
Word atan_positive(Word a) {
    if (a.hi <= 1) return atan_to_one(a);
    return dw::sub(constants().half_pi_word, atan_to_one(dw::div(constant(1.0), a)));
}

} // namespace

std::optional<Approximation> approximate_atan(extended x) {
    if (!moderate(x)) return std::nullopt;
    const Word a = atan_positive(word_of(ext::fabs(x)));
    return Approximation{x < 0 ? dw::neg(a) : a, 0, evaluation_error};
}

// atan2: atan(|y| / |x|) (the quotient 8 more), taken from pi where x < 0 (at least pi/2: no
// cancellation), signed as y.
std::optional<Approximation> approximate_atan2(extended y, extended x) {
    if (!moderate(x) || !moderate(y)) return std::nullopt;
    const int gap = ext::ilogb(y) - ext::ilogb(x);
    if (gap > 800 || gap < -800) return std::nullopt;
    Word a = atan_positive(dw::div(word_of(ext::fabs(y)), word_of(ext::fabs(x))));
    if (x < 0) a = dw::sub(constants().pi_word, a);
    return Approximation{y < 0 ? dw::neg(a) : a, 0, evaluation_error};
}

namespace {

// 2^k for k in the normal double range, built from its bits (no library call).
double power_of_two(int k) {
    return std::bit_cast<double>(static_cast<std::uint64_t>(k + 1023) << 52);
}

// The exponent of a positive normal double.
int exponent_of(double x) {
    return static_cast<int>(std::bit_cast<std::uint64_t>(x) >> 52) - 1023;
}

// The largest whole number at most x, for |x| < 2^62.
double floor_small(double x) {
    const auto truncated = static_cast<double>(static_cast<std::int64_t>(x));
    return truncated > x ? truncated - 1 : truncated;
}

} // namespace

// Scaled by 2^(bits - 1 - e) (bits 53 or 64), hi is a whole number of `bits` bits or fewer, and
// the significand is hi plus the whole part of lo, plus one where lo's fraction passes the
// midpoint. |lo| <= ulp(hi) / 2, so the scaled lo is at most 2^(bits - 54) and its fraction exact.
std::optional<extended> rounded_to(const Approximation& a, int bits, int min_exponent,
                                   int max_exponent) {
    double hi = a.value.hi;
    double lo = a.value.lo;
    if (!(ext::fabs(hi) >= 0x1p-900 && ext::fabs(hi) <= 0x1p900) || !ext::isfinite(lo))
        return std::nullopt;
    if (hi < 0) {
        const std::optional<extended> magnitude =
            rounded_to({{-hi, -lo}, a.scale, a.error}, bits, min_exponent, max_exponent);
        if (!magnitude) return std::nullopt;
        return -*magnitude;
    }
    int e = exponent_of(hi);
    if (hi == power_of_two(e) && lo < 0) --e; // the sum lies in the binade below
    const int exponent = e + a.scale;
    if (exponent < min_exponent || exponent > max_exponent) return std::nullopt;
    const double scale = power_of_two(bits - 1 - e);
    const double whole = hi * scale;
    const double scaled_lo = lo * scale;
    const double carry = floor_small(scaled_lo);
    const double fraction = scaled_lo - carry;
    const double doubt = a.error * power_of_two(bits) + 0x1p-48;
    if (ext::fabs(fraction - 0.5) <= doubt) return std::nullopt;
    // Whole numbers up to 2^bits: exact in a extended (64 or more significant bits).
    const extended significand =
        static_cast<extended>(whole) + static_cast<extended>(carry) + (fraction > 0.5 ? 1 : 0);
    const int shift = exponent - (bits - 1);
    if (shift >= -1022 && shift <= 1023)
        return significand * static_cast<extended>(power_of_two(shift));
    return ext::ldexp(significand, shift);
}

} // namespace detail

namespace {

std::atomic<unsigned long long> mpfr_decisions{0};

// An IEEE format as MPFR emulates it: significant bits, and the exponent range in MPFR's
// convention (x = 0.1b... 2^e), the lowest making its smallest subnormal 0.5 * 2^emin.
struct Format {
    int bits;
    mpfr_exp_t emin;
    mpfr_exp_t emax;
    int min_exponent; // of a normal number, 2^min_exponent
    int max_exponent;
};
constexpr Format extended_format{64, -16444, 16384, -16382, 16383};
constexpr Format double_format{53, -1073, 1024, -1022, 1023};

// f's exact value rounded once into `format`, by MPFR: compute(result) stores it rounded to
// nearest and returns MPFR's ternary value. MPFR's exponent range is per thread.
template <class Compute> extended by_mpfr(const Format& format, Compute compute) {
    mpfr_decisions.fetch_add(1, std::memory_order_relaxed);
    const mpfr_exp_t old_min = mpfr_get_emin();
    const mpfr_exp_t old_max = mpfr_get_emax();
    mpfr_set_emin(format.emin);
    mpfr_set_emax(format.emax);
    mpfr_t result;
    mpfr_init2(result, format.bits);
    int ternary = compute(result);
    ternary = mpfr_check_range(result, ternary, MPFR_RNDN);
    mpfr_subnormalize(result, ternary, MPFR_RNDN);
    const extended value = ext::exactly(mpfr_get_ld(result, MPFR_RNDN)); // has format.bits
    mpfr_clear(result);
    mpfr_set_emin(old_min);
    mpfr_set_emax(old_max);
    // MPFR keeps per-thread caches (pi, its memory pool) that a worker thread would leave behind.
    mpfr_free_cache2(MPFR_FREE_LOCAL_CACHE);
    return value;
}

using Unary = int (*)(mpfr_ptr, mpfr_srcptr, mpfr_rnd_t);

// The approximation rounded into `format` where its bound decides, else MPFR's value.
template <class Compute>
extended decided(const Format& format, const std::optional<detail::Approximation>& approximation,
                 Compute compute) {
    if (approximation) {
        const std::optional<extended> v = detail::rounded_to(
            *approximation, format.bits, format.min_exponent, format.max_exponent);
        if (v) return *v;
    }
    return by_mpfr(format, compute);
}

extended unary(const Format& format, Unary f, extended x,
               const std::optional<detail::Approximation>& approximation) {
    return decided(format, approximation, [&](mpfr_ptr result) {
        mpfr_t in;
        mpfr_init2(in, 64);
        mpfr_set_ld(in, ext::to_long_double(x),
                    MPFR_RNDN); // exact: 64 bits hold any extended value
        const int ternary = f(result, in, MPFR_RNDN);
        mpfr_clear(in);
        return ternary;
    });
}

extended angle(const Format& format, extended y, extended x) {
    return decided(format, detail::approximate_atan2(y, x), [&](mpfr_ptr result) {
        mpfr_t in_y;
        mpfr_t in_x;
        mpfr_init2(in_y, 64);
        mpfr_init2(in_x, 64);
        mpfr_set_ld(in_y, ext::to_long_double(y), MPFR_RNDN);
        mpfr_set_ld(in_x, ext::to_long_double(x), MPFR_RNDN);
        const int ternary = mpfr_atan2(result, in_y, in_x, MPFR_RNDN);
        mpfr_clear(in_y);
        mpfr_clear(in_x);
        return ternary;
    });
}

} // namespace

extended ln(extended x) {
    if (x == 1) return 0;
    return unary(extended_format, mpfr_log, x, detail::approximate_ln(x));
}

extended exp(extended x) {
    if (x == 0) return 1;
    return unary(extended_format, mpfr_exp, x, detail::approximate_exp(x));
}

extended sin(extended x) {
    if (x == 0) return x;
    return unary(extended_format, mpfr_sin, x, detail::approximate_sin(x));
}

extended cos(extended x) {
    if (x == 0) return 1;
    return unary(extended_format, mpfr_cos, x, detail::approximate_cos(x));
}

extended tan(extended x) {
    if (x == 0) return x;
    return unary(extended_format, mpfr_tan, x, detail::approximate_tan(x));
}

extended atan(extended x) {
    if (x == 0) return x;
    return unary(extended_format, mpfr_atan, x, detail::approximate_atan(x));
}

namespace {

// atan2 where an argument is zero, from pi rounded into the result's format.
template <class T> T atan2_on_an_axis(T y, T x, T pi) {
    if (y != 0) return ext::copysign(pi / 2, y);
    return ext::signbit(x) ? ext::copysign(pi, y) : y;
}

} // namespace

extended atan2(extended y, extended x) {
    if (y == 0 || x == 0) return atan2_on_an_axis(y, x, fp::pi);
    return angle(extended_format, y, x);
}

double atan2(double y, double x) {
    if (y == 0 || x == 0) return atan2_on_an_axis(y, x, 3.141592653589793);
    return static_cast<double>(
        angle(double_format, static_cast<extended>(y), static_cast<extended>(x)));
}

unsigned long long decided_by_mpfr() {
    return mpfr_decisions.load(std::memory_order_relaxed);
}

} // namespace kestravel::rounded
