// The AVX-512 kernel: eight samples at a time (built with -mavx512f, run only where present).

#include "grating/raster/shade_kernel.hpp"

#include <immintrin.h>
#include <sleef.h>

namespace kestravel {
namespace {

struct Avx512 {
    static constexpr unsigned width = 8;
    using vec = __m512d;
    static vec set1(double x) { return _mm512_set1_pd(x); }
    static vec load(const double* p) { return _mm512_loadu_pd(p); }
    static void store(double* p, vec x) { _mm512_storeu_pd(p, x); }
    static vec add(vec x, vec y) { return _mm512_add_pd(x, y); }
    static vec sub(vec x, vec y) { return _mm512_sub_pd(x, y); }
    static vec mul(vec x, vec y) { return _mm512_mul_pd(x, y); }
    static vec abs(vec x) { return _mm512_abs_pd(x); }
    static vec sin(vec x) { return Sleef_sind8_u35avx512f(x); }
    // The masked forms (all lanes) name their pass-through operand; the plain ones leave it
    // undefined, which GCC 12 reports as maybe-uninitialized.
    static vec round(vec x) {
        return _mm512_mask_roundscale_pd(x, 0xFF, x, _MM_FROUND_TO_NEAREST_INT | _MM_FROUND_NO_EXC);
    }
    static unsigned below(vec x, vec y) {
        return static_cast<unsigned>(_mm512_cmp_pd_mask(x, y, _CMP_LT_OQ));
    }
    static void store_grey(std::uint8_t* out, vec g) {
        const __m256i words = _mm512_mask_cvtpd_epi32(_mm256_setzero_si256(), 0xFF, g);
        const __m128i bytes =
            _mm512_mask_cvtusepi32_epi8(_mm_setzero_si128(), 0x00FF, _mm512_castsi256_si512(words));
        _mm_storel_epi64(reinterpret_cast<__m128i*>(out), bytes);
    }
};

#include "grating/raster/shade_kernel_body.inl"

} // namespace

std::size_t shade_avx512(const ShadeSpan& span) {
    return shade_body<Avx512>(span);
}

} // namespace kestravel
