// The AVX2 kernel: four samples at a time (built with -mavx2 -mfma, run only where present).
// Also the byte shuffle that spreads greys into pixels.

#include "grating/raster/detail/shade_rows.hpp"

#include <immintrin.h>
#include <sleef.h>

namespace kestravel {
namespace {

// The set of vector operations the row templates in shade_kernel_body.inl are instantiated with;
// it holds no state. A mask is an ordinary vector whose lanes are all ones or all zeros, which is
// why the logic, blend and movemask operations below can work on it directly.
struct Avx2 {
    static constexpr unsigned width = 4;
    using vec = __m256d;
    using mask = __m256d;
    static vec set1(double x) { return _mm256_set1_pd(x); }
    // Needs no alignment, but always reads four doubles, so a row's last load must still have four
    // readable entries.
    static vec load(const double* p) { return _mm256_loadu_pd(p); }
    static void store(double* p, vec x) { _mm256_storeu_pd(p, x); }
    static vec add(vec x, vec y) { return _mm256_add_pd(x, y); }
    static vec sub(vec x, vec y) { return _mm256_sub_pd(x, y); }
    static vec mul(vec x, vec y) { return _mm256_mul_pd(x, y); }
    static vec div(vec x, vec y) { return _mm256_div_pd(x, y); }
    static vec sqrt(vec x) { return _mm256_sqrt_pd(x); }
    // -0.0 has only the sign bit set, so the and-not clears the sign and keeps every other bit.
    static vec abs(vec x) { return _mm256_andnot_pd(_mm256_set1_pd(-0.0), x); }
    // The operand order matters for NaN: the instruction returns its second operand if either is
    // NaN, so min(NaN, 1) is 1 but min(1, NaN) is NaN. max behaves the same way.
    static vec min(vec x, vec y) { return _mm256_min_pd(x, y); }
    static vec max(vec x, vec y) { return _mm256_max_pd(x, y); }
    // SLEEF's deterministic functions (cinz: no FMA), the same bits in every kernel.
    static vec sin(vec x) { return Sleef_cinz_sind4_u35avx(x); }
    static vec cos(vec x) { return Sleef_cinz_cosd4_u35avx(x); }
    // sin x and cos x from one reduction (x the sine, y the cosine).
    static void sincos(vec x, vec& sine, vec& cosine) {
        const Sleef___m256d_2 both = Sleef_cinz_sincosd4_u35avx(x);
        sine = both.x;
        cosine = both.y;
    }
    static vec atan(vec x) { return Sleef_cinz_atand4_u35avx(x); }
    static vec exp(vec x) { return Sleef_cinz_expd4_u10avx(x); }
    static vec log(vec x) { return Sleef_cinz_logd4_u35avx(x); }
    // Ties go to the even neighbour, whatever rounding mode the thread has set: 2.5 gives 2 and
    // 3.5 gives 4.
    static vec round(vec x) {
        return _mm256_round_pd(x, _MM_FROUND_TO_NEAREST_INT | _MM_FROUND_NO_EXC);
    }
    // Both round every double (not only those within 32 bits).
    static constexpr bool rounds_any = true;
    static vec floor(vec x) {
        return _mm256_round_pd(x, _MM_FROUND_TO_NEG_INF | _MM_FROUND_NO_EXC);
    }
    // Ordered comparisons: a lane with a NaN on either side is false here and in le and eq, so a
    // false lt does not imply greater or equal.
    static mask lt(vec x, vec y) { return _mm256_cmp_pd(x, y, _CMP_LT_OQ); }
    static mask le(vec x, vec y) { return _mm256_cmp_pd(x, y, _CMP_LE_OQ); }
    static mask eq(vec x, vec y) { return _mm256_cmp_pd(x, y, _CMP_EQ_OQ); }
    static mask both(mask x, mask y) { return _mm256_and_pd(x, y); }
    static mask either(mask x, mask y) { return _mm256_or_pd(x, y); }
    // The blend takes its second operand where the mask is set, so x and y are passed swapped. It
    // looks only at each lane's sign bit, so m should come from a comparison.
    static vec select(mask m, vec x, vec y) { return _mm256_blendv_pd(y, x, m); }
    static bool any(mask m) { return _mm256_movemask_pd(m) != 0; }
    // Lane 0 is the lowest bit: a mask true in lanes 0 and 2 gives 5.
    static unsigned bits(mask m) { return static_cast<unsigned>(_mm256_movemask_pd(m)); }
    // Rounds in the thread's current rounding mode, then saturates in two steps, so 300 ends as
    // 255 and -1 as 0. A NaN or a value outside int32 converts to the lowest int32 and ends as 0.
    // Exactly four bytes are written, lane 0 first, so nothing past the group is touched.
    static void store_u8(std::uint8_t* out, vec g) {
        const __m128i words = _mm256_cvtpd_epi32(g);
        const __m128i bytes = _mm_packus_epi16(_mm_packs_epi32(words, words), words);
        const auto four = static_cast<std::uint32_t>(_mm_cvtsi128_si32(bytes));
        out[0] = static_cast<std::uint8_t>(four);
        out[1] = static_cast<std::uint8_t>(four >> 8);
        out[2] = static_cast<std::uint8_t>(four >> 16);
        out[3] = static_cast<std::uint8_t>(four >> 24);
    }
    // Packs straight from int32 to unsigned 16 bits with saturation, so 70000 becomes 65535. Only
    // the low half is stored, which is the four values.
    static void store_u16(std::uint16_t* out, vec g) {
        const __m128i words = _mm256_cvtpd_epi32(g);
        _mm_storel_epi64(reinterpret_cast<__m128i*>(out), _mm_packus_epi32(words, words));
    }
    // Gives the value store_f32 would write, still held as a double.
    static vec to_float_and_back(vec x) { return _mm256_cvtps_pd(_mm256_cvtpd_ps(x)); }
    static vec exponent_only(vec x) {
        return _mm256_and_pd(x, _mm256_castsi256_pd(_mm256_set1_epi64x(exponent_bits)));
    }
    static void store_f32(float* out, vec x) { _mm_storeu_ps(out, _mm256_cvtpd_ps(x)); }
};

#include "grating/raster/detail/shade_kernel_body.inl"

} // namespace

// The second template argument is fixed per row, outside the sample loop. The reflection within
// the row is tested first, so it decides when mirror_sum is set as well.
void sample_row_avx2(const SampleRow& row) {
    if (row.reflected_in_row.sum)
        (void)sample_row_body<Avx2, 4>(row);
    else if (row.mirror_sum)
        (void)sample_row_body<Avx2, 2>(row);
    else
        (void)sample_row_body<Avx2>(row);
}

// The table path needs both conditions: no x given with the row and no window in its constants.
// Any other row is computed by the sampling body, which is handed the finish step too.
std::size_t shade_row_avx2(const SampleRow& row, const FinishRow& finish) {
    if (!row.x && !row.constants->windowed()) return table_row_body<Avx2>(row, finish);
    return sample_row_body<Avx2>(row, &finish);
}

std::size_t finish_row_avx2(const FinishRow& row) {
    return finish_row_body<Avx2>(row);
}

// 16 grey bytes become 48 picture bytes through three byte shuffles.
void spread_avx2(const std::uint8_t* grey, std::uint8_t* rgb, std::size_t count) {
    // Each index names the grey that fills that output byte, three times per grey. As 16 is not a
    // multiple of 3, grey 5 is split one byte and two across the first and second vectors, and
    // grey 10 two and one across the second and third.
    const __m128i first = _mm_setr_epi8(0, 0, 0, 1, 1, 1, 2, 2, 2, 3, 3, 3, 4, 4, 4, 5);
    const __m128i second = _mm_setr_epi8(5, 5, 6, 6, 6, 7, 7, 7, 8, 8, 8, 9, 9, 9, 10, 10);
    const __m128i third =
        _mm_setr_epi8(10, 11, 11, 11, 12, 12, 12, 13, 13, 13, 14, 14, 14, 15, 15, 15);
    std::size_t i = 0;
    // Runs only while 16 whole greys remain, so no access passes either buffer's end; with count
    // 20 it runs once and the loop below fills rgb[48] to rgb[59]. The buffers must not overlap:
    // with rgb equal to grey, the first pass would overwrite greys 16 to 47 before they are read.
    for (; i + 16 <= count; i += 16) {
        const __m128i g = _mm_loadu_si128(reinterpret_cast<const __m128i*>(grey + i));
        __m128i* out = reinterpret_cast<__m128i*>(rgb + 3 * i);
        _mm_storeu_si128(out, _mm_shuffle_epi8(g, first));
        _mm_storeu_si128(out + 1, _mm_shuffle_epi8(g, second));
        _mm_storeu_si128(out + 2, _mm_shuffle_epi8(g, third));
    }
    for (; i < count; ++i)
        rgb[3 * i] = rgb[3 * i + 1] = rgb[3 * i + 2] = grey[i];
}

} // namespace kestravel
