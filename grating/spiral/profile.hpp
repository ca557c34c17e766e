#pragma once
// The profiles of a period other than the sine, and their box mean over a sample's footprint in
// phase: the plain definition, in extended precision (docs/spiral.md, "Exactness", gives the
// order of operations).

#include "grating/extended.hpp"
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
extended profile_point(Profile profile, extended duty, extended u);

// The integral of P from 0 to x, 0 <= x <= 1 (the antiderivative within one period).
extended profile_integral(Profile profile, extended duty, extended x);

// The mean of P over a period: 2D - 1 for the square, 0 for the others.
extended profile_mean(Profile profile, extended duty);

// The mean of P over [u - width / 2, u + width / 2], width in periods (> 0): whole periods' mean
// plus the remainder's integral, so it tends to profile_mean as the width grows.
extended profile_box_mean(Profile profile, extended duty, extended u, extended width);

// |grad psi| of the model's phase at radius r > 0, radians per pixel (0 for radial bars without
// arms).
extended phase_gradient(const SpiralModel& model, double r);

// What replaces sin(psi) in L = m (1 + c P) for a sample at radius r > 0: the sine itself, or
// the profile at the point or its box mean over the width |grad psi| / S of the sample.
extended profile_at(const SpiralModel& model, extended psi, double r);

} // namespace kestravel
