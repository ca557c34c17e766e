#include "grating/spiral/parameters.hpp"

#include "grating/output/sidecar.hpp" // json_number, json_string

#include <algorithm>
#include <array>
#include <charconv>
#include <cmath>
#include <nlohmann/json.hpp>
#include <set>
#include <system_error>

namespace kestravel {
namespace {

std::string quoted(std::string_view text) {
    return "'" + std::string(text) + "'";
}

[[noreturn]] void malformed(std::string_view key, std::string sentence, std::string_view text) {
    refuse(std::string(key), RefusalKind::Malformed, std::move(sentence), {std::string(text)});
}

// A double from its decimal text: the whole text, finite, within range.
double real_value(std::string_view key, std::string_view text) {
    std::string_view digits = text;
    if (digits.starts_with('+')) digits.remove_prefix(1);
    double value = 0;
    const auto [end, error] = std::from_chars(digits.data(), digits.data() + digits.size(), value);
    const std::string name = "{" + std::string(key) + "}";
    if (error == std::errc::result_out_of_range)
        refuse(std::string(key), RefusalKind::OutOfRange,
               name + " " + quoted(text) + " is beyond the range of a double", {std::string(text)});
    if (error != std::errc() || end != digits.data() + digits.size() || digits.empty() ||
        digits.starts_with('-') != text.starts_with('-') || !std::isfinite(value))
        malformed(key, name + " must be a number, not " + quoted(text), text);
    return value;
}

std::int32_t integer_value(std::string_view key, std::string_view text) {
    std::string_view digits = text;
    if (digits.starts_with('+')) digits.remove_prefix(1);
    std::int32_t value = 0;
    const auto [end, error] = std::from_chars(digits.data(), digits.data() + digits.size(), value);
    const std::string name = "{" + std::string(key) + "}";
    if (error == std::errc::result_out_of_range)
        refuse(std::string(key), RefusalKind::OutOfRange,
               name + " " + quoted(text) + " is out of range", {std::string(text)});
    if (error != std::errc() || end != digits.data() + digits.size() || digits.empty() ||
        digits.starts_with('-') != text.starts_with('-'))
        malformed(key, name + " must be an integer, not " + quoted(text), text);
    return value;
}

// "X<sep>Y", or X alone.
std::pair<std::string_view, std::optional<std::string_view>> split(std::string_view text,
                                                                   char sep) {
    const auto at = text.find(sep);
    if (at == std::string_view::npos) return {text, std::nullopt};
    return {text.substr(0, at), text.substr(at + 1)};
}

Ring ring_value(std::string_view key, std::string_view text) {
    const auto [radius, edge] = split(text, ',');
    Ring ring;
    ring.radius = real_value(key, radius);
    if (edge) ring.edge = real_value(key, *edge);
    return ring;
}

std::string text_of(std::int64_t value) {
    return std::to_string(value);
}

std::string optional_number(const std::optional<double>& value) {
    return value ? json_number(*value) : "null";
}

std::string ring_record(const std::optional<Ring>& ring) {
    if (!ring) return "null";
    return json_string(json_number(ring->radius) + "," + json_number(ring->edge));
}

constexpr std::string_view types[] = {"log", "archimedes"};
constexpr std::string_view switch_words[] = {"on", "off"};
constexpr std::string_view bit_counts[] = {"8", "16"};

using P = Parameter;
using K = ValueKind;
using G = ParameterGroup;

// The order of the help, the record and Python's keyword arguments (whose positional order
// callers may rely on: new entries go at the end of their group).
const std::array<Parameter, 24> table = {{
    {"size",
     "size",
     K::Size,
     G::Stimulus,
     "W[xH]",
     "1024",
     "pixels",
     "image size; W alone is W x W, 1 to 65535 each",
     {},
     [](StimulusJob& s, std::string_view text) {
         const auto [w, h] = split(text, 'x');
         const auto side = [&](std::string_view part) {
             if (part.empty() || part.find_first_not_of("0123456789") != std::string_view::npos)
                 malformed("size", "{size} must be W or WxH, not " + quoted(text), text);
             return integer_value("size", part);
         };
         s.params.width = side(w);
         s.params.height = h ? side(*h) : s.params.width;
     },
     [](StimulusJob& s) { s.params.width = s.params.height = 1024; },
     [](const StimulusJob& s) -> std::optional<std::string> {
         return json_string(text_of(s.params.width) + "x" + text_of(s.params.height));
     }},
    {"type", "type", K::Choice, G::Stimulus, "log|archimedes", "log", "",
     "spiral type: logarithmic or Archimedean", types,
     [](StimulusJob& s, std::string_view text) {
         if (text == "log")
             s.params.type = SpiralType::Bernoulli;
         else if (text == "archimedes")
             s.params.type = SpiralType::Archimedes;
         else
             malformed("type", "{type} must be log or archimedes, not " + quoted(text), text);
     },
     [](StimulusJob& s) { s.params.type = SpiralType::Bernoulli; },
     [](const StimulusJob& s) -> std::optional<std::string> {
         return json_string(s.params.type == SpiralType::Archimedes ? "archimedes" : "log");
     }},
    {"n",
     "n",
     K::Integer,
     G::Stimulus,
     "N",
     "3",
     "",
     "number of arms; negative turns the other way, 0 gives rings",
     {},
     [](StimulusJob& s, std::string_view text) { s.params.n = integer_value("n", text); },
     [](StimulusJob& s) { s.params.n = 3; },
     [](const StimulusJob& s) -> std::optional<std::string> { return text_of(s.params.n); }},
    {"a",
     "a",
     K::Real,
     G::Stimulus,
     "PIXELS",
     "10",
     "pixels",
     "radial scale",
     {},
     [](StimulusJob& s, std::string_view text) { s.params.a = real_value("a", text); },
     [](StimulusJob& s) { s.params.a = 10.0; },
     [](const StimulusJob& s) -> std::optional<std::string> { return json_number(s.params.a); }},
    {"k",
     "k",
     K::Real,
     G::Stimulus,
     "K",
     "",
     "",
     "growth constant of the logarithmic type (none of k, phi, p: 0.1)",
     {},
     [](StimulusJob& s, std::string_view text) { s.params.k = real_value("k", text); },
     [](StimulusJob& s) { s.params.k.reset(); },
     [](const StimulusJob& s) -> std::optional<std::string> {
         return optional_number(s.params.k);
     }},
    {"phi",
     "phi",
     K::Real,
     G::Stimulus,
     "DEG",
     "",
     "degrees",
     "pitch angle, instead of k (0: radial bars, 90: rings)",
     {},
     [](StimulusJob& s, std::string_view text) { s.params.phi = real_value("phi", text); },
     [](StimulusJob& s) { s.params.phi.reset(); },
     [](const StimulusJob& s) -> std::optional<std::string> {
         return optional_number(s.params.phi);
     }},
    {"p",
     "p",
     K::Real,
     G::Stimulus,
     "PERCENT",
     "",
     "percent",
     "ring ratio, instead of k",
     {},
     [](StimulusJob& s, std::string_view text) { s.params.p = real_value("p", text); },
     [](StimulusJob& s) { s.params.p.reset(); },
     [](const StimulusJob& s) -> std::optional<std::string> {
         return optional_number(s.params.p);
     }},
    {"phase",
     "phase",
     K::Real,
     G::Stimulus,
     "DEG",
     "0",
     "degrees",
     "phase",
     {},
     [](StimulusJob& s, std::string_view text) { s.params.phase = real_value("phase", text); },
     [](StimulusJob& s) { s.params.phase = 0; },
     [](const StimulusJob& s) -> std::optional<std::string> {
         return json_number(s.params.phase);
     }},
    {"mean",
     "mean",
     K::Real,
     G::Stimulus,
     "M",
     "0.5",
     "",
     "mean luminance m",
     {},
     [](StimulusJob& s, std::string_view text) { s.params.mean = real_value("mean", text); },
     [](StimulusJob& s) { s.params.mean = 0.5; },
     [](const StimulusJob& s) -> std::optional<std::string> { return json_number(s.params.mean); }},
    {"contrast",
     "contrast",
     K::Real,
     G::Stimulus,
     "C",
     "1",
     "",
     "Michelson contrast c",
     {},
     [](StimulusJob& s, std::string_view text) {
         s.params.contrast = real_value("contrast", text);
     },
     [](StimulusJob& s) { s.params.contrast = 1; },
     [](const StimulusJob& s) -> std::optional<std::string> {
         return json_number(s.params.contrast);
     }},
    {"background",
     "background",
     K::Real,
     G::Stimulus,
     "B",
     "",
     "",
     "value outside the windows (default: the mean)",
     {},
     [](StimulusJob& s, std::string_view text) {
         s.params.background = real_value("background", text);
     },
     [](StimulusJob& s) { s.params.background.reset(); },
     [](const StimulusJob& s) -> std::optional<std::string> {
         return optional_number(s.params.background);
     }},
    {"clip",
     "clip",
     K::Flag,
     G::Stimulus,
     "",
     "false",
     "",
     "clip values to [0, 1] instead of refusing m and c outside",
     {},
     [](StimulusJob& s, std::string_view text) { s.params.clip = switch_value("clip", text); },
     [](StimulusJob& s) { s.params.clip = false; },
     [](const StimulusJob& s) -> std::optional<std::string> {
         return s.params.clip ? "true" : "false";
     }},
    {"aperture",
     "aperture",
     K::Ring,
     G::Stimulus,
     "R[,EDGE]",
     "",
     "pixels",
     "outer radius where the aperture reaches 0, and its edge width (EDGE 3)",
     {},
     [](StimulusJob& s, std::string_view text) {
         s.params.aperture = ring_value("aperture", text);
     },
     [](StimulusJob& s) { s.params.aperture.reset(); },
     [](const StimulusJob& s) -> std::optional<std::string> {
         return ring_record(s.params.aperture);
     }},
    {"inner",
     "inner",
     K::Ring,
     G::Stimulus,
     "R[,EDGE]",
     "",
     "pixels",
     "inner radius of an annulus, and its edge width (EDGE 3)",
     {},
     [](StimulusJob& s, std::string_view text) { s.params.inner = ring_value("inner", text); },
     [](StimulusJob& s) { s.params.inner.reset(); },
     [](const StimulusJob& s) -> std::optional<std::string> {
         return ring_record(s.params.inner);
     }},
    {"fade-centre", "fade_centre", K::Switch, G::Stimulus, "on|off", "on", "",
     "fade out where the arms alias near the centre", switch_words,
     [](StimulusJob& s, std::string_view text) {
         s.params.fade_centre = switch_value("fade-centre", text);
     },
     [](StimulusJob& s) { s.params.fade_centre = true; },
     [](const StimulusJob& s) -> std::optional<std::string> {
         return s.params.fade_centre ? "true" : "false";
     }},
    {"fade-edge",
     "fade_edge",
     K::Real,
     G::Stimulus,
     "PIXELS",
     "3",
     "pixels",
     "width of the centre fade's edge",
     {},
     [](StimulusJob& s, std::string_view text) {
         s.params.fade_edge = real_value("fade-edge", text);
     },
     [](StimulusJob& s) { s.params.fade_edge = 3.0; },
     [](const StimulusJob& s) -> std::optional<std::string> {
         return json_number(s.params.fade_edge);
     }},
    {"max-frequency",
     "max_frequency",
     K::Real,
     G::Stimulus,
     "F",
     "0.475",
     "cycles per pixel",
     "highest local frequency drawn",
     {},
     [](StimulusJob& s, std::string_view text) {
         const double value = real_value("max-frequency", text);
         // Above half a cycle per pixel the samples alias: the fade would keep what cannot be
         // drawn. (A record of an older version is replayed as it was drawn: see replay.cpp.)
         if (value > 0.5)
             refuse("max-frequency", RefusalKind::OutOfRange,
                    "{max-frequency} must be at most 0.5 cycles per pixel: higher frequencies "
                    "alias",
                    {std::string(text)});
         s.params.max_frequency = value;
     },
     [](StimulusJob& s) { s.params.max_frequency = 0.475; },
     [](const StimulusJob& s) -> std::optional<std::string> {
         return json_number(s.params.max_frequency);
     }},
    {"supersample",
     "supersample",
     K::Integer,
     G::Stimulus,
     "S",
     "4",
     "",
     "S x S samples per pixel, 1 to 16",
     {},
     [](StimulusJob& s, std::string_view text) {
         s.params.supersample = integer_value("supersample", text);
     },
     [](StimulusJob& s) { s.params.supersample = 4; },
     [](const StimulusJob& s) -> std::optional<std::string> {
         return text_of(s.params.supersample);
     }},
    {"center",
     "center",
     K::Point,
     G::Stimulus,
     "X,Y",
     "",
     "pixels",
     "centre, from the top left (default floor(W/2),floor(H/2))",
     {},
     [](StimulusJob& s, std::string_view text) {
         const auto [x, y] = split(text, ',');
         if (!y) malformed("center", "{center} must be X,Y, not " + quoted(text), text);
         s.params.centre_x = real_value("center", x);
         s.params.centre_y = real_value("center", *y);
     },
     [](StimulusJob& s) {
         s.params.centre_x.reset();
         s.params.centre_y.reset();
     },
     [](const StimulusJob& s) -> std::optional<std::string> {
         if (!s.params.centre_x || !s.params.centre_y) return "null";
         return json_string(json_number(*s.params.centre_x) + "," +
                            json_number(*s.params.centre_y));
     }},
    {"frames",
     "count",
     K::Integer,
     G::Sequence,
     "N",
     "1",
     "",
     "number of frames",
     {},
     [](StimulusJob& s, std::string_view text) {
         s.frames = integer_value("frames", text);
         s.frames_given = true;
     },
     [](StimulusJob& s) {
         s.frames = 1;
         s.frames_given = false;
     },
     [](const StimulusJob& s) -> std::optional<std::string> { return text_of(s.frames); }},
    {"phase-step",
     "phase_step",
     K::Real,
     G::Sequence,
     "DEG",
     "",
     "degrees",
     "phase added from one frame to the next",
     {},
     [](StimulusJob& s, std::string_view text) { s.phase_step = real_value("phase-step", text); },
     [](StimulusJob& s) { s.phase_step.reset(); },
     [](const StimulusJob& s) -> std::optional<std::string> {
         return optional_number(s.phase_step);
     }},
    {"bits", "bits", K::Choice, G::File, "8|16", "", "",
     "bits per value for .png and .pgm (default 8)", bit_counts,
     [](StimulusJob& s, std::string_view text) {
         const std::int32_t bits = integer_value("bits", text);
         if (bits != 8 && bits != 16)
             refuse("bits", RefusalKind::OutOfRange, "{bits} must be 8 or 16, not " + quoted(text),
                    {std::string(text)});
         s.bits = bits;
     },
     [](StimulusJob& s) { s.bits.reset(); },
     [](const StimulusJob& s) -> std::optional<std::string> {
         return s.bits ? text_of(*s.bits) : "null";
     }},
    {"output",
     "path",
     K::File,
     G::File,
     "FILE",
     "",
     "",
     "the file; its extension gives the format",
     {},
     [](StimulusJob& s, std::string_view text) {
         if (text.empty())
             refuse("output", RefusalKind::Malformed, "{output}: the file name is empty", {""});
         s.output = std::string(text);
     },
     [](StimulusJob& s) { s.output.reset(); },
     [](const StimulusJob& s) -> std::optional<std::string> {
         return s.output ? json_string(*s.output) : "null";
     }},
    {"no-sidecar",
     "",
     K::Flag,
     G::File,
     "",
     "false",
     "",
     "write no record FILE.json beside the output",
     {},
     [](StimulusJob& s, std::string_view text) { s.sidecar = !switch_value("no-sidecar", text); },
     [](StimulusJob& s) { s.sidecar = true; },
     [](const StimulusJob&) -> std::optional<std::string> { return std::nullopt; }},
}};

} // namespace

std::span<const Parameter> stimulus_parameters() {
    return table;
}

const Parameter* find_parameter(std::string_view key) {
    const auto it = std::find_if(table.begin(), table.end(),
                                 [key](const Parameter& p) { return p.key == key; });
    return it == table.end() ? nullptr : &*it;
}

void set_parameter(StimulusJob& stimulus, std::string_view key, std::string_view text) {
    const Parameter* parameter = find_parameter(key);
    if (parameter == nullptr)
        refuse(std::string(key), RefusalKind::Unknown,
               "{" + std::string(key) + "} is not a spiral option", {std::string(key)});
    parameter->set(stimulus, text);
}

std::string help_line(const Parameter& parameter) {
    std::string line(parameter.help);
    if (parameter.kind == ValueKind::Flag || parameter.fallback.empty()) return line;
    line += " (default ";
    line += parameter.fallback;
    if (parameter.unit == "pixels" || parameter.unit == "degrees") {
        line += " ";
        line += parameter.unit;
    }
    return line + ")";
}

bool switch_value(std::string_view key, std::string_view text) {
    for (const std::string_view yes : {"true", "on", "1", "yes"})
        if (text == yes) return true;
    for (const std::string_view no : {"false", "off", "0", "no"})
        if (text == no) return false;
    const Parameter* parameter = find_parameter(key);
    const bool on_off = parameter && parameter->kind == ValueKind::Switch;
    malformed(key,
              "{" + std::string(key) + "} must be " + (on_off ? "on or off" : "true or false") +
                  ", not " + quoted(text),
              text);
}

StimulusJob job_from_json(std::string_view text, const StimulusJob& defaults) {
    using nlohmann::json;
    std::set<std::string> keys;
    std::optional<std::string> repeated;
    const json::parser_callback_t note_keys = [&](int depth, json::parse_event_t event,
                                                  json& parsed) {
        if (event == json::parse_event_t::key && depth == 1 && parsed.is_string() &&
            !keys.insert(parsed.get<std::string>()).second && !repeated)
            repeated = parsed.get<std::string>();
        return true;
    };
    json object;
    try {
        object = json::parse(text, note_keys);
    } catch (const json::parse_error& e) {
        refuse("", RefusalKind::Malformed, "not valid JSON at column " + std::to_string(e.byte));
    } catch (const json::out_of_range&) {
        refuse("", RefusalKind::Malformed, "a number is out of range");
    } catch (const std::exception& e) {
        refuse("", RefusalKind::Malformed, e.what());
    }
    if (!object.is_object()) refuse("", RefusalKind::Malformed, "not a JSON object");
    if (repeated)
        refuse(*repeated, RefusalKind::Conflict, "{" + *repeated + "} is given twice", {*repeated});

    StimulusJob stimulus = defaults;
    // A line's own tightness replaces the defaults'.
    if (object.contains("k") || object.contains("phi") || object.contains("p")) {
        stimulus.params.k.reset();
        stimulus.params.phi.reset();
        stimulus.params.p.reset();
    }
    for (const auto& [key, value] : object.items()) {
        const Parameter* parameter = find_parameter(key);
        if (parameter == nullptr)
            refuse(key, RefusalKind::Unknown, "{" + key + "} is not a known key", {key});
        if (value.is_null()) {
            parameter->clear(stimulus);
        } else if (value.is_string()) {
            parameter->set(stimulus, value.get<std::string>());
        } else if (value.is_boolean()) {
            parameter->set(stimulus, value.get<bool>() ? "true" : "false");
        } else if (value.is_number()) {
            parameter->set(stimulus,
                           value.dump()); // integers as they are, reals as the shortest text
        } else {
            refuse(key, RefusalKind::Malformed,
                   "{" + key + "} must be a number, a string, a boolean or null");
        }
    }
    return stimulus;
}

double frame_phase(const StimulusJob& stimulus, std::int32_t frame) {
    const double phase = stimulus.params.phase;
    return frame == 0 ? phase : phase + frame * stimulus.phase_step.value_or(0);
}

} // namespace kestravel
