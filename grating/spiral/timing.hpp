#pragma once
// A sequence on a clock: --fps with --duration, --drift, --rotate, --counterphase and --ramp.
// Frame f is shown at t = f / fps; its phase, rotation and contrast follow from t. Sequences
// without --fps are stepped by frame (--phase-step, --wedge-step) as before.

#include "grating/spiral/parameters.hpp"

#include <cstdint>

namespace kestravel {

// What moves from frame to frame.
struct FrameState {
    double time = 0;     // seconds, f / fps (0 without a clock)
    double phase = 0;    // the grating's phase, degrees: phase + f * phase step (or drift)
    double rotation = 0; // degrees the pattern has turned counter-clockwise about its centre
    double contrast = 1; // the frame's Michelson contrast: c * counterphase * ramp
};

// Whether the job runs on a clock (--fps given).
bool timed(const StimulusJob& stimulus);

// Checks the clock's parameters together and sets the frame count from --duration. Throws Refused:
// a clock parameter without --fps, a duration that is not a whole number of frames (within 1e-9),
// a duration and a frame count that disagree, --drift with --phase-step, --rotate with
// --wedge-step, a ramp longer than half the sequence.
void apply_clock(StimulusJob& stimulus);

// The frame's state drawn with `phase` (the recorded phase on a replay).
FrameState frame_state(const StimulusJob& stimulus, std::int32_t frame, double phase);

// The contrast factor of frame f: the counterphase's cos(2 pi HZ t) or its sign, times the ramp's
// raised cosine at either end (0 on the first and last frames).
double contrast_factor(const StimulusJob& stimulus, std::int32_t frame);

} // namespace kestravel
