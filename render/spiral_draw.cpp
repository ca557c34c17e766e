/*
 * Passes a band of rows on to draw_rows, with one overload for each sample type: 8-bit, 16-bit and
 * float. The arguments go through unchanged, so the buffer must suit what draw_rows expects.
 */
#include "render/spiral_draw.hpp"

#include "grating/raster/raster.hpp"

namespace kestravel::spiral_draw {

void draw_band(const SpiralModel& model, std::int32_t first_row, std::int32_t rows,
               std::span<std::uint8_t> out) {
    draw_rows(model, first_row, rows, out);
}

void draw_band(const SpiralModel& model, std::int32_t first_row, std::int32_t rows,
               std::span<std::uint16_t> out) {
    draw_rows(model, first_row, rows, out);
}

void draw_band(const SpiralModel& model, std::int32_t first_row, std::int32_t rows,
               std::span<float> out) {
    draw_rows(model, first_row, rows, out);
}

} // namespace kestravel::spiral_draw
