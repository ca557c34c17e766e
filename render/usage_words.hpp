#pragma once
// The command-line parser's failures in the program's own words.

#include <CLI/CLI.hpp>
#include <string>

namespace kestravel::render {

// What was wrong with the command line: an unknown option, a value no option takes, an option
// given twice or without its value; any other failure as the parser words it.
std::string usage_words(const CLI::ParseError& error, const CLI::App& app);

} // namespace kestravel::render
