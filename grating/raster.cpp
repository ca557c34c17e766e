#include "grating/raster.hpp"

namespace kestravel {

void render(const RasterParams& params, Picture& picture) {
    // The first sample meets every fault these parameters can raise.
    (void)grey_at(params, 0, 0);
    for (int i = 0; i < Picture::width; ++i)
        for (int j = 0; j < Picture::height; ++j) picture.set_grey(i, j, grey_at(params, i, j));
}

} // namespace kestravel
