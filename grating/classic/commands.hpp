#pragma once
// The three draw commands. Each reads the field texts it needs, derives the other quantities,
// writes them back as text, and draws. A failure throws kestravel::Error where it occurs: fields
// written before it stay written, and the picture keeps the last completed draw.

#include "grating/classic/picture.hpp"
#include "grating/classic/sample.hpp"

#include <string>

namespace kestravel {

// The window's five parameter fields and its spiral-type selection.
struct Fields {
    std::string n = "3";     // number of arms
    std::string a = "10000"; // radial scale, thousandths of a pixel
    std::string k = "100";   // growth constant, thousandths
    std::string phi = "45";  // arm angle, degrees
    std::string p = "80";    // ring ratio, percent
    SpiralType type = SpiralType::Logarithmic;

    bool operator==(const Fields&) const = default;
};

// From k: writes phi, then p, then draws.
void draw_k_based(Fields& fields, Picture& picture);

// From phi: may write n and k, always writes p, then draws. phi = 0 draws radial bars, +-90 rings.
void draw_phi_based(Fields& fields, Picture& picture);

// From p: writes k, then phi, then draws.
void draw_p_based(Fields& fields, Picture& picture);

} // namespace kestravel
