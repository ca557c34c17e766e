/*
 * Turns a parameter's value name into a description of its editor, and converts between the
 * parameter's single text and the separate parts and unit choices shown for it. field_template
 * reads the name into parts with their separators, optional marks and units. compose joins the
 * entered parts into one text by that description, and decompose takes such a text apart again.
 * Both use the same layout for units, one index per part and then the trailing one, and in both
 * index 0 means that no unit word is written.
 */
#include "app/designer/field_template.hpp"

#include "grating/spiral/units.hpp"

namespace kestravel::designer {
namespace {

// Any other bracket gives None, which parts_of takes as a sign to look for optional parts instead.
UnitChoice unit_of_bracket(std::string_view word) {
    if (word == "deg") return UnitChoice::Length;
    if (word == "cpd") return UnitChoice::Frequency;
    return UnitChoice::None;
}

// A lower-case x separates, as in "WxH", so a word in a value name cannot contain one.
bool is_separator(char c) {
    return c == ',' || c == 'x' || c == '@' || c == ':';
}

// The parts of a value name such as "R[,E][deg]", "ANGLE,W[,E]", "F[cpd]@E[deg]" or
// "R,G,B:R,G,B": words between separators, "[<sep>WORD<sep>WORD...]" optional parts, one a word,
// "[deg]" or "[cpd]" a unit word after the part before it.
std::vector<FieldPart> parts_of(std::string_view name) {
    // Starts with one unnamed part, so parts.back() is valid from the first character and an empty
    // name still gives one part.
    std::vector<FieldPart> parts(1);
    std::size_t at = 0;
    while (at < name.size()) {
        const char c = name[at];
        if (c == '[') {
            // A bracket that is not closed runs to the end of the name. In "R[,E]" the bracket
            // opens at 1 and closes at 4, so the inside is the 4 - 1 - 1 = 2 characters ",E".
            const std::size_t end = name.find(']', at);
            const std::string_view inside =
                name.substr(at + 1, (end == std::string_view::npos ? name.size() : end) - at - 1);
            at = end == std::string_view::npos ? name.size() : end + 1;
            if (const UnitChoice unit = unit_of_bracket(inside); unit != UnitChoice::None) {
                parts.back().unit = unit;
            } else if (!inside.empty() && is_separator(inside.front())) {
                for (const char d : inside) {
                    if (is_separator(d))
                        parts.push_back({"", d, true});
                    else
                        parts.back().name += d;
                }
            }
            continue;
        }
        if (is_separator(c))
            parts.push_back({"", c, false});
        else
            parts.back().name += c;
        ++at;
    }
    return parts;
}

// The kind decides first; the number of parts matters just for the kinds not named here.
Editor editor_of(const Parameter& parameter, std::size_t parts) {
    switch (parameter.kind) {
    case ValueKind::Choice:
        return Editor::List;
    case ValueKind::Integer:
        return Editor::Whole;
    case ValueKind::Switch:
    case ValueKind::Flag:
        return Editor::Check;
    default:
        return parts > 1 ? Editor::Parts : Editor::Line;
    }
}

// The index must match the order of the words in unit_words: pixel units at 0, degree units at 1.
int unit_index(Unit unit) {
    return unit == Unit::Degrees || unit == Unit::CyclesPerDegree ? 1 : 0;
}

// Takes a trailing unit word off `text`, giving the index of the word chosen.
int take_unit(std::string& text) {
    const UnitText split = split_unit(text);
    if (split.unit == Unit::None) return 0;
    const int index = unit_index(split.unit);
    // The numbers are copied into a new string before text is replaced, in case they are a view
    // into text itself.
    text = std::string(split.numbers);
    return index;
}

} // namespace

FieldTemplate field_template(const Parameter& parameter) {
    FieldTemplate field;
    // Choices, files, switches and flags keep their value name whole, so a comma or bracket in it
    // is not read as structure.
    const bool numbers = parameter.kind != ValueKind::Choice && parameter.kind != ValueKind::File &&
                         parameter.kind != ValueKind::Switch && parameter.kind != ValueKind::Flag;
    field.parts = numbers ? parts_of(parameter.value_name)
                          : std::vector<FieldPart>{{std::string(parameter.value_name)}};
    // A unit word after the last part applies to every number before it.
    field.trailing = field.parts.back().unit;
    // Moved, not copied; otherwise compose would write the unit twice. "R[,E][deg]" ends with the
    // unit as trailing, while in "F[cpd]@E[deg]" F keeps its own and the last one becomes
    // trailing.
    field.parts.back().unit = UnitChoice::None;
    field.editor = editor_of(parameter, field.parts.size());
    return field;
}

std::vector<std::string_view> unit_words(UnitChoice unit) {
    switch (unit) {
    case UnitChoice::Length:
        return {unit_word(Unit::Pixels), unit_word(Unit::Degrees)};
    case UnitChoice::Frequency:
        return {unit_word(Unit::CyclesPerPixel), unit_word(Unit::CyclesPerDegree)};
    case UnitChoice::None:
        break;
    }
    return {};
}

// Writes up to the last part that is filled or required. For "R[,E]", the parts "2" and "" give
// "2", while "" and "5" give ",5": the separator stays so that the 5 is still read as the second
// part.
std::string compose(const FieldTemplate& field, const std::vector<std::string>& parts,
                    const std::vector<int>& units) {
    // units: one per part, then the trailing one.
    std::size_t last = 0;
    bool any = false;
    for (std::size_t i = 0; i < field.parts.size(); ++i) {
        if (i < parts.size() && !parts[i].empty()) {
            last = i;
            any = true;
        }
        if (!field.parts[i].optional) last = std::max(last, i);
    }
    // With nothing entered the text is empty, without the separators or a unit word.
    if (!any) return "";
    const auto word = [&](UnitChoice unit, std::size_t index) -> std::string {
        const auto words = unit_words(unit);
        // A missing index counts as 0, and 0 writes no word, so pixel units are left implied.
        const int chosen = index < units.size() ? units[index] : 0;
        return chosen > 0 && chosen < static_cast<int>(words.size())
                   ? std::string(words[static_cast<std::size_t>(chosen)])
                   : "";
    };
    std::string text;
    for (std::size_t i = 0; i <= last; ++i) {
        if (i > 0) text += field.parts[i].separator;
        if (i < parts.size()) text += parts[i];
        text += word(field.parts[i].unit, i);
    }
    return text + word(field.trailing, field.parts.size());
}

// The trailing unit comes off first, or it would stay attached to the last part. For "R[,E][deg]",
// "2,5" followed by the degree word gives the parts "2" and "5" and the units 0, 0, 1.
SplitValue decompose(const FieldTemplate& field, std::string_view text) {
    SplitValue value{std::vector<std::string>(field.parts.size()),
                     std::vector<int>(field.parts.size() + 1, 0)};
    std::string rest(text);
    if (field.trailing != UnitChoice::None) value.units.back() = take_unit(rest);
    for (std::size_t i = 0; i < field.parts.size(); ++i) {
        const bool last = i + 1 == field.parts.size();
        // Each part ends at the separator of the next one, and the last takes all that remains:
        // "1,2,3" over two comma parts gives "1" and "2,3", so surplus input is kept.
        const std::size_t end = last ? std::string::npos : rest.find(field.parts[i + 1].separator);
        std::string part = rest.substr(0, end);
        if (field.parts[i].unit != UnitChoice::None) value.units[i] = take_unit(part);
        value.parts[i] = part;
        // Without the next separator, the parts that follow keep their empty text and unit 0.
        if (end == std::string::npos) break;
        rest = rest.substr(end + 1);
    }
    return value;
}

} // namespace kestravel::designer
