#pragma once
// The core's refusals in Octave's and MATLAB's terms: parameters named as the name-value pairs
// name them ('aperture' edge, 'type', 'archimedes'), and an error identifier per kind of fault.

#include "grating/spiral/parameters.hpp"
#include "grating/spiral/refusal.hpp"
#include "mex_error.hpp"

#include <string>
#include <string_view>

namespace kestravel::mex {

// The name of a parameter in a name-value pair: the table's identifier form ("fade_centre"),
// or its key where it has none.
std::string pair_name(const Parameter& parameter);
std::string pair_name(std::string_view key);

// A placeholder of a refusal in these terms (the core's ParameterNaming).
std::string octave_naming(std::string_view key, std::string_view part, std::string_view value);

// "kestravel:badValue", "kestravel:conflict", ... for a kind of refusal.
std::string identifier_of(RefusalKind kind);

// The refusal as the error `function` raises.
MexError refused(std::string_view function, const Refusal& refusal);

// Errors of the adaptation itself, "function: message".
MexError bad_type(std::string_view function, const std::string& message);  // kestravel:badType
MexError bad_value(std::string_view function, const std::string& message); // kestravel:badValue
MexError bad_call(std::string_view function, const std::string& message);  // kestravel:badCall

} // namespace kestravel::mex
