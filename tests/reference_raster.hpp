#pragma once
// The picture's definition, written out as plainly as possible: one loop over the 501 x 501
// samples, every step in long double, stored values rounded to double where the grating holds
// doubles. Deliberately independent of the core's code, so every faster raster can be compared
// with it pixel by pixel.

#include "grating/classic/picture.hpp"
#include "grating/classic/sample.hpp"

#include <optional>
#include <string>

namespace kestravel::reference {

// The picture for these parameters, or the fault message the first sample raises.
struct Result {
    std::optional<Picture> picture;
    std::string fault;
};

Result render(const RasterParams& params);

} // namespace kestravel::reference
