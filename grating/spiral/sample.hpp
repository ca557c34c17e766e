#pragma once
// One sample and one pixel of a spiral stimulus, computed the plain way in extended precision.
// This is the definition of a pixel of the general raster; the fast raster must agree with it
// (bit for bit for the integer formats).

#include "grating/extended.hpp"
#include "grating/spiral/model.hpp"

#include <cstdint>

namespace kestravel {

// The sample coordinates of pixel column i, sub-column s (and likewise row j, sub-row t):
// i - cx + (s + 1/2) / S - 1/2, left to right in extended precision.
extended sample_coordinate(std::int32_t pixel, double centre, int sub, int supersample);

// r = sqrt(x^2 + y^2) and the polar angle, each held as a double (as sample.cpp does).
double spiral_radius(extended x, extended y);
double spiral_angle(extended x, extended y); // not for the centre

// The window w (aperture, inner edge, centre fade) at radius r.
extended spiral_window(const SpiralModel& model, double r);

// The window weight of one sample: spiral_window times the Gaussian and the wedge.
extended spiral_window_weight(const SpiralModel& model, double r, double theta);

// v of one sample from its radius and angle: w L + (1 - w) b, clipped when asked.
extended spiral_sample_value(const SpiralModel& model, double r, double theta);

// The pixel value: the mean of its S x S samples (rows top to bottom, each left to right, summed
// in extended precision).
extended spiral_pixel_value(const SpiralModel& model, std::int32_t i, std::int32_t j);
// The pixel's window weight, the mean of its samples' in the same way (the mask).
extended spiral_pixel_window_weight(const SpiralModel& model, std::int32_t i, std::int32_t j);

// Round(v * (2^B - 1)), ties to even, for B = 8 or 16.
std::uint16_t quantised(extended v, int bits);

} // namespace kestravel
