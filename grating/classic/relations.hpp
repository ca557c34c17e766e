#pragma once
// The relations between the grating's parameters, computed in extended precision with explicit
// faults (see checked_math.hpp). Values the grating holds as doubles (a and k) are doubles here.

#include <cstdint>

namespace kestravel {

// A field entered in thousandths (a, k): field / 1000, held as a double.
double from_thousandths(std::int32_t field);

// The angle between the arms and the radius, whole degrees: 90 when n*k is 0.
std::int64_t phi_of(std::int32_t n, double k);

// The ring ratio in whole percent: Round(100 * e^(-2*pi*k)).
std::int64_t p_of(double k);

// The growth constant of n arms at phi degrees: 1 / (n * tan(phi * pi / 180)), held as a double.
double k_of_phi(std::int32_t n, std::int32_t phi);

// The growth constant of a ring ratio of p percent: -ln(p / 100) / (2 * pi), held as a double.
double k_of_p(std::int32_t p);

// A k shown in its field: Round(k * 1000).
std::int64_t k_in_thousandths(double k);

} // namespace kestravel
