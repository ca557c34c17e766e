#pragma once
// Spiral parameters of one size and supersampling, everything else at its default.

#include "grating/spiral/spiral_params.hpp"

#include <cstdint>

namespace kestravel::test_support {

inline SpiralParams sized(std::int32_t width, std::int32_t height, std::int32_t supersample) {
    SpiralParams p;
    p.width = width;
    p.height = height;
    p.supersample = supersample;
    return p;
}

} // namespace kestravel::test_support
