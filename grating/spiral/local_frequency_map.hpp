#pragma once
// The local frequency map of a stimulus: at each pixel centre (x = i - cx, y = j - cy, rows
// going down) the local frequency |grad psi| / (2 pi) and the direction of grad psi, for analysis
// code (--sf-map FILE.npy, Python's local_frequency).

#include "grating/extended.hpp"
#include "grating/spiral/model.hpp"

#include <cstddef>
#include <span>

namespace kestravel {

// The map as float32 (2, H, W), row-major: plane 0 the frequency in cycles per pixel (cycles per
// degree when the model has ppd), plane 1 the direction of grad psi in degrees counter-clockwise
// on the screen from the rightward horizontal, in (-180, 180]. Both NaN at r = 0. `out` holds
// 2 H W values. Computed in doubles on every core; each value is within 2 ulp of the formula in
// extended precision (local_frequency_at).
void local_frequency_map(const SpiralModel& model, std::span<float> out);

// The formula at one pixel centre in extended precision: the frequency and the direction.
struct LocalFrequency {
    extended frequency;
    extended direction;
};
LocalFrequency local_frequency_at(const SpiralModel& model, extended x, extended y);

} // namespace kestravel
