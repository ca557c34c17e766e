#pragma once
// What the designer says about the pixel under the cursor: where it is (pixels, degrees), its
// radius and angle, its level in the file and its exact value, and the local frequency there.

#include "grating/spiral/model.hpp"

#include <QString>
#include <cstdint>
#include <optional>
#include <span>
#include <vector>

namespace kestravel::designer {

struct PixelReadout {
    std::int32_t column = 0, row = 0;
    double x = 0, y = 0;       // from the centre, pixels; y up on the screen
    double r = 0;              // pixels
    double theta = 0;          // degrees counter-clockwise on the screen
    std::optional<double> ppd; // for the values in degrees
    long double value = 0;     // the pixel's exact value v
    std::vector<int> levels;   // what the file holds: one level, or R, G, B
    int bits = 8;
    double frequency = 0; // cycles per pixel at the pixel's centre (NaN at r = 0)
    double direction = 0; // of the frequency's gradient, degrees
};

// The readout of pixel (column, row) of a full draw of `model` whose file holds `levels` there.
PixelReadout pixel_readout(const SpiralModel& model, std::int32_t column, std::int32_t row,
                           std::span<const std::uint16_t> levels, int bits);

// The readout as the lines shown under the picture.
QString readout_text(const PixelReadout& readout);

} // namespace kestravel::designer
