// The AVX-512 kernel: eight samples at a time (built with -mavx512f, run only where present).

#include "grating/raster/detail/shade_rows.hpp"

#include <immintrin.h>
#include <sleef.h>

namespace kestravel {
namespace {

// Supplies eight-lane AVX-512 arithmetic to the shared row templates in shade_kernel_body.inl,
// which are instantiated with this struct. The three functions at the end are the entry points:
// each picks a template by what its row holds and forwards it. A vec carries eight doubles and a
// mask one bit per lane, so comparisons feed both, either and select without branches. The struct
// and the templates sit in an unnamed namespace, keeping this instantiation private to code built
// with AVX-512.
struct Avx512 {
    static constexpr unsigned width = 8;
    using vec = __m512d;
    using mask = __mmask8;
    static vec set1(double x) { return _mm512_set1_pd(x); }
    static vec load(const double* p) { return _mm512_loadu_pd(p); }
    static void store(double* p, vec x) { _mm512_storeu_pd(p, x); }
    static vec add(vec x, vec y) { return _mm512_add_pd(x, y); }
    static vec sub(vec x, vec y) { return _mm512_sub_pd(x, y); }
    static vec mul(vec x, vec y) { return _mm512_mul_pd(x, y); }
    static vec div(vec x, vec y) { return _mm512_div_pd(x, y); }
    static vec sqrt(vec x) { return _mm512_mask_sqrt_pd(x, 0xFF, x); }
    static vec abs(vec x) { return _mm512_abs_pd(x); }
    // If either operand is NaN the result is y, here and in max, so operand order decides whether
    // a NaN survives.
    static vec min(vec x, vec y) { return _mm512_mask_min_pd(x, 0xFF, x, y); }
    static vec max(vec x, vec y) { return _mm512_mask_max_pd(x, 0xFF, x, y); }
    // SLEEF's deterministic functions (cinz: no FMA), the same bits in every kernel.
    static vec sin(vec x) { return Sleef_cinz_sind8_u35avx512fnofma(x); }
    static vec cos(vec x) { return Sleef_cinz_cosd8_u35avx512fnofma(x); }
    // sin x and cos x from one reduction (x the sine, y the cosine).
    static void sincos(vec x, vec& sine, vec& cosine) {
        const Sleef___m512d_2 both = Sleef_cinz_sincosd8_u35avx512fnofma(x);
        sine = both.x;
        cosine = both.y;
    }
    static vec atan(vec x) { return Sleef_cinz_atand8_u35avx512fnofma(x); }
    static vec exp(vec x) { return Sleef_cinz_expd8_u10avx512fnofma(x); }
    static vec log(vec x) { return Sleef_cinz_logd8_u35avx512fnofma(x); }
    // The masked forms (all lanes) name their pass-through operand; the plain ones leave it
    // undefined, which GCC 12 reports as maybe-uninitialized.
    static vec round(vec x) {
        // The scale bits are zero, so it rounds to whole numbers, ties to even (2.5 gives 2),
        // whatever rounding mode is set.
        return _mm512_mask_roundscale_pd(x, 0xFF, x, _MM_FROUND_TO_NEAREST_INT | _MM_FROUND_NO_EXC);
    }
    // Both round every double (not only those within 32 bits).
    static constexpr bool rounds_any = true;
    static vec floor(vec x) {
        return _mm512_mask_roundscale_pd(x, 0xFF, x, _MM_FROUND_TO_NEG_INF | _MM_FROUND_NO_EXC);
    }
    // The ordered comparisons are false in a lane holding NaN, so a NaN sample fails lt, le and eq
    // alike.
    static mask lt(vec x, vec y) { return _mm512_cmp_pd_mask(x, y, _CMP_LT_OQ); }
    static mask le(vec x, vec y) { return _mm512_cmp_pd_mask(x, y, _CMP_LE_OQ); }
    static mask eq(vec x, vec y) { return _mm512_cmp_pd_mask(x, y, _CMP_EQ_OQ); }
    static mask both(mask x, mask y) { return static_cast<mask>(x & y); }
    static mask either(mask x, mask y) { return static_cast<mask>(x | y); }
    // The blend takes its last operand where the bit is set, hence y before x: a set bit gives x.
    static vec select(mask m, vec x, vec y) { return _mm512_mask_blend_pd(m, y, x); }
    static bool any(mask m) { return m != 0; }
    static unsigned bits(mask m) { return m; }
    // Rounds by the current mode, nearest by default; NaN and values beyond 32 bits become
    // INT_MIN.
    static __m256i words(vec g) { return _mm512_mask_cvtpd_epi32(_mm256_setzero_si256(), 0xFF, g); }
    static void store_u8(std::uint8_t* out, vec g) {
        // The cast leaves the upper eight words undefined, and mask 0x00FF zeroes their bytes.
        // Saturation is unsigned: 300 stores 255, but so does -1, so only 0..255 pass unchanged.
        const __m128i bytes = _mm512_mask_cvtusepi32_epi8(_mm_setzero_si128(), 0x00FF,
                                                          _mm512_castsi256_si512(words(g)));
        _mm_storel_epi64(reinterpret_cast<__m128i*>(out), bytes);
    }
    static void store_u16(std::uint16_t* out, vec g) {
        const __m256i halves = _mm512_mask_cvtusepi32_epi16(_mm256_setzero_si256(), 0x00FF,
                                                            _mm512_castsi256_si512(words(g)));
        // The eight results fill the low 128 bits, so exactly 16 bytes are written.
        _mm_storeu_si128(reinterpret_cast<__m128i*>(out), _mm256_castsi256_si128(halves));
    }
    static vec to_float_and_back(vec x) {
        return _mm512_mask_cvtps_pd(x, 0xFF, _mm512_mask_cvtpd_ps(_mm256_setzero_ps(), 0xFF, x));
    }
    static vec exponent_only(vec x) {
        // The AND is done on integers because the floating-point form needs AVX512DQ, beyond the
        // -mavx512f build.
        return _mm512_castsi512_pd(
            _mm512_and_epi64(_mm512_castpd_si512(x), _mm512_set1_epi64(exponent_bits)));
    }
    static void store_f32(float* out, vec x) {
        _mm256_storeu_ps(out, _mm512_mask_cvtpd_ps(_mm256_setzero_ps(), 0xFF, x));
    }
};

#include "grating/raster/detail/shade_kernel_body.inl"

} // namespace

void sample_row_avx512(const SampleRow& row) {
    // Tested first, so a row with both reflected_in_row.sum and mirror_sum set takes the variant
    // with 4.
    if (row.reflected_in_row.sum)
        (void)sample_row_body<Avx512, 4>(row);
    else if (row.mirror_sum)
        (void)sample_row_body<Avx512, 2>(row);
    else
        (void)sample_row_body<Avx512>(row);
}

std::size_t shade_row_avx512(const SampleRow& row, const FinishRow& finish) {
    // The table path needs both no x coordinates and no window; a windowed row goes through the
    // sample path even without x.
    if (!row.x && !row.constants->windowed()) return table_row_body<Avx512>(row, finish);
    return sample_row_body<Avx512>(row, &finish);
}

std::size_t finish_row_avx512(const FinishRow& row) {
    return finish_row_body<Avx512>(row);
}

} // namespace kestravel
