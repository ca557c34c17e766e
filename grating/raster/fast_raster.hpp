#pragma once
// The raster's fast path: the vector kernels over the polar grid, split over the worker pool, with
// every doubtful pixel recomputed by the plain per-sample code.

#include "grating/picture.hpp"
#include "grating/sample.hpp"
#include "grating/raster/shade_kernel.hpp"

#include <cstddef>

namespace kestravel {

struct RasterStats {
    bool vectorised = false;    // false: the parameters were drawn entirely with the plain code
    std::size_t recomputed = 0; // in-picture pixels taken from the plain code
};

// Same result and guarantees as render(), with the given kernel: a fault throws before any pixel
// changes.
RasterStats render_with(const RasterParams& params, Picture& picture, const ShadeKernel& kernel);

} // namespace kestravel
