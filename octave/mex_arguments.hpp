#pragma once
// Octave and MATLAB values as the parameter table's texts, and name-value pairs as a stimulus
// job. The table decides the names and the form of each value; the core checks the values.

#include "grating/spiral/parameters.hpp"
#include "mex.h"

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace kestravel::mex {

// A char row vector's text ('' included); throws kestravel:badType naming `what`.
std::string text_of(std::string_view function, const std::string& what, const mxArray* value);

// A real, finite scalar of any numeric class; throws kestravel:badType or kestravel:badValue.
double real_of(std::string_view function, const std::string& what, const mxArray* value);

// true or false, or 1 or 0 of any numeric class.
bool switch_of(std::string_view function, const std::string& what, const mxArray* value);

// A whole number held by a real scalar of any numeric class.
std::int64_t integer_of(std::string_view function, const std::string& what, const mxArray* value);

// The table's text for an Octave value of the parameter: numbers for the numeric kinds ([W H],
// [R EDGE], [X Y] for the pairs), true/false (or 1/0) for switches and flags, char for choices and
// files. The value's form is checked here, the value itself by the core.
std::string value_text(std::string_view function, const Parameter& parameter, const mxArray* value);

// Whether a call takes a table parameter as a pair.
using Takes = bool (*)(const Parameter& parameter);
bool stimulus_parameter(const Parameter& parameter); // ParameterGroup::Stimulus

struct Pairs {
    StimulusJob stimulus;
    std::vector<std::string> given; // the table keys set, in order
    // The call's own names ('class', 'radius'), lower case, with their values.
    std::vector<std::pair<std::string, const mxArray*>> options;

    const mxArray* option(std::string_view name) const; // the last one given, or nullptr
    bool has(std::string_view key) const;
};

// Name-value pairs: names of table parameters `takes` accepts (their identifier form or their
// key, in any case) and the call's own `options`. An empty value ([]) leaves a parameter at its
// default; a later pair overrides an earlier one. Throws MexError, refusals worded for `function`.
Pairs read_pairs(std::string_view function, std::span<const mxArray* const> args, Takes takes,
                 std::span<const std::string_view> options);

// The class a 'class' value names: uint8, uint16, single or double (double when absent).
SampleFormat class_of(std::string_view function, const mxArray* value);
std::string_view class_name(SampleFormat sample);

} // namespace kestravel::mex
