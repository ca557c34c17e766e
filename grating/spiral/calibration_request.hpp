#pragma once
// What a job asks of the display its files are shown on: a measured luminance table or a gamma
// law, and dithering between the two levels that bracket a luminance. Plain values, set by the
// parameter table; calibration.hpp turns them into levels.

#include <array>
#include <cstdint>
#include <optional>
#include <string>

namespace kestravel {

// --gamma G[,LMIN,LMAX]: L(d) = LMIN + (LMAX - LMIN) (d / (2^B - 1))^G.
struct GammaLaw {
    double gamma = 1;
    double lmin = 0;
    double lmax = 1;

    bool operator==(const GammaLaw&) const = default;
};

// --colours R0,G0,B0:R1,G1,B1: the linear-light colours of v = 0 and v = 1, each channel in
// [0, 1].
using Colours = std::array<std::array<double, 3>, 2>;

enum class DitherKind { Ordered, Noise };

// --dither ordered|noise[,SEED].
struct Dither {
    DitherKind kind = DitherKind::Ordered;
    std::uint64_t seed = 0;

    bool operator==(const Dither&) const = default;
};

struct CalibrationRequest {
    std::optional<std::string> lut; // --lut FILE
    std::optional<GammaLaw> gamma;
    std::optional<Dither> dither;
    // --pseudogray: 8-bit RGB whose channels differ by at most one level, for about seven
    // luminance steps between grey levels.
    bool pseudogray = false;
    // Two colours instead of grey: each channel end0 + v (end1 - end0), calibrated per channel.
    std::optional<Colours> colours;

    // Whether the file's levels come from a luminance table rather than Round(v (2^B - 1)).
    bool calibrates() const { return lut || gamma || dither || pseudogray; }
    bool operator==(const CalibrationRequest&) const = default;
};

} // namespace kestravel
