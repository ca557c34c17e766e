// The field templates read from the table: the editor each value kind gets, the parts of values of
// several numbers, the unit words, and a value's text split into the fields and put back.

#include "app/designer/field_template.hpp"

#include <gtest/gtest.h>

namespace kestravel::designer {
namespace {

// Throws on an unknown key, so a misspelt one fails the test by name instead of dereferencing
// null.
const Parameter& entry(std::string_view key) {
    const Parameter* parameter = find_parameter(key);
    if (!parameter) throw std::runtime_error("no entry " + std::string(key));
    return *parameter;
}

TEST(FieldTemplate, EditorsAndPartsFromTheTable) {
    const struct {
        const char* key;
        Editor editor;
        std::vector<std::string> parts;
        // The unit choice that follows the whole value, as deg does in 10x8deg; a part's own unit
        // is FieldPart::unit, checked for sf below.
        UnitChoice trailing;
    } cases[] = {
        {"size", Editor::Parts, {"W", "H"}, UnitChoice::Length},
        {"type", Editor::List, {"log|archimedes"}, UnitChoice::None},
        {"n", Editor::Whole, {"N"}, UnitChoice::None},
        {"a", Editor::Line, {"A"}, UnitChoice::Length},
        {"phi", Editor::Line, {"DEG"}, UnitChoice::None},
        {"clip", Editor::Check, {""}, UnitChoice::None},
        {"fade-centre", Editor::Check, {"on|off"}, UnitChoice::None},
        {"aperture", Editor::Parts, {"R", "E"}, UnitChoice::Length},
        {"max-frequency", Editor::Line, {"F"}, UnitChoice::Frequency},
        {"center", Editor::Parts, {"X", "Y"}, UnitChoice::Length},
        {"display", Editor::Parts, {"CM", "PX", "DIST"}, UnitChoice::None},
        {"sf", Editor::Parts, {"F", "E"}, UnitChoice::Length},
        {"wedge", Editor::Parts, {"ANGLE", "W", "E"}, UnitChoice::None},
        {"bits", Editor::List, {"8|16"}, UnitChoice::None},
        {"output", Editor::Line, {"FILE"}, UnitChoice::None},
        // ':' parts two colours; a bracketed list is one optional part a number.
        {"colours", Editor::Parts, {"R", "G", "B", "R", "G", "B"}, UnitChoice::None},
        {"gamma", Editor::Parts, {"G", "LMIN", "LMAX"}, UnitChoice::None},
        {"dither", Editor::Parts, {"KIND", "SEED"}, UnitChoice::None},
        {"counterphase", Editor::Parts, {"HZ", "W"}, UnitChoice::None},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.key);
        const FieldTemplate field = field_template(entry(c.key));
        EXPECT_EQ(field.editor, c.editor);
        EXPECT_EQ(field.trailing, c.trailing);
        std::vector<std::string> names;
        // Gathers the names in order, so one comparison covers the number of parts, their order
        // and their spelling.
        for (const FieldPart& part : field.parts)
            names.push_back(part.name);
        EXPECT_EQ(names, c.parts);
    }
    // sf's frequency has a unit of its own, before the @.
    const FieldTemplate sf = field_template(entry("sf"));
    EXPECT_EQ(sf.parts[0].unit, UnitChoice::Frequency);
    // A part's separator is the character written before it, so the @ belongs to sf's second part
    // and not to its first.
    EXPECT_EQ(sf.parts[1].separator, '@');
    // An aperture may be a radius alone, so its edge can be left out; a center needs both numbers.
    EXPECT_TRUE(field_template(entry("aperture")).parts[1].optional);
    EXPECT_FALSE(field_template(entry("center")).parts[1].optional);
    const FieldTemplate colours = field_template(entry("colours"));
    std::string separators;
    // The first part has nothing before it and holds 0, written here as _. Six colour parts
    // therefore give _ , , and then : , , with the colon standing before the fourth part, where
    // the second colour begins.
    for (const FieldPart& part : colours.parts)
        separators += part.separator == 0 ? '_' : part.separator;
    EXPECT_EQ(separators, "_,,:,,");
    const FieldTemplate gamma = field_template(entry("gamma"));
    EXPECT_FALSE(gamma.parts[0].optional);
    EXPECT_TRUE(gamma.parts[1].optional && gamma.parts[2].optional);
    EXPECT_EQ(gamma.parts[2].separator, ',');
}

// Each text is split, compared and composed again. The units list has one entry per part and a
// last one for the trailing unit, where 0 writes no suffix: 3cpd@2deg gives 1 for the cpd of the
// first part, 0 for the second part, which has no unit of its own, and 1 for the trailing deg.
TEST(FieldTemplate, TextsSplitIntoFieldsAndBack) {
    const struct {
        const char* key;
        const char* text;
        std::vector<std::string> parts;
        std::vector<int> units;
    } cases[] = {
        {"size", "640x480", {"640", "480"}, {0, 0, 0}},
        {"size", "512", {"512", ""}, {0, 0, 0}},
        {"size", "10x8deg", {"10", "8"}, {0, 0, 1}},
        {"aperture", "4,0.5deg", {"4", "0.5"}, {0, 0, 1}},
        {"aperture", "200", {"200", ""}, {0, 0, 0}},
        {"a", "2.5deg", {"2.5"}, {0, 1}},
        {"max-frequency", "12cpd", {"12"}, {0, 1}},
        {"sf", "3cpd@2deg", {"3", "2"}, {1, 0, 1}},
        {"sf", "0.05@100", {"0.05", "100"}, {0, 0, 0}},
        {"wedge", "90,45,5", {"90", "45", "5"}, {0, 0, 0, 0}},
        {"center", "100.5,80", {"100.5", "80"}, {0, 0, 0}},
        {"display", "52,1920,57", {"52", "1920", "57"}, {0, 0, 0, 0}},
        {"phi", "30", {"30"}, {0, 0}},
        {"colours",
         "0.1,0.2,0.3:0.9,0.7,0.05",
         {"0.1", "0.2", "0.3", "0.9", "0.7", "0.05"},
         {0, 0, 0, 0, 0, 0, 0}},
        {"gamma", "2.2", {"2.2", "", ""}, {0, 0, 0, 0}},
        {"gamma", "1.8,0.5,80", {"1.8", "0.5", "80"}, {0, 0, 0, 0}},
        {"dither", "noise,7", {"noise", "7"}, {0, 0, 0}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.key) + " " + c.text);
        const FieldTemplate field = field_template(entry(c.key));
        // Missing parts still get an entry: 512 for size splits into 512 and an empty string, so
        // the result lines up with the field's editors.
        const SplitValue split = decompose(field, c.text);
        EXPECT_EQ(split.parts, c.parts);
        EXPECT_EQ(split.units, c.units);
        // The round trip must give the very same characters. The parts stay text throughout, so
        // 0.05 is not reformatted, and a size of 512 comes back without a dangling x.
        EXPECT_EQ(compose(field, split.parts, split.units), c.text);
    }
}

TEST(FieldTemplate, EmptyFieldsAreNotGivenAndMissingPartsReachTheCore) {
    const FieldTemplate center = field_template(entry("center"));
    // The trailing unit is set to 1 here, yet no lone suffix comes out: with every part empty the
    // parameter counts as not given.
    EXPECT_EQ(compose(center, {"", ""}, {0, 0, 1}), "");
    // A required part left empty is kept, so that the core refuses the text in its own words.
    EXPECT_EQ(compose(center, {"3", ""}, {0, 0, 0}), "3,");
    const FieldTemplate wedge = field_template(entry("wedge"));
    // Empty optional parts are dropped from the end only. With 90 and 45 the last comma goes too,
    // but in the next case the 5 must stay in third place, so the gap before it is kept as two
    // commas. The empty units list means no suffix anywhere.
    EXPECT_EQ(compose(wedge, {"90", "45", ""}, {}), "90,45");
    EXPECT_EQ(compose(wedge, {"90", "", "5"}, {}), "90,,5");
    // The luminances are optional together: one alone reaches the core, which refuses it.
    const FieldTemplate gamma = field_template(entry("gamma"));
    EXPECT_EQ(compose(gamma, {"2.2", "", ""}, {}), "2.2");
    // Dropping the given 0.5 here would hide the user's mistake from the core.
    EXPECT_EQ(compose(gamma, {"2.2", "0.5", ""}, {}), "2.2,0.5");
    // Every colour's part is required: an empty one is kept for the core to refuse.
    const FieldTemplate colours = field_template(entry("colours"));
    // The fourth part is empty but its colon is still written, so the 1 and 0 after it keep their
    // places in the second colour.
    EXPECT_EQ(compose(colours, {"1", "0", "0", "", "1", "0"}, {}), "1,0,0:,1,0");
}

} // namespace
} // namespace kestravel::designer
