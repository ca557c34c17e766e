#pragma once
// The double-word evaluations behind rounded_math.hpp, open to the tests that check their error
// bounds against MPFR. Each returns (hi + lo) * 2^scale and a bound on its relative error, or
// nothing where the argument lies outside the range its bound was proved for.

#include "grating/double_word.hpp"
#include "grating/extended.hpp"

#include <optional>

namespace kestravel::rounded::detail {

struct Approximation {
    dw::Word value;
    int scale = 0;
    double error = 1; // relative
};

// The bound every evaluation below keeps (worked out beside each in rounded_math.cpp, with at
// least a factor 8 to spare): ties closer than about 2^-31 of an extended ulp go to MPFR.
inline constexpr double evaluation_error = 0x1p-96;

std::optional<Approximation> approximate_ln(extended x);
std::optional<Approximation> approximate_exp(extended x);
std::optional<Approximation> approximate_sin(extended x);
std::optional<Approximation> approximate_cos(extended x);
std::optional<Approximation> approximate_tan(extended x);
std::optional<Approximation> approximate_atan(extended x);
std::optional<Approximation> approximate_atan2(extended y, extended x);

// The approximation rounded to nearest into `bits` significant bits, or nothing where a rounding
// midpoint lies within its error bound or the result leaves the normal range [2^min_exponent,
// 2^(max_exponent + 1)).
std::optional<extended> rounded_to(const Approximation& a, int bits, int min_exponent,
                                   int max_exponent);

} // namespace kestravel::rounded::detail
