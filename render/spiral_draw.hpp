#pragma once
// The core's raster, reached from a file of its own: the core names its classic draw
// kestravel::render, which the renderer's namespace of the same name would clash with.

#include "grating/spiral_model.hpp"

#include <cstdint>
#include <span>

namespace kestravel::spiral_draw {

void draw_band(const SpiralModel& model, std::int32_t first_row, std::int32_t rows,
               std::span<std::uint8_t> out);
void draw_band(const SpiralModel& model, std::int32_t first_row, std::int32_t rows,
               std::span<std::uint16_t> out);
void draw_band(const SpiralModel& model, std::int32_t first_row, std::int32_t rows,
               std::span<float> out);

} // namespace kestravel::spiral_draw
