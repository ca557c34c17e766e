// The SSE2 kernel: two samples at a time, runs on every x86-64 processor.

#include "grating/raster/detail/shade_rows.hpp"

#include <emmintrin.h>
#include <sleef.h>

namespace kestravel {
namespace {

struct Sse2 {
    static constexpr unsigned width = 2;
    using vec = __m128d;
    using mask = __m128d;
    static vec set1(double x) { return _mm_set1_pd(x); }
    static vec load(const double* p) { return _mm_loadu_pd(p); }
    static void store(double* p, vec x) { _mm_storeu_pd(p, x); }
    static vec add(vec x, vec y) { return _mm_add_pd(x, y); }
    static vec sub(vec x, vec y) { return _mm_sub_pd(x, y); }
    static vec mul(vec x, vec y) { return _mm_mul_pd(x, y); }
    static vec div(vec x, vec y) { return _mm_div_pd(x, y); }
    static vec sqrt(vec x) { return _mm_sqrt_pd(x); }
    static vec abs(vec x) { return _mm_andnot_pd(_mm_set1_pd(-0.0), x); }
    static vec min(vec x, vec y) { return _mm_min_pd(x, y); }
    static vec max(vec x, vec y) { return _mm_max_pd(x, y); }
    // SLEEF's deterministic functions (cinz: no FMA), the same bits in every kernel.
    static vec sin(vec x) { return Sleef_cinz_sind2_u35sse2(x); }
    static vec cos(vec x) { return Sleef_cinz_cosd2_u35sse2(x); }
    // sin x and cos x from one reduction (x the sine, y the cosine).
    static void sincos(vec x, vec& sine, vec& cosine) {
        const Sleef___m128d_2 both = Sleef_cinz_sincosd2_u35sse2(x);
        sine = both.x;
        cosine = both.y;
    }
    static vec atan(vec x) { return Sleef_cinz_atand2_u35sse2(x); }
    static vec exp(vec x) { return Sleef_cinz_expd2_u10sse2(x); }
    static vec log(vec x) { return Sleef_cinz_logd2_u35sse2(x); }
    // Round to nearest through the integer conversion (the default rounding mode); NaN becomes
    // INT_MIN, whose distance from the value is NaN again. Used on values within [0, 65535].
    static vec round(vec x) { return _mm_cvtepi32_pd(_mm_cvtpd_epi32(x)); }
    // round holds 32-bit integers only; there is no floor.
    static constexpr bool rounds_any = false;
    static mask lt(vec x, vec y) { return _mm_cmplt_pd(x, y); }
    static mask le(vec x, vec y) { return _mm_cmple_pd(x, y); }
    static mask eq(vec x, vec y) { return _mm_cmpeq_pd(x, y); }
    static mask both(mask x, mask y) { return _mm_and_pd(x, y); }
    static mask either(mask x, mask y) { return _mm_or_pd(x, y); }
    static vec select(mask m, vec x, vec y) {
        return _mm_or_pd(_mm_and_pd(m, x), _mm_andnot_pd(m, y));
    }
    static bool any(mask m) { return _mm_movemask_pd(m) != 0; }
    static unsigned bits(mask m) { return static_cast<unsigned>(_mm_movemask_pd(m)); }
    static void store_u8(std::uint8_t* out, vec g) {
        const __m128i words = _mm_cvtpd_epi32(g);
        const __m128i bytes = _mm_packus_epi16(_mm_packs_epi32(words, words), words);
        const auto both_bytes = static_cast<std::uint32_t>(_mm_cvtsi128_si32(bytes));
        out[0] = static_cast<std::uint8_t>(both_bytes);
        out[1] = static_cast<std::uint8_t>(both_bytes >> 8);
    }
    static void store_u16(std::uint16_t* out, vec g) {
        // Signed saturation after a shift by 32768, shifted back: 0..65535 survive unchanged.
        const __m128i words = _mm_sub_epi32(_mm_cvtpd_epi32(g), _mm_set1_epi32(32768));
        const __m128i halves = _mm_xor_si128(_mm_packs_epi32(words, words), _mm_set1_epi16(-32768));
        const auto both_halves = static_cast<std::uint32_t>(_mm_cvtsi128_si32(halves));
        out[0] = static_cast<std::uint16_t>(both_halves);
        out[1] = static_cast<std::uint16_t>(both_halves >> 16);
    }
    static vec to_float_and_back(vec x) { return _mm_cvtps_pd(_mm_cvtpd_ps(x)); }
    static vec exponent_only(vec x) {
        return _mm_and_pd(x, _mm_castsi128_pd(_mm_set1_epi64x(exponent_bits)));
    }
    static void store_f32(float* out, vec x) {
        _mm_storel_pi(reinterpret_cast<__m64*>(out), _mm_cvtpd_ps(x));
    }
};

#include "grating/raster/detail/shade_kernel_body.inl"

} // namespace

void sample_row_sse2(const SampleRow& row) {
    if (row.reflected_in_row.sum)
        (void)sample_row_body<Sse2, 4>(row);
    else if (row.mirror_sum)
        (void)sample_row_body<Sse2, 2>(row);
    else
        (void)sample_row_body<Sse2>(row);
}

std::size_t shade_row_sse2(const SampleRow& row, const FinishRow& finish) {
    if (!row.x && !row.constants->windowed()) return table_row_body<Sse2>(row, finish);
    return sample_row_body<Sse2>(row, &finish);
}

std::size_t finish_row_sse2(const FinishRow& row) {
    return finish_row_body<Sse2>(row);
}

void spread_sse2(const std::uint8_t* grey, std::uint8_t* rgb, std::size_t count) {
    for (std::size_t i = 0; i < count; ++i)
        rgb[3 * i] = rgb[3 * i + 1] = rgb[3 * i + 2] = grey[i];
}

} // namespace kestravel
