/*
 * Turns the core's refusals into MexErrors worded for name-value pairs. For a refusal, refused()
 * joins the identifier of its kind to the text from word(), which is given octave_naming to spell
 * the placeholders; octave_naming in turn gets its names from pair_name(). The bad_ functions take
 * a finished message instead and only put the function's name before it. The errors are returned,
 * so it is the caller that throws them.
 */
#include "mex_wording.hpp"

#include <cctype>

namespace kestravel::mex {

std::string pair_name(const Parameter& parameter) {
    return std::string(parameter.python.empty() ? parameter.key : parameter.python);
}

std::string pair_name(std::string_view key) {
    // A key the table does not hold is named by itself, so wording a refusal still works for an
    // unknown parameter.
    const Parameter* parameter = find_parameter(key);
    return parameter ? pair_name(*parameter) : std::string(key);
}

std::string octave_naming(std::string_view key, std::string_view part, std::string_view value) {
    const Parameter* parameter = find_parameter(key);
    std::string name = "'" + pair_name(key) + "'";
    if (!part.empty()) {
        // The parts of a value ("R", "EDGE") as words: 'aperture' radius, 'aperture' edge.
        std::string word = part == "R" ? "radius" : std::string(part);
        // tolower is undefined for negative values other than EOF, and a plain char may be
        // negative, hence the cast.
        for (char& c : word)
            c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
        // A part ends the wording here: a value given along with it is not shown.
        return name + " " + word;
    }
    if (value.empty()) return name;
    // The pair as it is typed: 'clip', true; 'type', 'archimedes'; 'n', 0.
    if (parameter && (parameter->kind == ValueKind::Flag || parameter->kind == ValueKind::Switch))
        return name + ", " + (value == "true" ? "true" : "false");
    // Numbers stay unquoted; other text, including the value of an unknown key, falls through to
    // the quotes.
    if (parameter && (parameter->kind == ValueKind::Integer || parameter->kind == ValueKind::Real))
        return name + ", " + std::string(value);
    return name + ", '" + std::string(value) + "'";
}

std::string identifier_of(RefusalKind kind) {
    switch (kind) {
    case RefusalKind::Malformed:
    case RefusalKind::OutOfRange:
        return "kestravel:badValue";
    case RefusalKind::Conflict:
        return "kestravel:conflict";
    case RefusalKind::Missing:
        return "kestravel:missingParameter";
    case RefusalKind::Unknown:
        return "kestravel:unknownParameter";
    case RefusalKind::Unreachable:
        return "kestravel:unreachable";
    default:
        return "kestravel:refused";
    }
}

MexError refused(std::string_view function, const Refusal& refusal) {
    return MexError(identifier_of(refusal.kind),
                    std::string(function) + ": " + word(refusal, octave_naming));
}

MexError bad_type(std::string_view function, const std::string& message) {
    return MexError("kestravel:badType", std::string(function) + ": " + message);
}

MexError bad_value(std::string_view function, const std::string& message) {
    return MexError("kestravel:badValue", std::string(function) + ": " + message);
}

MexError bad_call(std::string_view function, const std::string& message) {
    return MexError("kestravel:badCall", std::string(function) + ": " + message);
}

} // namespace kestravel::mex
