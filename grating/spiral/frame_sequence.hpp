#pragma once
// A job's frames apart from its files: the checks made before a sequence is drawn (the count,
// the steps, the clock) and each frame's parameters and model. The writer takes its frames from
// here, and so may any front end that draws frames into memory.

#include "grating/spiral/model.hpp"
#include "grating/spiral/parameters.hpp"

#include <cstdint>

namespace kestravel {

// The phase of frame f: the phase as given for frame 0, phase + f * phase_step (in doubles) after;
// with --drift, the step is 360 drift / fps.
double frame_phase(const StimulusJob& stimulus, std::int32_t frame);

// A sequence's steps keep every frame a number: the last frame's phase, and its wedge's angle
// when the wedge turns. Throws Refused naming the step that leaves the range of a double.
void check_frame_steps(const StimulusJob& stimulus);

// The parameters of frame f drawn with `phase`: the wedge turned by f * wedge_step (in doubles);
// on a clock, the pattern turned by f * rotate / fps (its phase plus n times that, its wedge
// turned with it) and the contrast of the frame's time (timing.hpp).
SpiralParams frame_params(const StimulusJob& stimulus, std::int32_t frame, double phase);

// Applies the clock (--fps with --duration, --drift, ...) and checks the frame count and the
// steps: a step needs frames, frames need a step, --wedge-step a wedge and frames. The writer
// checks its file names next, then every frame's numbers (check_frame_steps) and frame 0's model,
// so that a refusal names the first of these at fault. Throws Refused.
void clock_and_count_frames(StimulusJob& stimulus);

// The steps of frames drawn into memory (a count given apart, one frame allowed): --wedge-step
// needs a wedge, and every frame's numbers stay numbers. Throws Refused.
void check_steps_in_memory(const StimulusJob& stimulus);

// Frame f's model drawn with `phase`, given frame 0's: frame 0's itself where nothing differs.
SpiralModel frame_model(const StimulusJob& stimulus, const SpiralModel& first, std::int32_t frame,
                        double phase_degrees);

// Whether the window turns from frame to frame (a wedge stepped or rotated).
bool window_turns(const StimulusJob& stimulus);

} // namespace kestravel
