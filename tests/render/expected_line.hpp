#pragma once
// What the renderer should print and write for a job, worked out with the core directly.

#include "grating/classic/commands.hpp"
#include "grating/classic/messages.hpp"
#include "grating/error.hpp"
#include "grating/output/bmp.hpp"

#include <cstdint>
#include <string>
#include <vector>

namespace kestravel::render_test {

using Draw = void (*)(Fields&, Picture&);

// The output line for plain-ASCII field texts, in the fixed key order.
inline std::string line_of(const Fields& f, const std::string& error = "") {
    std::string line = "{\"n\":\"" + f.n + "\",\"a\":\"" + f.a + "\",\"k\":\"" + f.k +
                       "\",\"phi\":\"" + f.phi + "\",\"p\":\"" + f.p + "\"";
    if (!error.empty()) line += ",\"error\":\"" + error + "\"";
    return line + "}";
}

struct CoreResult {
    std::string line;              // what the renderer must print
    std::vector<std::uint8_t> bmp; // what it must write; empty when the draw failed
};

// Runs the draw on the core, as the window would, and encodes the picture it completed.
inline CoreResult run_core(Draw draw, Fields fields) {
    Picture picture;
    try {
        draw(fields, picture);
    } catch (const Error& e) {
        return {line_of(fields, messages::with_full_stop(e.what())), {}};
    }
    return {line_of(fields), encode_bmp(picture)};
}

} // namespace kestravel::render_test
