#pragma once
// The one table of a stimulus job's parameters. Each entry is the source of a command-line option
// and its help line, a batch key, a Python keyword argument and its docstring line, a key of the
// record's "params", and the man page's and the docs' option lists. A new parameter is one entry
// here plus its use in the model.

#include "grating/spiral/calibration_request.hpp"
#include "grating/spiral/refusal.hpp"
#include "grating/spiral/spiral_params.hpp"

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace kestravel {

// --counterphase HZ[,sine|square]: the contrast times cos(2 pi HZ t), or that cosine's sign.
struct Counterphase {
    double frequency = 0; // Hz
    bool square = false;

    bool operator==(const Counterphase&) const = default;
};

// Everything one stimulus job asks for: the model's inputs and how its files are written.
struct StimulusJob {
    SpiralParams params;
    std::optional<int> bits;           // 8 or 16; none: the format's usual values
    std::int32_t frames = 1;           // images, phase + f * phase_step each
    std::optional<double> phase_step;  // degrees from one frame to the next
    std::optional<std::string> output; // the file, or the frames' name pattern
    bool sidecar = true;               // the record FILE.json beside the output
    std::optional<double> wedge_step;  // degrees the wedge turns from one frame to the next
    std::optional<std::string> sf_map; // the local frequency map FILE.npy beside the output
    bool frames_given = false;         // frames was set, not left at its default
    CalibrationRequest calibration{};  // the display's luminance and dithering
    // The clock of a sequence (timing.hpp): frame f is shown at t = f / fps.
    std::optional<double> fps{};
    std::optional<double> duration{};           // seconds: duration * fps frames
    std::optional<double> drift{};              // Hz: the phase advances 360 drift / fps a frame
    std::optional<double> rotate{};             // degrees a second, counter-clockwise on screen
    std::optional<Counterphase> counterphase{}; // the contrast's temporal modulation
    std::optional<double> ramp{};               // seconds of raised-cosine contrast at each end
    // A batch's set of stimuli sharing one centre fade (stimulus_set.hpp).
    std::optional<std::string> set{};
    // The window weight FILE.npy beside the output (window_map.hpp).
    std::optional<std::string> mask{};

    bool operator==(const StimulusJob&) const = default;
};

// The form of a parameter's value, as text (command line, batch strings, record) and as Python
// takes it.
enum class ValueKind {
    Choice,  // one of `choices`
    Integer, // a decimal integer (int32)
    Real,    // a decimal number, read as the nearest double
    Size,    // W or WxH, integers
    Point,   // X,Y, numbers
    Ring,    // R or R,EDGE, numbers
    Switch,  // on|off (true|false too)
    Flag,    // no value on the command line; true|false in batches and records
    File,    // a file name
    Numbers, // numbers separated by commas ("ANGLE,WIDTH[,EDGE]")
    Text,    // a text of its own form ("F@E")
};

// Which call of a front end takes the parameter: the stimulus itself, its frame sequence, or the
// file it is written to.
enum class ParameterGroup { Stimulus, Sequence, File };

// The names front ends show for a value's form and a group: "choice", "integer", ... "text";
// "stimulus", "sequence", "file".
std::string_view value_kind_name(ValueKind kind);
std::string_view parameter_group_name(ParameterGroup group);

struct Parameter {
    std::string_view key;    // option without dashes, batch key, record key: "fade-centre"
    std::string_view python; // Python keyword argument: "fade_centre"
    ValueKind kind;
    ParameterGroup group;
    std::string_view value_name; // the value in help lines: "W[xH]"
    std::string_view fallback;   // the default as text ("" when unset means "not given")
    std::string_view unit;       // "pixels", "degrees", ... ("" when none)
    std::string_view help;       // one line, no default
    std::span<const std::string_view> choices; // for Choice

    // Sets the parameter from its text; throws Refused naming it.
    void (*set)(StimulusJob& stimulus, std::string_view text);
    // Back to "not given" (a batch's null).
    void (*clear)(StimulusJob& stimulus);
    // The value as the record and a batch line write it (JSON text: a number, a string, true or
    // false, or null for "not given"); nothing when the record leaves it out.
    std::optional<std::string> (*record)(const StimulusJob& stimulus);
};

// Every parameter, in the order of the help, the record and Python's keyword arguments.
std::span<const Parameter> stimulus_parameters();

// The entry of `key`, or nullptr.
const Parameter* find_parameter(std::string_view key);

// Sets `key` from its text; a key that is no parameter is refused as Unknown.
void set_parameter(StimulusJob& stimulus, std::string_view key, std::string_view text);

// Whether a front end whose values are numbers and arrays passes a text for the parameter to the
// table as it stands: a length or a frequency with its unit word ("8deg", "2cpd"), or a unit word
// on a count or an angle, which the table then refuses with its reason.
bool takes_text_as_given(const Parameter& parameter, std::string_view text);

// The help line's text: help, then the default in parentheses where there is one.
std::string help_line(const Parameter& parameter);

// Whether a flag's or switch's text means on: true/on/1/yes or false/off/0/no; refuses others.
bool switch_value(std::string_view key, std::string_view text);

// A batch line, or a record's "params": a JSON object of keys and values on top of `defaults`.
// Values are JSON numbers, strings (the command line's text), booleans (for flags and switches)
// or null (not given: the default). A line that sets k, phi or p replaces all three of the
// defaults, and one that sets the profile the defaults' duty; a key may appear once. Throws Refused
// (parameter "" for the line as a whole).
StimulusJob job_from_json(std::string_view text, const StimulusJob& defaults);

// The most frames one job draws.
inline constexpr std::int32_t max_frames = 100000;

// The most bytes one array of values drawn into memory may take (Python's and Octave's arrays):
// far more than any stimulus needs; refused before the memory is asked for.
inline constexpr std::uint64_t max_array_bytes = std::uint64_t{1} << 34;

} // namespace kestravel
