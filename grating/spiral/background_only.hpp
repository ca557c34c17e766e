#pragma once
// Stimuli that draw, but show nothing of the spiral: the front ends warn of them. A warning is a
// value like a refusal (grating/spiral/refusal.hpp): the parameter, and a sentence with
// placeholders each front end words in its own names.

#include "grating/spiral/model.hpp"
#include "grating/spiral/parameters.hpp"
#include "grating/spiral/refusal.hpp"

#include <vector>

namespace kestravel {

// Why the model's picture is only the background, or one flat value: an aperture of radius 0,
// an inner radius at or beyond the aperture's, radial bars with no arms; or, decided from the
// windows themselves, no sample whose window weight (aperture, inner edge, centre fade, Gaussian
// envelope, wedge) exceeds 1/2^17, however the parameters came to that; or a contrast (not 0,
// which asks for a blank frame) so small that no sample's contrast times window weight does.
// Empty when none holds.
std::vector<Refusal> background_only(const SpiralModel& model);

// The same for frame `frame` of a sequence whose frame 0 is `first`: frame 0's answer where the
// windows stay put, the frame's own where a wedge turns (a wedge step, a rotation on a clock).
// Judged at the job's contrast: a clock's contrast passing through 0 is a blank asked for.
std::vector<Refusal> frame_background_only(const StimulusJob& stimulus, const SpiralModel& first,
                                           std::int32_t frame);

} // namespace kestravel
