#pragma once
// Extended-precision arithmetic with the floating-point unit's three faults made explicit.
//
// Each operation checks its operands before it takes effect and throws kestravel::Error with the
// fault's message: division by zero (also the logarithm of 0), invalid operation (the logarithm of
// a negative number, 0/0, a rounding that does not fit in 64 bits) and overflow (a result beyond
// the extended range, or beyond the double range when stored as a double). Results too small to
// represent quietly become 0 or subnormal; inexact results are no fault. No signals, no sticky
// flags: the checks are plain comparisons, so they behave the same under any FPU state.

#include <cstdint>

namespace kestravel::fp {

// Pi as the extended-precision constant (64-bit mantissa).
inline constexpr long double pi = 3.141592653589793238462643383279502884L;

long double add(long double x, long double y);
long double sub(long double x, long double y);
long double mul(long double x, long double y);
long double div(long double x, long double y);
long double ln(long double x);
long double exp(long double x);
long double sin(long double x);
long double tan(long double x);
long double arctan(long double x);
long double sqrt(long double x);

// Round to nearest, ties to even, into a signed 64-bit integer.
std::int64_t round64(long double x);

// Store an extended value into a double (round to nearest).
double to_double(long double x);

} // namespace kestravel::fp
