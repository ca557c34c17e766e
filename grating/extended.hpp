#pragma once
// The definition's extended format: a 64-bit significand and a 15-bit exponent (the x87 format),
// every operation's exact result rounded once to nearest, ties to even, and the same exponent
// range (normal down to 2^-16382, subnormal steps of 2^-16445).
//
// On x86 this is the machine's long double, with no cost. Where long double is another format
// (aarch64's is IEEE binary128: 113-bit significand, the same exponent range), `extended` is a
// class that holds the value in a binary128 and rounds every result to 64 significant bits. Done
// naively that would round twice (to 113 bits, then to 64), which is wrong when the first rounding
// lands exactly on a midpoint of the second. So each operation also finds the sign of its first
// rounding's error, exactly (an error-free transformation: TwoSum for a sum, a fused
// multiply-add for a product, a quotient's remainder, a root's residual), and a result that sits
// on a midpoint goes the way the exact value lies (round.hpp's `to_64_bits`). The binary128
// operations and fmal used for this are IEEE operations, correctly rounded by definition.
//
// Code that computes in the definition's format writes `extended`, and `ext::floor` and the like
// for the few library functions it needs (exact ones: no transcendental comes from here; those
// are in rounded_math.hpp).

#include <charconv>
#include <cmath>
#include <cstdint>
#include <limits>

#if defined(__x86_64__) || defined(__i386__)

namespace kestravel {

using extended = long double;

namespace ext {
// The shortest text that reads back as the same extended value.
using std::to_chars;
// The value as the machine's long double (for MPFR), and back: the same type here.
constexpr long double to_long_double(extended x) {
    return x;
}
constexpr extended exactly(long double x) {
    return x;
}
constexpr extended max() {
    return std::numeric_limits<long double>::max();
}
} // namespace ext

} // namespace kestravel

#else

#include "grating/detail/extended_class.hpp"

#endif

// The same names for doubles (and, on x86, for extended itself), so code that mixes both reads the
// same.
namespace kestravel::ext {
using std::copysign;
using std::fabs;
using std::floor;
using std::fmax;
using std::fmin;
using std::fmod;
using std::frexp;
using std::ilogb;
using std::isfinite;
using std::isinf;
using std::isnan;
using std::ldexp;
using std::nearbyint;
using std::signbit;
using std::sqrt;
} // namespace kestravel::ext
