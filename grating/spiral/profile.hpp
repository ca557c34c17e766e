#pragma once
// The profiles of a period other than the sine, and their box mean over a sample's footprint in
// phase: the plain definition, in extended precision (docs/spiral.md, "Exactness", gives the
// order of operations).

#include "grating/spiral/model.hpp"

#include <string_view>

namespace kestravel {

// "sine", "square", "triangle", "sawtooth".
std::string_view profile_name(Profile profile);

// Refuses a duty outside (0, 1), or given with a profile other than the square.
void check_profile(const SpiralParams& params);

// The square's duty D as drawn: the one given, or 1/2.
double profile_duty(const SpiralParams& params);

// P at u, the phase in periods less its whole periods (0 <= u <= 1).
long double profile_point(Profile profile, long double duty, long double u);

// The integral of P from 0 to x, 0 <= x <= 1 (the antiderivative within one period).
long double profile_integral(Profile profile, long double duty, long double x);

// The mean of P over a period: 2D - 1 for the square, 0 for the others.
long double profile_mean(Profile profile, long double duty);

// The mean of P over [u - width / 2, u + width / 2], width in periods (> 0): whole periods' mean
// plus the remainder's integral, so it tends to profile_mean as the width grows.
long double profile_box_mean(Profile profile, long double duty, long double u, long double width);

// |grad psi| of the model's phase at radius r > 0, radians per pixel (0 for radial bars without
// arms).
long double phase_gradient(const SpiralModel& model, double r);

// What replaces sin(psi) in L = m (1 + c P) for a sample at radius r > 0: the sine itself, or
// the profile at the point or its box mean over the width |grad psi| / S of the sample.
long double profile_at(const SpiralModel& model, long double psi, double r);

} // namespace kestravel
