#pragma once
// What one draw asks of the vector kernels, and how far their double-precision grey may stray
// from the extended-precision definition before a pixel must be recomputed the plain way.

#include "grating/sample.hpp"

namespace kestravel {

// Per sample, in double precision:
//   psi  = (source - offset) * scale + turns * angle
//   v    = (sin(psi) + 1) * 127.5
//   grey = round(v), trusted only where |v - round(v)| < limit (a NaN is never trusted).
struct ShadePlan {
    enum class Source { LogRadius, Radius, Angle };

    bool usable = false; // false: these parameters are drawn entirely with the plain code
    Source source = Source::Radius;
    double offset = 0;
    double scale = 0;
    double turns = 0;
    double bound = 0; // the largest possible |v - plain grey before rounding|, with margin
    double limit = 0; // 0.5 - bound
};

// Assumes the parameters passed the first sample, so no fault remains (a > 0 for the logarithmic
// standard phase, a != 0 for the Archimedean one).
ShadePlan plan_shading(const RasterParams& params);

} // namespace kestravel
