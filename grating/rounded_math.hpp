#pragma once
// The elementary functions of the picture's definition, each its exact value rounded once to
// nearest (ties to even) into the precision its result is held in: extended (64-bit significand,
// the x87 format's) for extended results, double for double results. A value is therefore the
// same on every processor and with every C library; the hardware's transcendental instructions
// and libm's functions, whose last bits differ between machines, decide nothing.
//
// Each function evaluates in double-word arithmetic (about 100 correct bits) and rounds; where the
// result lies too close to a rounding midpoint for that evaluation's proved error bound, MPFR
// decides (rounded_math.cpp). Arguments must be finite; ln wants x > 0. Results beyond the
// extended range are infinities, below it subnormals or zeros, exactly as a correctly rounded
// operation of that format gives them.

#include "grating/extended.hpp"

namespace kestravel::rounded {

extended ln(extended x);
extended exp(extended x);
extended sin(extended x);
extended cos(extended x);
extended tan(extended x);
extended atan(extended x);
// The angle of (x, y) in (-pi, pi]; atan2(+-0, +0) = +-0, atan2(+-0, -0) = +-pi.
extended atan2(extended y, extended x);
double atan2(double y, double x);

// How many calls have been decided by MPFR so far (all threads): for tests and benchmarks.
unsigned long long decided_by_mpfr();

} // namespace kestravel::rounded
