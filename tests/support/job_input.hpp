#pragma once
// What the renderer's tests feed it: batch text, and the fields of a job.

#include "grating/classic/commands.hpp"

#include <string>
#include <utility>
#include <vector>

namespace kestravel::render_test {

// The lines as a batch reads them, each ended by a newline.
inline std::string lines(const std::vector<std::string>& each) {
    std::string text;
    for (const std::string& line : each)
        text += line + "\n";
    return text;
}

// The fields with one text changed, for instance with({}, &Fields::n, "5").
inline Fields with(Fields f, std::string Fields::*field, std::string text) {
    f.*field = std::move(text);
    return f;
}

} // namespace kestravel::render_test
