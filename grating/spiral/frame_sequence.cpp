#include "grating/spiral/frame_sequence.hpp"

#include "grating/spiral/refusal.hpp"
#include "grating/spiral/timing.hpp"

#include <algorithm>
#include <cmath>
#include <string>

namespace kestravel {
namespace {

// The phase added from one frame to the next: --phase-step, or on a clock 360 drift / fps.
double phase_step_of(const StimulusJob& stimulus) {
    if (stimulus.drift && stimulus.fps) return 360 * *stimulus.drift / *stimulus.fps;
    return stimulus.phase_step.value_or(0);
}

} // namespace

double frame_phase(const StimulusJob& stimulus, std::int32_t frame) {
    const double phase = stimulus.params.phase;
    return frame == 0 ? phase : phase + frame * phase_step_of(stimulus);
}

void check_frame_steps(const StimulusJob& stimulus) {
    const std::int32_t last = std::max(stimulus.frames, 1) - 1;
    if (stimulus.wedge_step && stimulus.params.wedge &&
        !std::isfinite(stimulus.params.wedge->angle + last * *stimulus.wedge_step))
        refuse("wedge-step", RefusalKind::Unreachable,
               "{wedge-step} makes the wedge's angle of the last frame beyond the range of a "
               "double");
    const char* const step = stimulus.drift && stimulus.fps ? "drift" : "phase-step";
    if (!std::isfinite(frame_phase(stimulus, last)))
        refuse(step, RefusalKind::Unreachable,
               placeholder(step) +
                   " makes the phase of the last frame beyond the range of a double");
    const SpiralParams params = frame_params(stimulus, last, frame_phase(stimulus, last));
    if (!std::isfinite(params.phase) || (params.wedge && !std::isfinite(params.wedge->angle)))
        refuse("rotate", RefusalKind::Unreachable,
               "{rotate} turns the last frame beyond the range of a double");
}

SpiralParams frame_params(const StimulusJob& stimulus, std::int32_t frame, double phase) {
    SpiralParams params = stimulus.params;
    params.phase = phase;
    if (params.wedge && frame != 0) params.wedge->angle += frame * stimulus.wedge_step.value_or(0);
    if (!timed(stimulus)) return params;
    const FrameState state = frame_state(stimulus, frame, phase);
    // The model's theta turns clockwise on the screen: the pattern turned counter-clockwise by R
    // shows at theta what it showed at theta + R, the phase plus n R, with the wedge turned by R.
    if (state.rotation != 0) {
        params.phase = phase + params.n * state.rotation;
        if (params.wedge) params.wedge->angle += state.rotation;
    }
    params.contrast = state.contrast;
    return params;
}

namespace {

void check_wedge_given(const StimulusJob& stimulus) {
    if (stimulus.wedge_step && !stimulus.params.wedge)
        refuse("wedge-step", RefusalKind::Missing, "{wedge-step} needs {wedge}");
}

// --wedge-step turns a wedge from frame to frame: it needs both.
void check_wedge_step(const StimulusJob& stimulus) {
    if (!stimulus.wedge_step) return;
    check_wedge_given(stimulus);
    if (stimulus.frames < 2)
        refuse("wedge-step", RefusalKind::Missing, "{wedge-step} needs {frames}");
    check_frame_steps(stimulus);
}

} // namespace

void check_steps_in_memory(const StimulusJob& stimulus) {
    check_wedge_given(stimulus);
    check_frame_steps(stimulus);
}

void clock_and_count_frames(StimulusJob& stimulus) {
    apply_clock(stimulus);
    if (stimulus.frames < 1 || stimulus.frames > max_frames)
        refuse("frames", RefusalKind::OutOfRange,
               "{frames} must be between 1 and " + std::to_string(max_frames),
               {std::to_string(stimulus.frames)});
    // A step with no frames to step through is a forgotten --frames.
    if (stimulus.phase_step && stimulus.frames == 1 && !stimulus.frames_given)
        refuse("phase-step", RefusalKind::Missing, "{phase-step} needs {frames}");
    // On a clock, frames may differ by their time alone (a ramp, a counterphase) or not at all.
    if (stimulus.frames > 1 && !stimulus.phase_step && !stimulus.wedge_step && !timed(stimulus))
        refuse("phase-step", RefusalKind::Missing, "{frames} needs {phase-step}");
    check_wedge_step(stimulus);
}

SpiralModel frame_model(const StimulusJob& stimulus, const SpiralModel& first, std::int32_t frame,
                        double phase_degrees) {
    const bool turned = stimulus.params.wedge && stimulus.wedge_step && frame != 0;
    if (!turned && !timed(stimulus) && phase_degrees == stimulus.params.phase &&
        std::signbit(phase_degrees) == std::signbit(stimulus.params.phase))
        return first;
    return resolve(frame_params(stimulus, frame, phase_degrees));
}

bool window_turns(const StimulusJob& stimulus) {
    return stimulus.params.wedge && stimulus.frames > 1 &&
           (stimulus.wedge_step || (timed(stimulus) && stimulus.rotate));
}

} // namespace kestravel
