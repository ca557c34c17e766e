#pragma once
// --mean and --background in cd/m2 on the display of --lut or --gamma. The model draws values of
// the output's range, v in [0, 1], which ask for the luminance L(0) + v (L(max) - L(0)); a
// luminance Y is the value (Y - L(0)) / (L(max) - L(0)). With the mean in cd/m2 the contrast is
// the Michelson contrast of the luminance: the grating spans Ym (1 - c) to Ym (1 + c) cd/m2.

#include "grating/spiral/calibration.hpp"
#include "grating/spiral/parameters.hpp"

namespace kestravel {

// Whether the parameters hold a luminance in cd/m2.
bool asks_for_luminance(const SpiralParams& params);

// The display's range for the calibration's table, named by the option that gave it; none for a
// linear display (--dither alone), whose levels have no luminance.
std::optional<DisplayLuminance> display_luminance(const Calibration& calibration);

// The job's parameters with the display's range its --lut (read for the job's bits, 8 unless
// given) or --gamma gives, when they hold a luminance in cd/m2; as they are otherwise. For the
// front ends that draw values without writing files. Throws Refused for an unfit table.
SpiralParams params_on_display(const StimulusJob& job);

// The parameters with every luminance in cd/m2 as a value of the output's range (and the
// contrast as its Michelson contrast in those values). Throws Refused for a luminance outside the
// display's range, naming both, or for one without a display.
SpiralParams in_output_values(const SpiralParams& params);

} // namespace kestravel
