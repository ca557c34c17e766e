#pragma once
// Setting every pixel of the picture from the grating's parameters.

#include "grating/picture.hpp"
#include "grating/sample.hpp"

namespace kestravel {

// Sets all 500 x 500 pixels. A floating-point fault throws kestravel::Error before any pixel
// changes: the faults depend on the parameters only, and all of them show at the first sample.
void render(const RasterParams& params, Picture& picture);

} // namespace kestravel
