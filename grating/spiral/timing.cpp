#include "grating/spiral/timing.hpp"

#include "grating/checked_math.hpp" // fp::pi
#include "grating/rounded_math.hpp"

#include <algorithm>
#include <cmath>
#include <string>

namespace kestravel {
namespace {

// cos(2 pi x), x in turns: the whole turns taken off exactly first, so that the value is the
// same for every t that lands on the same fraction of a period.
double cos_turns(double x) {
    const double fraction = x - std::floor(x);
    return static_cast<double>(rounded::cos(2 * fp::pi * static_cast<extended>(fraction)));
}

// The square counterphase: +1 while the cosine's phase lies in [-1/4, 1/4) turns, -1 in
// [1/4, 3/4), decided on the exact fraction rather than on a rounded cosine's sign.
double square_turns(double x) {
    const double fraction = x - std::floor(x);
    return fraction >= 0.25 && fraction < 0.75 ? -1.0 : 1.0;
}

// The ramp's rise at t seconds from its end of the sequence: 0.5 (1 - cos(pi t / R)) up to R.
double rise(double t, double ramp) {
    if (t >= ramp) return 1.0;
    return 0.5 * (1.0 - cos_turns(t / (2 * ramp)));
}

void needs_fps(const StimulusJob& s) {
    const std::pair<const char*, bool> clocked[] = {
        {"duration", s.duration.has_value()}, {"drift", s.drift.has_value()},
        {"rotate", s.rotate.has_value()},     {"counterphase", s.counterphase.has_value()},
        {"ramp", s.ramp.has_value()},
    };
    for (const auto& [key, given] : clocked)
        if (given && !s.fps) refuse(key, RefusalKind::Missing, placeholder(key) + " needs {fps}");
}

// --duration D at F frames a second: D F frames, a whole number within 1e-9.
void frames_of_duration(StimulusJob& s) {
    const double fps = *s.fps;
    const double count = *s.duration * fps;
    const double whole = std::nearbyint(count);
    const std::vector<std::string> values = {shortest_text(*s.duration), shortest_text(fps)};
    if (!(std::fabs(count - whole) <= 1e-9))
        refuse("duration", RefusalKind::Conflict,
               "{duration} " + shortest_text(*s.duration) + " s at {fps} " + shortest_text(fps) +
                   " is " + shortest_text(count) + " frames, not a whole number",
               values);
    if (whole < 1 || whole > max_frames)
        refuse("duration", RefusalKind::OutOfRange,
               "{duration} " + shortest_text(*s.duration) + " s at {fps} " + shortest_text(fps) +
                   " is " + shortest_text(whole) + " frames; a job draws 1 to " +
                   std::to_string(max_frames),
               values);
    const auto frames = static_cast<std::int32_t>(whole);
    if (s.frames_given && s.frames != frames)
        refuse("duration", RefusalKind::Conflict,
               "{duration} " + shortest_text(*s.duration) + " s at {fps} " + shortest_text(fps) +
                   " is " + std::to_string(frames) + " frames, but {frames} is " +
                   std::to_string(s.frames),
               values);
    s.frames = frames;
}

void check_ramp(const StimulusJob& s) {
    const double length = s.frames / *s.fps;
    if (*s.ramp > length / 2)
        refuse("ramp", RefusalKind::OutOfRange,
               "{ramp} " + shortest_text(*s.ramp) + " s is longer than half the sequence (" +
                   shortest_text(length) + " s)",
               {shortest_text(*s.ramp)});
}

} // namespace

bool timed(const StimulusJob& stimulus) {
    return stimulus.fps.has_value();
}

void apply_clock(StimulusJob& s) {
    needs_fps(s);
    if (!s.fps) return;
    if (s.drift && s.phase_step)
        refuse("drift", RefusalKind::Conflict, "{drift} and {phase-step} both move the phase");
    if (s.rotate && s.wedge_step)
        refuse("rotate", RefusalKind::Conflict, "{rotate} and {wedge-step} both turn the wedge");
    if (s.duration) frames_of_duration(s);
    if (s.ramp) check_ramp(s);
}

double contrast_factor(const StimulusJob& s, std::int32_t frame) {
    if (!s.fps) return 1.0;
    const double t = frame / *s.fps;
    double factor = 1.0;
    if (const auto& c = s.counterphase)
        factor = c->square ? square_turns(c->frequency * t) : cos_turns(c->frequency * t);
    if (s.ramp && *s.ramp > 0) {
        const double from_end = (s.frames - 1 - frame) / *s.fps;
        factor *= std::min(rise(t, *s.ramp), rise(from_end, *s.ramp));
    }
    return factor;
}

FrameState frame_state(const StimulusJob& s, std::int32_t frame, double phase) {
    FrameState state;
    state.phase = phase;
    state.contrast = s.params.contrast;
    if (!s.fps) return state;
    state.time = frame / *s.fps;
    if (s.rotate && frame != 0) state.rotation = frame * (*s.rotate / *s.fps);
    const double factor = contrast_factor(s, frame);
    if (factor != 1.0) state.contrast = s.params.contrast * factor;
    return state;
}

} // namespace kestravel
