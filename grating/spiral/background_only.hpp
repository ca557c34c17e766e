#pragma once
// Stimuli that draw, but show nothing of the spiral: the front ends warn of them. A warning is a
// value like a refusal (grating/spiral/refusal.hpp): the parameter, and a sentence with
// placeholders each front end words in its own names.

#include "grating/spiral/model.hpp"
#include "grating/spiral/refusal.hpp"

#include <vector>

namespace kestravel {

// Why the model's picture is only the background, or one flat value: an aperture of radius 0,
// an inner radius at or beyond the aperture's, radial bars with no arms; or, decided from the
// windows themselves, no sample whose window weight (aperture, inner edge, centre fade, Gaussian
// envelope, wedge) exceeds 1/2^17, however the parameters came to that. Empty when none holds.
std::vector<Refusal> background_only(const SpiralModel& model);

} // namespace kestravel
