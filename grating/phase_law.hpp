#pragma once
// The law the phase psi of a sample follows. The plain definitions, the model and the raster's
// kernels all branch on this one enum, so they cannot disagree on what a law means:
//   Logarithmic: psi = ln(r / a) * (1 / k) + n * theta + phase0
//   Archimedean: psi = r / a + n * theta + phase0
//   Radial:      psi = n * theta + phase0 (pitch angle 0: straight bars)

namespace kestravel {

enum class PhaseLaw : int { Logarithmic, Archimedean, Radial };

} // namespace kestravel
