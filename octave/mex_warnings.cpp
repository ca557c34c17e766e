#include "mex_warnings.hpp"

#include "grating/spiral/background_only.hpp"
#include "grating/spiral/frame_sequence.hpp"
#include "mex.h"
#include "mex_wording.hpp"

#include <utility>
#include <vector>

namespace kestravel::mex {
namespace {

struct Warning {
    std::string identifier;
    std::string message;
};

// The interpreter calls one MEX function at a time, on its own thread.
std::vector<Warning>& noted() {
    static std::vector<Warning> warnings;
    return warnings;
}

} // namespace

void warn(std::string identifier, std::string message) {
    noted().push_back({std::move(identifier), std::move(message)});
}

void warn_background_only(std::string_view function, const SpiralModel& model) {
    for (const Refusal& found : background_only(model))
        warn("kestravel:backgroundOnly", std::string(function) + ": " + word(found, octave_naming));
}

void warn_frames_background_only(std::string_view function, const StimulusJob& stimulus,
                                 const SpiralModel& first) {
    // A step of 0 leaves the wedge where it is: one answer for every frame.
    if (!window_turns(stimulus) || stimulus.wedge_step.value_or(0) == 0)
        return warn_background_only(function, first);
    for (std::int32_t f = 0; f < stimulus.frames; ++f)
        for (const Refusal& found : frame_background_only(stimulus, first, f))
            warn("kestravel:backgroundOnly", std::string(function) + ": frame " +
                                                 std::to_string(f + 1) + ": " +
                                                 word(found, octave_naming));
}

void forget_warnings() {
    noted().clear();
}

void raise_warnings() {
    std::vector<Warning> warnings;
    warnings.swap(noted());
    for (const Warning& w : warnings) {
        // warning(ID, '%s', MESSAGE): the message is shown as it is, backslashes and % included.
        mxArray* args[] = {mxCreateString(w.identifier.c_str()), mxCreateString("%s"),
                           mxCreateString(w.message.c_str())};
        mexCallMATLAB(0, nullptr, 3, args, "warning");
        for (mxArray* a : args)
            mxDestroyArray(a);
    }
}

} // namespace kestravel::mex
