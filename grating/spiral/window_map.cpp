/*
 * Fills the caller's buffer row by row with each pixel's window weight as a float, one running
 * index covering width times height values.
 */
#include "grating/spiral/window_map.hpp"

#include "grating/spiral/sample.hpp"

#include <cstddef>

namespace kestravel {

void window_map(const SpiralModel& model, std::span<float> out) {
    std::size_t at = 0;
    for (std::int32_t j = 0; j < model.params.height; ++j)
        for (std::int32_t i = 0; i < model.params.width; ++i)
            out[at++] = static_cast<float>(spiral_pixel_window_weight(model, i, j));
}

} // namespace kestravel
