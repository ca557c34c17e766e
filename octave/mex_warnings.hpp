#pragma once
// Warnings of a call, raised through the interpreter's warning() once the call has succeeded and
// every C++ object of it is gone (warnings may be errors there: warning('error', ...)).

#include "grating/spiral/model.hpp"
#include "grating/spiral/parameters.hpp"

#include <string>
#include <string_view>

namespace kestravel::mex {

// Notes a warning of the current call: identifier ("kestravel:backgroundOnly") and whole message.
void warn(std::string identifier, std::string message);

// "kestravel:backgroundOnly" for each reason the model's picture is only background, worded in
// the pairs' names: "kestravel_spiral: 'aperture' radius is 0: the picture is only the background".
void warn_background_only(std::string_view function, const SpiralModel& model);
// The same for each frame of a sequence whose wedge turns ("frame F: ...", F from 1 as the
// array's third index), or once for all frames where the windows stay put.
void warn_frames_background_only(std::string_view function, const StimulusJob& stimulus,
                                 const SpiralModel& first);

// Raises the warnings noted since the last call, in their order, and forgets them.
void raise_warnings();

// Forgets the warnings noted (a call that failed raises none).
void forget_warnings();

} // namespace kestravel::mex
