#pragma once
// The kernels' constants for a profile other than the sine, and its share of the error bound.

#include "grating/raster/detail/shade_rows.hpp"
#include "grating/spiral/model.hpp"

namespace kestravel {

// Sets c.shape for the model's profile (c.phase and c.reduce already set) from the bound on
// |psi_D - psi_L| and the largest |psi|; returns what the profile adds to every sample's bound
// (value scale; 0 for the sine, whose share shade_plan.cpp counts).
double plan_profile(const SpiralModel& model, ShadeConstants& c, double psi_error, double psi_max);

} // namespace kestravel
