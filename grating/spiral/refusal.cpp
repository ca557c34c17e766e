/*
 * Turns a refusal held as data into text and throws it. The core builds a sentence with
 * placeholders and passes it to refuse, which throws a Refused carrying both the structured
 * refusal and a message. That message comes from word, which hands each placeholder to a naming
 * callback, here command_line_name.
 */
#include "grating/spiral/refusal.hpp"

#include "grating/spiral/parameters.hpp"

#include <charconv>
#include <utility>

namespace kestravel {

std::string word(const Refusal& refusal, const ParameterNaming& naming) {
    const std::string& s = refusal.sentence;
    std::string out;
    std::size_t at = 0;
    while (at < s.size()) {
        const std::size_t open = s.find('{', at);
        const std::size_t close = open == std::string::npos ? open : s.find('}', open);
        // An opening brace with no closing one ends the scan: the rest of the sentence is copied
        // unchanged, brace included.
        if (close == std::string::npos) {
            out.append(s, at);
            break;
        }
        out.append(s, at, open - at);
        const std::string_view inside = std::string_view(s).substr(open + 1, close - open - 1);
        // The first ':' or '=' decides the split, so "type=archimedes" gives key "type" and value
        // "archimedes"; with neither mark, the whole text is the key.
        const std::size_t mark = inside.find_first_of(":=");
        const std::string_view key = inside.substr(0, mark);
        std::string_view part;
        std::string_view value;
        if (mark != std::string_view::npos)
            (inside[mark] == ':' ? part : value) = inside.substr(mark + 1);
        out += naming(key, part, value);
        at = close + 1;
    }
    return out;
}

std::string command_line_name(std::string_view key, std::string_view part, std::string_view value) {
    std::string name = "--" + std::string(key);
    const Parameter* parameter = find_parameter(key);
    if (!part.empty()) name += " " + std::string(part);
    if (!value.empty() && !(parameter && parameter->kind == ValueKind::Flag && value == "true"))
        name += " " + std::string(value);
    return name;
}

// The base is initialised first, so word reads the refusal before it is moved into the member.
Refused::Refused(Refusal refusal)
    : Error(word(refusal, command_line_name)), refusal_(std::move(refusal)) {}

void refuse(std::string parameter, RefusalKind kind, std::string sentence,
            std::vector<std::string> values) {
    throw Refused(Refusal{std::move(parameter), kind, std::move(sentence), std::move(values)});
}

std::string placeholder(std::string_view key, const char* part) {
    return "{" + std::string(key) + (part ? ":" + std::string(part) : "") + "}";
}

std::string quoted(std::string_view text) {
    return "'" + std::string(text) + "'";
}

std::string shortest_text(double x) {
    char buffer[32];
    const auto end = std::to_chars(buffer, buffer + sizeof buffer, x).ptr;
    return std::string(buffer, end);
}

} // namespace kestravel
