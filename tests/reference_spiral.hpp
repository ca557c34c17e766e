#pragma once
// The general raster's definition written out plainly from the model, one sample after another in
// long double, deliberately independent of the core's code: the fast raster is compared with it
// pixel by pixel.

#include "grating/spiral/model.hpp"

#include <vector>

namespace kestravel::reference {

// Every pixel's value v (before rounding), rows top to bottom.
std::vector<long double> spiral_values(const SpiralModel& model);

} // namespace kestravel::reference
