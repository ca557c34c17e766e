#pragma once
// The window weight of every pixel, for analysis code that needs to know where the grating is
// (--mask FILE.npy, Python's and Octave's mask=true): w = aperture * inner edge * centre fade *
// Gaussian * wedge, the same w that blends the grating with the background in each sample.

#include "grating/spiral/model.hpp"

#include <span>

namespace kestravel {

// The map as float32 (H, W), row-major: each pixel the mean of w over its S x S samples (summed
// in extended precision, as a pixel's value is), so that the background's share of the pixel is
// 1 - w. `out` holds H W values.
void window_map(const SpiralModel& model, std::span<float> out);

} // namespace kestravel
