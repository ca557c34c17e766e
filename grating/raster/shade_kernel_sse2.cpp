// The SSE2 kernel: two samples at a time, runs on every x86-64 processor.

#include "grating/raster/shade_kernel.hpp"

#include <emmintrin.h>
#include <sleef.h>

namespace kestravel {
namespace {

struct Sse2 {
    static constexpr unsigned width = 2;
    using vec = __m128d;
    static vec set1(double x) { return _mm_set1_pd(x); }
    static vec load(const double* p) { return _mm_loadu_pd(p); }
    static void store(double* p, vec x) { _mm_storeu_pd(p, x); }
    static vec add(vec x, vec y) { return _mm_add_pd(x, y); }
    static vec sub(vec x, vec y) { return _mm_sub_pd(x, y); }
    static vec mul(vec x, vec y) { return _mm_mul_pd(x, y); }
    static vec abs(vec x) { return _mm_andnot_pd(_mm_set1_pd(-0.0), x); }
    static vec sin(vec x) { return Sleef_sind2_u35sse2(x); }
    // Round to nearest through the integer conversion (the default rounding mode); NaN becomes
    // INT_MIN, whose distance from v is NaN again.
    static vec round(vec x) { return _mm_cvtepi32_pd(_mm_cvtpd_epi32(x)); }
    static unsigned below(vec x, vec y) {
        return static_cast<unsigned>(_mm_movemask_pd(_mm_cmplt_pd(x, y)));
    }
    static void store_grey(std::uint8_t* out, vec g) {
        const __m128i words = _mm_cvtpd_epi32(g);
        const __m128i bytes = _mm_packus_epi16(_mm_packs_epi32(words, words), words);
        const auto both = static_cast<std::uint32_t>(_mm_cvtsi128_si32(bytes));
        out[0] = static_cast<std::uint8_t>(both);
        out[1] = static_cast<std::uint8_t>(both >> 8);
    }
};

#include "grating/raster/shade_kernel_body.inl"

} // namespace

std::size_t shade_sse2(const ShadeSpan& span) {
    return shade_body<Sse2>(span);
}

void spread_sse2(const std::uint8_t* grey, std::uint8_t* rgb, std::size_t count) {
    for (std::size_t i = 0; i < count; ++i)
        rgb[3 * i] = rgb[3 * i + 1] = rgb[3 * i + 2] = grey[i];
}

} // namespace kestravel
