#pragma once
// How the designer lays out one entry of the stimulus parameter table: the widget its value
// kind asks for, the parts of a value of several numbers, and where a unit word may follow. All
// of it is read from the entry (its kind, value name and unit), so a new entry needs no change
// here.

#include "grating/spiral/parameters.hpp"

#include <string>
#include <string_view>
#include <vector>

namespace kestravel::designer {

enum class Editor {
    Line,  // one text field (a real number, a file name, a text of its own form)
    Whole, // a spin box
    Check, // a check box (switches and flags)
    List,  // a list of the entry's choices
    Parts, // two or three text fields
};

// The two words a unit selector offers: the first is the table's own unit, written as nothing.
enum class UnitChoice { None, Length, Frequency };

struct FieldPart {
    std::string name;   // "R", "EDGE": the value name's word for it
    char separator = 0; // what goes before it in the text (0 for the first part)
    bool optional = false;
    UnitChoice unit = UnitChoice::None; // a unit word written right after this part
};

struct FieldTemplate {
    Editor editor = Editor::Line;
    std::vector<FieldPart> parts;           // at least one
    UnitChoice trailing = UnitChoice::None; // a unit word at the end, for every number
};

// The template of an entry.
FieldTemplate field_template(const Parameter& parameter);

// The words of a unit choice ("px", "deg"); empty for None.
std::vector<std::string_view> unit_words(UnitChoice unit);

// The texts of the parts and the chosen unit words (index into unit_words; 0 writes nothing)
// made the table's text: "" when every part is empty (not given).
std::string compose(const FieldTemplate& field, const std::vector<std::string>& parts,
                    const std::vector<int>& units);

// A value's text split back into the parts and unit choices (a record's value when a record is
// opened). Texts that do not fit the template keep the whole text in the first part.
struct SplitValue {
    std::vector<std::string> parts;
    std::vector<int> units;
};
SplitValue decompose(const FieldTemplate& field, std::string_view text);

} // namespace kestravel::designer
