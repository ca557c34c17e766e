#include "grating/raster/raster.hpp"

#include "grating/raster/fast_raster.hpp"

namespace kestravel {

void render(const RasterParams& params, Picture& picture) {
    // The widest vector kernel this processor runs; the result is the same with any of them.
    (void)render_with(params, picture, supported_kernels().front());
}

} // namespace kestravel
