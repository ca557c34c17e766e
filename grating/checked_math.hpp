#pragma once
// Extended-precision arithmetic with the floating-point unit's three faults made explicit.
//
// Each operation checks its operands before it takes effect and throws kestravel::Error with the
// fault's message: division by zero (also the logarithm of 0), invalid operation (the logarithm of
// a negative number, 0/0, a rounding that does not fit in 64 bits) and overflow (a result beyond
// the extended range, or beyond the double range when stored as a double). Results too small to
// represent quietly become 0 or subnormal; inexact results are no fault. No signals, no sticky
// flags: the checks are plain comparisons, so they behave the same under any FPU state.

#include "grating/extended.hpp"

#include <cstdint>

namespace kestravel::fp {

// Pi as the extended-precision constant (64-bit mantissa).
inline constexpr extended pi = 3.141592653589793238462643383279502884L;

extended add(extended x, extended y);
extended sub(extended x, extended y);
extended mul(extended x, extended y);
extended div(extended x, extended y);
extended ln(extended x);
extended exp(extended x);
extended sin(extended x);
extended tan(extended x);
extended arctan(extended x);
extended sqrt(extended x);

// Round to nearest, ties to even, into a signed 64-bit integer.
std::int64_t round64(extended x);

// Store an extended value into a double (round to nearest).
double to_double(extended x);

} // namespace kestravel::fp
