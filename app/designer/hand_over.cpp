#include "app/designer/hand_over.hpp"

#include "grating/output/sidecar.hpp"
#include "grating/spiral/refusal.hpp" // shortest_text
#include "grating/spiral/units.hpp"

#include <charconv>
#include <nlohmann/json.hpp>

namespace kestravel::designer {
namespace {

// Each given field with its entry, in the table's order.
template <class Visit> void for_each_given(const FormTexts& texts, Visit visit) {
    const auto table = stimulus_parameters();
    for (std::size_t i = 0; i < table.size() && i < texts.size(); ++i)
        if (!texts[i].empty()) visit(table[i], texts[i]);
}

// A number of the form's text (which the core took) in its shortest form, which every language
// here reads back as the same double.
std::string number(std::string_view text) {
    if (text.starts_with('+')) text.remove_prefix(1);
    double value = 0;
    std::from_chars(text.data(), text.data() + text.size(), value);
    return shortest_text(value);
}

// The numbers of "a<sep>b<sep>c", each in its shortest form, joined by `join`.
std::string numbers(std::string_view text, std::string_view separators, std::string_view join) {
    std::string out;
    std::size_t start = 0;
    while (true) {
        const std::size_t end = text.find_first_of(separators, start);
        if (!out.empty()) out += join;
        out += number(text.substr(start, end - start));
        if (end == std::string_view::npos) return out;
        start = end + 1;
    }
}

bool all_digits(std::span<const std::string_view> choices) {
    for (const auto choice : choices)
        if (choice.empty() || choice.find_first_not_of("0123456789") != std::string_view::npos)
            return false;
    return !choices.empty();
}

std::string quoted_string(const std::string& text) {
    return nlohmann::json(text).dump(); // also a valid Python string
}

std::string octave_string(const std::string& text) {
    std::string out = "'";
    for (const char c : text)
        out += c == '\'' ? std::string("''") : std::string(1, c);
    return out + "'";
}

// A value as a language of numbers and arrays takes it: the table's text itself where the core
// takes it as given (a unit word) or for texts and files; else numbers, tuples and booleans.
struct Literals {
    std::string (*string)(const std::string&);
    std::string open, join, close; // a sequence of numbers
    std::string yes, no;
};

std::string literal(const Parameter& entry, const std::string& text, const Literals& with) {
    // A length or frequency with its unit word goes as the command line's text.
    if (split_unit(text).unit != Unit::None && takes_text_as_given(entry, text))
        return with.string(text);
    switch (entry.kind) {
    case ValueKind::Flag:
    case ValueKind::Switch:
        return switch_value(entry.key, text) ? with.yes : with.no;
    case ValueKind::Integer:
        return number(text);
    case ValueKind::Real:
        return number(text);
    case ValueKind::Choice:
        return all_digits(entry.choices) ? text : with.string(text);
    case ValueKind::Size:
    case ValueKind::Point:
    case ValueKind::Ring:
        if (text.find_first_of(",x") == std::string::npos) return number(text);
        return with.open + numbers(text, ",x", with.join) + with.close;
    case ValueKind::Numbers:
    case ValueKind::Text:
    case ValueKind::File:
        break;
    }
    return with.string(text);
}

const Literals python_literals{quoted_string, "(", ", ", ")", "True", "False"};
const Literals octave_literals{octave_string, "[", " ", "]", "true", "false"};

} // namespace

std::string shell_word(const std::string& text) {
    const bool plain = !text.empty() &&
                       text.find_first_not_of("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz"
                                              "0123456789_@%+=:,./-") == std::string::npos;
    if (plain) return text;
    std::string out = "'";
    for (const char c : text)
        out += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return out + "'";
}

std::string command_line(const FormTexts& texts) {
    std::string line = "kestravel-render spiral";
    for_each_given(texts, [&](const Parameter& entry, const std::string& text) {
        const std::string option = " --" + std::string(entry.key);
        if (entry.kind == ValueKind::Flag) {
            if (switch_value(entry.key, text)) line += option;
        } else {
            line += option + " " + shell_word(text);
        }
    });
    return line;
}

std::string batch_line(const FormTexts& texts) {
    nlohmann::ordered_json line = nlohmann::ordered_json::object();
    for_each_given(texts, [&](const Parameter& entry, const std::string& text) {
        if (entry.kind == ValueKind::Flag)
            line[std::string(entry.key)] = switch_value(entry.key, text);
        else
            line[std::string(entry.key)] = text;
    });
    return line.dump();
}

std::string python_call(const FormTexts& texts) {
    std::string arguments;
    for_each_given(texts, [&](const Parameter& entry, const std::string& text) {
        if (!arguments.empty()) arguments += ", ";
        // A flag without a keyword of its own ("no-sidecar") is the keyword it turns off.
        if (entry.python.empty() && entry.key.starts_with("no-"))
            arguments += std::string(entry.key.substr(3)) + "=" +
                         (switch_value(entry.key, text) ? "False" : "True");
        else
            arguments += std::string(entry.python) + "=" + literal(entry, text, python_literals);
    });
    return "import kestravel\nkestravel.write(" + arguments + ")";
}

std::string octave_call(const FormTexts& texts) {
    // kestravel_write takes the file first, then every other entry of the table as a pair.
    std::string pairs, file = octave_string("stimulus.png"), output = "stimulus.png";
    bool no_record = false;
    for_each_given(texts, [&](const Parameter& entry, const std::string& text) {
        if (entry.key == "output") {
            output = text;
            file = octave_string(text);
        } else if (entry.key == "no-sidecar") {
            no_record = switch_value(entry.key, text);
        } else {
            const std::string name(entry.python.empty() ? entry.key : entry.python);
            pairs += ", '" + name + "', " + literal(entry, text, octave_literals);
        }
    });
    std::string call = "kestravel_write(" + file + pairs + ");";
    // kestravel_write always writes the record; the form asks for none.
    if (no_record) call += "\ndelete(" + octave_string(sidecar_file_name(output)) + ");";
    return call;
}

} // namespace kestravel::designer
