// kestravel_help_pages TEMPLATE OUTPUT: writes a help file (kestravel_spiral.m and its siblings)
// from its template, the line @PARAMETERS@ replaced by one line per parameter of the core's
// table that the name-value pairs take, so that `help kestravel_spiral` lists what the table holds.

#include "grating/spiral/parameters.hpp"
#include "mex_wording.hpp"

#include <cstdio>
#include <fstream>
#include <iostream>
#include <sstream>
#include <string>

namespace {

using namespace kestravel;

std::string value_form(const Parameter& p) {
    switch (p.kind) {
    case ValueKind::Size:
        return "W or [W H]";
    case ValueKind::Point:
        return "[X Y]";
    case ValueKind::Ring:
        return "R or [R EDGE]";
    case ValueKind::Switch:
    case ValueKind::Flag:
        return "true|false";
    case ValueKind::Choice: {
        std::string out;
        for (const std::string_view c : p.choices) {
            // Choices made of digits are shown bare and others in quotes, as they are typed in a
            // call: 8 and 16 give 8|16.
            const bool number = c.find_first_not_of("0123456789") == std::string_view::npos;
            out +=
                (out.empty() ? "" : "|") + (number ? std::string(c) : "'" + std::string(c) + "'");
        }
        return out;
    }
    case ValueKind::File:
        return "'FILE'";
    default:
        return std::string(p.value_name);
    }
}

std::string default_text(const Parameter& p) {
    // A parameter without a fallback gets no default note at all.
    if (p.fallback.empty()) return "";
    std::string value(p.fallback);
    // Switch defaults may be stored as on or true; both are shown as true and other texts as
    // false, matching value_form.
    if (p.kind == ValueKind::Switch || p.kind == ValueKind::Flag)
        value = value == "true" || value == "on" ? "true" : "false";
    else if (p.kind == ValueKind::Choice &&
             value.find_first_not_of("0123456789") != std::string::npos)
        value = "'" + value + "'";
    return " (default " + value + ")";
}

// Longer text is kept whole, and a space always follows, so columns may shift but never run
// together. Width 4 turns ab into ab and three spaces.
std::string pad(std::string text, std::size_t width) {
    if (text.size() < width) text.resize(width, ' ');
    return text + " ";
}

// One comment line per parameter of the group, in table order. Entries with an empty python name
// are left out.
std::string parameter_lines(ParameterGroup group) {
    std::string out;
    for (const Parameter& p : stimulus_parameters()) {
        // The file is the call's first argument, not a pair.
        if (p.group != group || p.python.empty() || p.key == "output") continue;
        const std::string unit = p.unit.empty() ? "" : ", " + std::string(p.unit);
        out += "%     " + pad("'" + mex::pair_name(p) + "'", 16) + pad(value_form(p), 14) +
               std::string(p.help) + unit + default_text(p) + "\n";
    }
    return out;
}

} // namespace

int main(int argc, char** argv) {
    if (argc != 3) {
        std::cerr << "usage: kestravel_help_pages TEMPLATE OUTPUT\n";
        return 2;
    }
    std::ifstream in(argv[1]);
    if (!in) {
        std::cerr << argv[1] << ": cannot be read\n";
        return 1;
    }
    // The whole page is built in memory before the output is touched.
    std::ostringstream page;
    std::string line;
    while (std::getline(in, line)) {
        // A marker counts only when it is the entire line; with indentation or a trailing space it
        // is copied as ordinary text.
        if (line == "@PARAMETERS@")
            page << parameter_lines(ParameterGroup::Stimulus);
        else if (line == "@SEQUENCE@")
            page << parameter_lines(ParameterGroup::Sequence);
        else if (line == "@FILE@")
            page << parameter_lines(ParameterGroup::File);
        else
            page << line << "\n";
    }
    // The page goes to a neighbouring file first and takes the final name only once written, so a
    // failed write does not leave a partial page under OUTPUT.
    const std::string temporary = std::string(argv[2]) + ".tmp";
    {
        std::ofstream out(temporary, std::ios::binary);
        out << page.str();
        // Flushing here brings out write errors while they can still be reported. The enclosing
        // block then closes the stream before the rename.
        if (!out.flush()) {
            std::cerr << argv[2] << ": cannot be written\n";
            return 1;
        }
    }
    if (std::rename(temporary.c_str(), argv[2]) != 0) {
        std::cerr << argv[2] << ": cannot be written\n";
        return 1;
    }
    return 0;
}
