#pragma once
// `extended` as a class, for machines whose long double is IEEE binary128 (see extended.hpp,
// which includes this file; nothing else should).

#include <bit>
#include <charconv>
#include <cmath>
#include <compare>
#include <concepts>
#include <cstdint>
#include <limits>

static_assert(std::numeric_limits<long double>::is_iec559 &&
                  std::numeric_limits<long double>::digits == 113 &&
                  std::numeric_limits<long double>::max_exponent == 16384 &&
                  std::numeric_limits<long double>::min_exponent == -16381,
              "extended as a class wants long double to be IEEE binary128");

namespace kestravel {

namespace detail {

__extension__ typedef unsigned __int128 bits128; // GCC's, as binary128's bit pattern

// x rounded to 64 significant bits, ties to even, as the extended format rounds: binary128 has the
// same exponent range, so this is dropping the 49 lowest of its 113 significand bits, the same 49
// bits below 2^-16382 too (both formats then count in fixed steps, 2^-16494 and 2^-16445). Adding
// one step to the magnitude's bit pattern carries into the exponent as it should, up to infinity.
//
// x itself may be the rounding (to 113 bits) of an exact value. Then a midpoint of 64-bit values
// (which has 65 bits, so x can land on it) is decided by which side the exact value lies:
// `beyond` > 0 when its magnitude exceeds |x|, < 0 when it is below, 0 when x is exact.
constexpr long double to_64_bits(long double x, int beyond) {
    const bits128 sign = bits128{1} << 127;
    const bits128 exponent = bits128{0x7fff} << 112;
    const bits128 pattern = std::bit_cast<bits128>(x);
    bits128 magnitude = pattern & ~sign;
    if ((magnitude & exponent) == exponent) return x; // infinity or NaN
    const bits128 step = bits128{1} << 49;
    const bits128 tail = magnitude & (step - 1);
    const bits128 half = step >> 1;
    magnitude -= tail;
    const bool odd = (magnitude & step) != 0;
    if (tail > half || (tail == half && (beyond > 0 || (beyond == 0 && odd)))) magnitude += step;
    return std::bit_cast<long double>(magnitude | (pattern & sign));
}

// Whether the exact value r + error lies beyond r (1), short of it (-1) or at it (0), in magnitude.
constexpr int beyond(long double rounded, long double error) {
    if (error == 0) return 0;
    return (error > 0) == (rounded > 0) ? 1 : -1;
}

} // namespace detail

class extended {
  public:
    extended() = default;
    // Exact: every float, double and 64-bit integer has at most 64 significant bits.
    constexpr extended(float x) : value_(x) {}
    constexpr extended(double x) : value_(x) {}
    template <std::integral I>
    requires(sizeof(I) <= 8) constexpr extended(I x) : value_(static_cast<long double>(x)) {}
    // A binary128 value (a literal such as 0.5L): rounded once to 64 bits.
    constexpr extended(long double x) : value_(detail::to_64_bits(x, 0)) {}

    // Out of the format: one rounding, to the target's precision, from the value's 64 bits.
    template <std::floating_point F> constexpr explicit operator F() const {
        return static_cast<F>(value_);
    }
    template <std::integral I> constexpr explicit operator I() const {
        return static_cast<I>(value_);
    }

    // The value in the machine's long double, which holds it exactly.
    constexpr long double binary128() const { return value_; }
    // A binary128 value that already has 64 significant bits or fewer (or one result to round).
    static constexpr extended rounded(long double x, int beyond = 0) {
        extended e;
        e.value_ = detail::to_64_bits(x, beyond);
        return e;
    }

    constexpr extended operator-() const { return exact(-value_); }
    constexpr extended operator+() const { return *this; }

    // TwoSum: the sum's rounding error, exactly (no overflow comes near the definition's values).
    friend extended operator+(extended a, extended b) {
        const long double s = a.value_ + b.value_;
        if (!std::isfinite(s)) return exact(s);
        const long double b_part = s - a.value_;
        const long double error = (a.value_ - (s - b_part)) + (b.value_ - b_part);
        return rounded(s, detail::beyond(s, error));
    }
    friend extended operator-(extended a, extended b) { return a + -b; }
    // The product of two 64-bit significands has 128 bits; the fused multiply-add gives what the
    // rounded product left out.
    friend extended operator*(extended a, extended b) {
        const long double p = a.value_ * b.value_;
        if (!std::isfinite(p) || p == 0) return exact(p);
        return rounded(p, detail::beyond(p, std::fmal(a.value_, b.value_, -p)));
    }
    // a - q b, exactly: its sign and b's say on which side of q the exact quotient lies.
    friend extended operator/(extended a, extended b) {
        const long double q = a.value_ / b.value_;
        if (!std::isfinite(q) || q == 0) return exact(q);
        const long double remainder = std::fmal(-q, b.value_, a.value_);
        return rounded(q, detail::beyond(q, b.value_ > 0 ? remainder : -remainder));
    }
    extended& operator+=(extended b) { return *this = *this + b; }
    extended& operator-=(extended b) { return *this = *this - b; }
    extended& operator*=(extended b) { return *this = *this * b; }
    extended& operator/=(extended b) { return *this = *this / b; }

    friend constexpr bool operator==(extended a, extended b) { return a.value_ == b.value_; }
    friend constexpr std::partial_ordering operator<=>(extended a, extended b) {
        return a.value_ <=> b.value_;
    }

  private:
    // A result that needs no rounding (a negation, an infinity, a NaN, a zero).
    static constexpr extended exact(long double x) {
        extended e;
        e.value_ = x;
        return e;
    }

    long double value_ = 0;
};

// The library functions the definition's code uses, all exact but the square root, which is
// rounded as the operations are (its residual x - s^2 says where the exact root lies).
namespace ext {
inline extended sqrt(extended x) {
    const long double v = x.binary128();
    const long double s = std::sqrt(v);
    if (!std::isfinite(s) || s == 0) return extended::rounded(s);
    return extended::rounded(s, detail::beyond(s, std::fmal(-s, s, v)));
}
inline extended fabs(extended x) {
    return extended::rounded(std::fabs(x.binary128()));
}
inline extended floor(extended x) {
    return extended::rounded(std::floor(x.binary128()));
}
// In the current rounding mode, which is to nearest, ties to even, throughout.
inline extended nearbyint(extended x) {
    return extended::rounded(std::nearbyint(x.binary128()));
}
inline extended ldexp(extended x, int e) {
    return extended::rounded(std::ldexp(x.binary128(), e)); // steps below 2^-16382 too
}
inline extended frexp(extended x, int* e) {
    return extended::rounded(std::frexp(x.binary128(), e));
}
inline extended copysign(extended x, extended y) {
    return extended::rounded(std::copysign(x.binary128(), y.binary128()));
}
inline extended fmin(extended x, extended y) {
    return extended::rounded(std::fmin(x.binary128(), y.binary128()));
}
inline extended fmax(extended x, extended y) {
    return extended::rounded(std::fmax(x.binary128(), y.binary128()));
}
inline int ilogb(extended x) {
    return std::ilogb(x.binary128());
}
inline bool isfinite(extended x) {
    return std::isfinite(x.binary128());
}
inline bool isinf(extended x) {
    return std::isinf(x.binary128());
}
inline bool isnan(extended x) {
    return std::isnan(x.binary128());
}
inline bool signbit(extended x) {
    return std::signbit(x.binary128());
}
// The shortest text that reads back as the same extended value (binary128's own shortest text
// would carry digits the 64 bits do not hold): the fewest significant digits that do.
inline std::to_chars_result to_chars(char* first, char* last, extended x) {
    std::to_chars_result written{};
    for (int digits = 1; digits <= 21; ++digits) {
        written = std::to_chars(first, last, x.binary128(), std::chars_format::general, digits);
        long double back = 0;
        if (written.ec == std::errc() &&
            std::from_chars(first, written.ptr, back).ec == std::errc() && extended(back) == x)
            break;
    }
    return written;
}
// Exact.
inline extended fmod(extended x, extended y) {
    return extended::rounded(std::fmod(x.binary128(), y.binary128()));
}

constexpr long double to_long_double(extended x) {
    return x.binary128();
}
constexpr extended exactly(long double x) {
    return extended::rounded(x);
}
// (2 - 2^-63) 2^16383.
constexpr extended max() {
    return extended::rounded(std::bit_cast<long double>(
        ((detail::bits128{0x7ffe} << 112) | ((detail::bits128{1} << 112) - 1)) &
        ~((detail::bits128{1} << 49) - 1)));
}
} // namespace ext

} // namespace kestravel
