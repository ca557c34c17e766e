#pragma once
// One sample of the grating, computed the plain way: extended precision, every fault checked.
// This is the definition of a pixel; faster rasters must agree with it everywhere.

#include "grating/phase_law.hpp"

#include <cstdint>

namespace kestravel {

enum class SpiralType : int {
    Logarithmic = 0,
    Archimedes = 1
}; // the classic words: bernoulli, archimedes

// The law a spiral type draws; radial_bars (a logarithmic spiral at pitch angle 0) drops the
// radius from the logarithmic phase. An Archimedean spiral has no such form.
constexpr PhaseLaw phase_law_of(SpiralType type, bool radial_bars = false) {
    if (type == SpiralType::Archimedes) return PhaseLaw::Archimedean;
    return radial_bars ? PhaseLaw::Radial : PhaseLaw::Logarithmic;
}

struct RasterParams {
    std::int32_t n = 3;
    double a = 10.0;
    double k = 0.1;
    PhaseLaw law = PhaseLaw::Logarithmic;
};

inline constexpr int grid_centre = 250;

// Distance of sample (i, j) from the centre (250, 250), held as a double.
double sample_radius(int i, int j);

// Polar angle of sample (i, j), clockwise on screen, held as a double. Not for the centre.
double sample_angle(int i, int j);

// The grey level 0..255 of sample (i, j) from its radius and angle; throws kestravel::Error on a
// floating-point fault.
std::uint8_t grey_from_polar(const RasterParams& params, double r, double theta);

// The grey level of sample (i, j).
std::uint8_t grey_at(const RasterParams& params, int i, int j);

} // namespace kestravel
