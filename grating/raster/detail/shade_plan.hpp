#pragma once
// What one draw asks of the vector kernels, and how far their double-precision pixel value may
// stray from the extended-precision definition before the pixel must be recomputed the plain way.

#include "grating/raster/detail/shade_rows.hpp"
#include "grating/spiral/model.hpp"

namespace kestravel {

struct ShadePlan {
    bool usable = false; // false: these parameters are drawn entirely with the plain code
    ShadeConstants constants;
    // The bound on |pixel value (double) - pixel value (extended)|, before scaling to the output,
    // is sample_bound + (error sum) / S^2; the finishing kernel scales it by 2^B - 1 and a margin.
    double sample_bound = 0;
    double value_scale = 0; // the largest |v| a sample can take
};

// For the image the model describes (its size and centre fix the largest radius).
ShadePlan plan_shading(const SpiralModel& model);

// The output-scale bounds the finishing kernel takes, for values scaled by `top`.
struct FinishBounds {
    double base = 0;
    double per_error = 0;
};
FinishBounds finish_bounds(const ShadePlan& plan, int supersample, double top);

} // namespace kestravel
