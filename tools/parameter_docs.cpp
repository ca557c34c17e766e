// The spiral option lists of the manual page and of docs/spiral.md, generated from the core's
// parameter table, so that neither can drift from what the program takes.
//
//   parameter_docs man|markdown          prints the list
//   parameter_docs man|markdown FILE     exits 1 unless FILE holds it between its markers
//   parameter_docs man|markdown FILE --update
//                                        writes it between the markers of FILE

#include "grating/spiral/parameters.hpp"

#include <fstream>
#include <iostream>
#include <sstream>
#include <string>
#include <string_view>

namespace {

using kestravel::Parameter;
using kestravel::ValueKind;

// Escapes hyphens and backslashes, so "a-b" becomes "a\-b". A bare hyphen may be typeset as a
// different character, which would spoil an option copied from the page.
std::string roff(std::string_view text) {
    std::string out;
    for (const char c : text) {
        if (c == '-' || c == '\\') out += '\\';
        out += c;
    }
    return out;
}

std::string sentence(std::string_view help) {
    std::string text(help);
    if (!text.empty())
        text[0] = static_cast<char>(std::toupper(static_cast<unsigned char>(text[0])));
    return text;
}

// Empty when there is no default to show. Pixels and degrees follow the number, as in "500
// pixels"; other units are left out here, and both lists give them with the help text instead.
std::string default_text(const Parameter& p) {
    if (p.kind == ValueKind::Flag || p.fallback.empty()) return "";
    std::string text(p.fallback);
    if (p.unit == "pixels" || p.unit == "degrees") text += " " + std::string(p.unit);
    return text;
}

std::string names(const Parameter& p) {
    return p.key == "output" ? "-o, --output" : "--" + std::string(p.key);
}

std::string man_page() {
    std::string out;
    for (const Parameter& p : kestravel::stimulus_parameters()) {
        // .TP takes the next line as the entry's tag and what follows as its indented text, so
        // each entry must be these three lines in this order.
        out += ".TP\n";
        if (p.kind == ValueKind::Flag) {
            out += ".B " + roff("--" + std::string(p.key)) + "\n";
        } else if (p.key == "output") {
            // .BI alternates bold and italic and joins its arguments without spaces, so the spaces
            // sit inside the quotes. This text is already escaped; passing it through roff() would
            // double its backslashes.
            out += ".BI \\-o \" FILE\\fR, \\fP\" \\-\\-output \" FILE\"\n";
        } else {
            out += ".BI " + roff("--" + std::string(p.key)) + " \" " + roff(p.value_name) + "\"\n";
        }
        std::string line = sentence(p.help);
        // Help "ring width" with unit "percent" becomes "Ring width, percent."
        if (!p.unit.empty() && p.unit != "pixels" && p.unit != "degrees")
            line += ", " + std::string(p.unit);
        line += ".";
        if (const std::string d = default_text(p); !d.empty()) line += " Default: " + d + ".";
        out += roff(line) + "\n";
    }
    return out;
}

std::string markdown() {
    std::string out = "| option | meaning | default |\n| --- | --- | --- |\n";
    for (const Parameter& p : kestravel::stimulus_parameters()) {
        std::string option = "`" + names(p);
        if (p.kind != ValueKind::Flag) option += " " + std::string(p.value_name);
        option += "`";
        std::string help(p.help);
        if (!p.unit.empty()) help += " (" + std::string(p.unit) + ")";
        const std::string d = default_text(p);
        std::string row =
            "| " + option + " | " + help + " | " + (d.empty() ? "" : "`" + d + "`") + " |\n";
        std::string escaped;
        // A bar counts as a cell edge when it has a space or the row's start before it and a space
        // or the row's end after it. Thus "log|archimedes" becomes "log\|archimedes", while a bar
        // with spaces around it inside a help text would be taken for an edge.
        for (std::size_t i = 0; i < row.size(); ++i) {
            // A | inside a cell (log|archimedes) must not end it.
            const bool cell_edge = row[i] == '|' && (i == 0 || row[i - 1] == ' ') &&
                                   (i + 1 == row.size() || row[i + 1] == ' ' || row[i + 1] == '\n');
            if (row[i] == '|' && !cell_edge) escaped += '\\';
            escaped += row[i];
        }
        out += escaped;
    }
    return out;
}

} // namespace

int main(int argc, char** argv) {
    const std::string_view kind = argc > 1 ? argv[1] : "";
    if (kind != "man" && kind != "markdown") {
        std::cerr << "usage: parameter_docs man|markdown [FILE [--update]]\n";
        return 2;
    }
    const std::string list = kind == "man" ? man_page() : markdown();
    if (argc == 2) {
        std::cout << list;
        return 0;
    }
    const std::string path = argv[2];
    const bool update = argc > 3 && std::string_view(argv[3]) == "--update";
    // Both markers are comments in their format and do not show in the rendered page. Each
    // includes its newline, so the list starts on a fresh line.
    const std::string begin =
        kind == "man" ? ".\\\" spiral-options:begin\n" : "<!-- spiral-options:begin -->\n";
    const std::string end =
        kind == "man" ? ".\\\" spiral-options:end\n" : "<!-- spiral-options:end -->\n";
    std::ifstream in(path, std::ios::binary);
    std::ostringstream read;
    read << in.rdbuf();
    const std::string text = read.str();
    const auto from = text.find(begin);
    const auto to = text.find(end);
    // Covers an unreadable file, a missing marker and markers in the wrong order, which would make
    // the length `to - start` meaningless.
    if (!in || from == std::string::npos || to == std::string::npos || to < from) {
        std::cerr << path << ": no " << begin.substr(0, begin.size() - 1) << " ... "
                  << end.substr(0, end.size() - 1) << " section\n";
        return 2;
    }
    const auto start = from + begin.size();
    // An exact byte comparison. A current file returns here even with --update, so it is not
    // rewritten and keeps its modification time.
    if (text.compare(start, to - start, list) == 0) return 0;
    if (!update) {
        std::cerr << path << ": the option list differs from the parameter table; run\n  "
                  << argv[0] << " " << kind << " " << path << " --update\n--- in the file:\n"
                  << text.substr(start, to - start) << "--- from the table:\n"
                  << list;
        return 1;
    }
    // The whole file is already in `text` before this truncates it. The first part ends with the
    // begin marker and the last starts with the end marker, so both survive for the next run.
    std::ofstream(path, std::ios::binary) << text.substr(0, start) << list << text.substr(to);
    return 0;
}
