#pragma once
// What the raster asks of a vector kernel, one row at a time. The kernels compute samples in
// double precision; shade_plan.hpp says how far that may stray from the extended-precision
// definition, and the raster recomputes every pixel closer than that to a rounding boundary with
// the plain code.

#include "grating/phase_law.hpp"
#include "grating/raster/shade_kernel.hpp"

#include <cstddef>
#include <cstdint>

namespace kestravel {

// The constants of one draw, from the plan (see shade_plan.hpp for their meaning).
struct ShadeConstants {
    PhaseLaw phase = PhaseLaw::Logarithmic;
    double log_a = 0, inv_k = 0, inv_a = 0, turns = 0, phase0 = 0;
    double mean = 0.5, contrast = 1, background = 0.5;
    bool clip = false;
    // Reduce the phase by whole turns before the sine (the sine's fast path is |psi| <= 15).
    bool reduce = false;

    // The window's edges: t = (r - start) * scale; w = 1 for t <= 0, 0 for t >= pi,
    // (1 + cos t) / 2 between (soft), or w = (t < 0) (hard, scale = +-1). Lanes with t within
    // `margin` of the transition get `error` added to their pixel's error sum (hard: infinity).
    // A lane with t > `beyond` is surely where the plain code's w is exactly 0.
    // An angular edge (the wedge's) measures from the angular distance d instead of r.
    struct Edge {
        double start = 0, scale = 1, margin = 0, error = 0, beyond = 0;
        bool hard = false;
        bool angular = false;
    };
    Edge edges[4];
    int edge_count = 0;

    // The Gaussian envelope: w times exp(r * r * gauss_scale), gauss_scale = -1 / (2 sigma^2).
    bool gauss = false;
    double gauss_scale = 0;
    // The wedge's angular distance in degrees: a = theta * to_screen - wedge_centre, then
    // d = |a - 360 Round(a / 360)|.
    bool wedge = false;
    double to_screen = 0;
    double wedge_centre = 0;

    // Whether any window multiplies the luminance.
    bool windowed() const { return edge_count > 0 || gauss; }
    // Whether rows keep counts of samples surely outside or clipped (SampleRow::outside).
    bool counted() const { return edge_count > 0 || clip; }

    double radius_floor = 0; // samples closer to the centre are recomputed with the plain code

    // With clip: a sample whose value is below -(clip_margin + clip_scale * its error) is below 0
    // in the plain code too, so both clip it to exactly 0 (the bound in shade_plan.cpp, widened).
    double clip_margin = 0, clip_scale = 0;
    // A profile other than the sine (shade_profile.inl; the bound in shade_plan.cpp).
    struct Shape {
        enum class Kind : int { Sine, Square, Triangle, Sawtooth };
        Kind kind = Kind::Sine;
        bool box = false;
        double duty = 0.5;
        double mean = 0; // the profile's mean over a period
        // Half the box's width in periods: scale / r (logarithmic, radial bars) or
        // sqrt(base + (scale / r)^2) (Archimedean).
        double half_scale = 0, half_base = 0;
        double u_error = 0; // how far u may be from the plain code's
        // Box: each sample's error allowance is per_inverse_half / half + constant (value scale).
        double per_inverse_half = 0, constant = 0;
    };
    Shape shape;
};

// What a sample surely clipped to 0 adds to SampleRow::outside, beside the 1 of a sample surely b:
// above S^2 <= 256, so a pixel's count tells whether all its samples were one kind or the other.
inline constexpr double surely_zero_count = 512;

// A double output value is taken from the kernels where its bound is below this; the raster then
// gives every double within this distance of the extended-precision definition.
inline constexpr double double_tolerance = 1e-12;

// A double's sign and exponent bits: with its significand cleared, a positive double becomes the
// power of two at or below it.
inline constexpr long long exponent_bits = static_cast<long long>(0xFFF0000000000000ULL);

// Per pixel: sums of sample values, of their error allowances and of their outside counts.
struct SampleSums {
    double* sum = nullptr;
    double* error = nullptr;
    double* outside = nullptr; // only with edges or clip
};

// One row of samples for `count` pixels (a multiple of 8): one sub-row t and one sub-column s.
struct SampleRow {
    const ShadeConstants* constants;
    // On the fly: each pixel's sample x (the definition's extended x rounded to a double) and the
    // row's y. Or, when x is null, the radius, log radius and angle of each sample from tables
    // (exactly the plain code's r and theta).
    const double* x = nullptr;
    double y = 0;
    const double* radius = nullptr;
    const double* log_radius = nullptr;
    const double* angle = nullptr;
    std::size_t count = 0;
    bool first = false;      // store into sum and error instead of adding
    double* sum = nullptr;   // per pixel: the sum of its sample values so far
    double* error = nullptr; // per pixel: the error allowance beyond the plan's constant one
    // Per pixel: how many of its samples surely have w = 0 (v = b exactly), plus
    // surely_zero_count for each sample surely clipped to 0; only with edges or clip.
    double* outside = nullptr;
    // When not null: the same three sums for the samples at (-x, -y), point-mirrored through the
    // centre, in the same order (psi there is psi + n pi; mirror_odd: n is odd).
    double* mirror_sum = nullptr;
    double* mirror_error = nullptr;
    double* mirror_outside = nullptr;
    bool mirror_odd = false;
    // With the mirrored sums, when not null: the sums of the samples reflected across the
    // vertical axis through the centre, (-x, y), in this row, and across the horizontal one,
    // (x, -y), in the mirrored row; both kept at the sample's own index (the caller moves them
    // to their pixels). Not with the wedge, the one window that is no function of the radius.
    SampleSums reflected_in_row = {};
    SampleSums reflected_in_partner = {};
};

// Turns the sums of one row of pixels into output values.
struct FinishRow {
    enum class Format : int { U8, U16, F32, F64 };
    const double* sum;
    const double* error;
    std::size_t count = 0;     // a multiple of 8
    double samples = 1;        // S * S
    unsigned samples_bits = 1; // the same as an integer
    double top = 255;          // 2^B - 1; 1 for F32 and F64
    double base_bound = 0;     // output-scale bound with no extra error
    double error_scale = 0;    // output-scale bound per unit of error sum
    Format format = Format::U8;
    void* out;               // count values (padded)
    std::uint32_t* doubtful; // receives the pixels to recompute
    // With edges or clip: the sample counts of SampleRow::outside, and the plain code's output
    // value (scaled) of a pixel all of whose samples are b: taken as it is, whatever the bound
    // (likewise 0 for a pixel all of whose samples were surely clipped to 0).
    const double* outside = nullptr;
    double background_value = 0;
};

// Compiled once per instruction set, in files of their own (shade_kernel_*.cpp).
void sample_row_sse2(const SampleRow& row);
void sample_row_avx2(const SampleRow& row);
void sample_row_avx512(const SampleRow& row);
std::size_t finish_row_sse2(const FinishRow& row);
std::size_t finish_row_avx2(const FinishRow& row);
std::size_t finish_row_avx512(const FinishRow& row);
std::size_t shade_row_sse2(const SampleRow& row, const FinishRow& finish);
std::size_t shade_row_avx2(const SampleRow& row, const FinishRow& finish);
std::size_t shade_row_avx512(const SampleRow& row, const FinishRow& finish);
void spread_sse2(const std::uint8_t* grey, std::uint8_t* rgb, std::size_t count);
void spread_avx2(const std::uint8_t* grey, std::uint8_t* rgb, std::size_t count);

} // namespace kestravel
