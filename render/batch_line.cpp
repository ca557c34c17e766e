/*
 * Turns the text of one batch line into a Job, or into a message that names the line.
 * parse_batch_line starts from a copy of the defaults and hands each key of the parsed object to
 * apply, which overwrites the matching field. A value that does not fit makes a helper throw
 * BadLine with a reason that lacks the line number; parse_batch_line catches it and puts the
 * number in front.
 */
#include "render/batch_line.hpp"

#include <nlohmann/json.hpp>
#include <optional>
#include <span>

namespace kestravel::render {
namespace {

using nlohmann::json;

// Thrown inside this file only: the reason a line gives no job.
struct BadLine {
    std::string reason;
};

std::string in_quotes(std::string_view key) {
    return "\"" + std::string(key) + "\"";
}

std::string choices(std::span<const std::string_view> names) {
    std::string text;
    for (const std::string_view name : names) {
        if (!text.empty()) text += ", ";
        text += name;
    }
    return text;
}

// An integer comes back through dump, so 12 gives "12". 1.0 and 1e3 are refused, as is an integer
// too large for 64 bits, which the JSON library stores as floating point.
std::string field_text(const std::string& key, const json& value) {
    if (value.is_string()) return value.get<std::string>();
    // A number typed without quotes is what the user meant as the field's text.
    if (value.is_number_integer()) return value.dump();
    throw BadLine{in_quotes(key) + " must be a string or an integer"};
}

template <typename Lookup>
auto named(const std::string& key, const json& value, Lookup lookup,
           std::span<const std::string_view> names) {
    // A value that is not a string ends like an unknown name, with the list of valid names.
    const auto found = value.is_string() ? lookup(value.get<std::string>()) : std::nullopt;
    if (!found) throw BadLine{in_quotes(key) + " must be one of " + choices(names)};
    return *found;
}

std::optional<std::string> output_path(const json& value) {
    // Null clears an output file set by the defaults; leaving the key out keeps it.
    if (value.is_null()) return std::nullopt;
    if (!value.is_string() || value.get<std::string>().empty())
        throw BadLine{"\"output\" must be a file name or null"};
    return value.get<std::string>();
}

void apply(Job& job, const std::string& key, const json& value) {
    if (key == "draw")
        job.draw = named(key, value, draw_kind_named, draw_kind_names);
    else if (key == "type")
        job.fields.type = named(key, value, spiral_type_named, spiral_type_names);
    else if (key == "n")
        job.fields.n = field_text(key, value);
    else if (key == "a")
        job.fields.a = field_text(key, value);
    else if (key == "k")
        job.fields.k = field_text(key, value);
    else if (key == "phi")
        job.fields.phi = field_text(key, value);
    else if (key == "p")
        job.fields.p = field_text(key, value);
    else if (key == "output")
        job.output = output_path(value);
    // A misspelt key would otherwise silently draw the defaults.
    else
        throw BadLine{in_quotes(key) + " is not a known key"};
}

} // namespace

std::variant<Job, std::string> parse_batch_line(std::string_view text, std::size_t line_number,
                                                const Job& defaults) {
    const std::string where = "line " + std::to_string(line_number) + ": ";
    json object;
    try {
        object = json::parse(text);
    } catch (const json::parse_error& e) {
        return where + "not valid JSON at column " + std::to_string(e.byte);
    }
    if (!object.is_object()) return where + "not a JSON object";

    Job job = defaults;
    try {
        // The library holds keys sorted, so of several bad keys the first in that order is
        // reported, not the first in the line.
        for (const auto& [key, value] : object.items())
            apply(job, key, value);
    } catch (const BadLine& bad) {
        return where + bad.reason;
    }
    return job;
}

} // namespace kestravel::render
