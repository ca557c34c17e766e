#pragma once
// The parameter-independent half of the raster: radius, its logarithm and the polar angle of every
// in-picture sample, computed once with the plain code and kept for every later draw.

#include <cstddef>

namespace kestravel {

struct PolarGrid {
    static constexpr int side = 500;
    static constexpr std::size_t size = static_cast<std::size_t>(side) * side;

    // Sample (x, y) of the picture is entry y * side + x (rows top to bottom, like the picture).
    static constexpr std::size_t index(int x, int y) {
        return static_cast<std::size_t>(y) * side + static_cast<std::size_t>(x);
    }

    // Exactly sample_radius and sample_angle (each table has eight zero entries past its end);
    // log_radius is ln(radius) rounded to a double. The centre has radius 0 and NaN as angle and
    // log_radius, so any phase built from them is NaN.
    const double* radius;
    const double* log_radius;
    const double* angle;
};

// Built on first use (thread-safe), then shared read-only.
const PolarGrid& polar_grid();

} // namespace kestravel
