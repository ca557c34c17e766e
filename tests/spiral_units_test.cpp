// Degrees and cycles per degree, tightness by local frequency, the Gaussian and wedge windows,
// and the local frequency map: values, conventions and refusals.

#include "grating/raster/raster.hpp"
#include "grating/rounded_math.hpp"
#include "grating/spiral/local_frequency_map.hpp"
#include "grating/spiral/model.hpp"
#include "grating/spiral/parameters.hpp"
#include "grating/spiral/sample.hpp"
#include "grating/spiral/windows.hpp"

#include <cmath>
#include <gtest/gtest.h>
#include <initializer_list>
#include <string>
#include <utility>
#include <vector>

namespace kestravel {
namespace {

// Long double, so an expected value is worked out in extended precision and rounded to double
// once. M_PI would already carry a double's rounding error into the exact comparisons below.
constexpr long double pi_ext = 3.141592653589793238462643383279502884L;

using Texts = std::vector<std::pair<std::string, std::string>>;

// Applies the options in the order given and converts units only in resolve, so a length in
// degrees may come before or after the ppd it depends on. A Refused from either step passes
// through to the caller.
SpiralModel model_of(const Texts& texts) {
    StimulusJob job;
    for (const auto& [key, text] : texts)
        set_parameter(job, key, text);
    return resolve(job.params);
}

// The refusal's sentence in the command line's words, or "" when accepted.
std::string refusal_of(const Texts& texts) {
    // Covers both stages, an option refused as it is set and a combination refused in resolve. Any
    // other exception escapes and fails the test.
    try {
        (void)model_of(texts);
    } catch (const Refused& e) {
        return e.message();
    }
    return "";
}

TEST(Units, DegreesBecomePixelsWithPpd) {
    struct Case {
        Texts texts;
        std::int32_t width, height;
        // Lengths are in pixels and max_frequency is in cycles per pixel, whatever unit the texts
        // use. An aperture of 0 means the row makes no claim about one.
        double centre_x, centre_y, a, aperture, aperture_edge, fade_edge, max_frequency;
    };
    // Sizes round half to even: 2.5 gives 2, while 3.5 gives 4 and 1.5 gives 2. The default centre
    // is half the rounded size, so 202 gives 101 and not 101.25. Frequencies divide where lengths
    // multiply: 2 cpd at 20 pixels per degree is 0.1 cycles per pixel, and 8 degrees is 160
    // pixels.
    const Case cases[] = {
        // 202.5 pixels: ties to even.
        {{{"ppd", "20.25"}, {"size", "10x8deg"}}, 202, 162, 101, 81, 10, 0, 0, 3, 0.475},
        {{{"ppd", "0.5"}, {"size", "5deg"}}, 2, 2, 1, 1, 10, 0, 0, 3, 0.475},
        {{{"ppd", "0.5"}, {"size", "7x3deg"}}, 4, 2, 2, 1, 10, 0, 0, 3, 0.475},
        {{{"size", "300x200px"}, {"center", "5,4deg"}, {"ppd", "20"}},
         300,
         200,
         100,
         80,
         10,
         0,
         0,
         3,
         0.475},
        // The unit applies to both numbers; a default edge stays 3 pixels.
        {{{"ppd", "20"}, {"aperture", "8,0.5deg"}, {"a", "0.5deg"}},
         1024,
         1024,
         512,
         512,
         10,
         160,
         10,
         3,
         0.475},
        {{{"aperture", "8deg"}, {"ppd", "20"}, {"fade-edge", "0.25deg"}},
         1024,
         1024,
         512,
         512,
         10,
         160,
         3,
         5,
         0.475},
        {{{"aperture", "100,7px"}, {"max-frequency", "2cpd"}, {"ppd", "20"}},
         1024,
         1024,
         512,
         512,
         10,
         100,
         7,
         3,
         0.1},
        {{{"max-frequency", "0.25cpp"}}, 1024, 1024, 512, 512, 10, 0, 0, 3, 0.25},
    };
    for (const Case& c : cases) {
        const SpiralModel m = model_of(c.texts);
        // Names the row by its first and last option values, since the checks below are shared by
        // all rows.
        SCOPED_TRACE(c.texts.front().second + " " + c.texts.back().second);
        EXPECT_EQ(m.params.width, c.width);
        EXPECT_EQ(m.params.height, c.height);
        EXPECT_EQ(m.centre_x, c.centre_x);
        EXPECT_EQ(m.centre_y, c.centre_y);
        EXPECT_EQ(m.a, c.a);
        if (c.aperture > 0) {
            // ASSERT rather than EXPECT: the next two lines dereference the optional, so the test
            // has to stop here if it is empty.
            ASSERT_TRUE(m.params.aperture);
            EXPECT_EQ(m.params.aperture->radius, c.aperture);
            EXPECT_EQ(m.params.aperture->edge, c.aperture_edge);
        }
        EXPECT_EQ(m.params.fade_edge, c.fade_edge);
        EXPECT_EQ(m.params.max_frequency, c.max_frequency);
    }
}

TEST(Units, DisplayGivesPpdInExtendedPrecision) {
    const SpiralModel m = model_of({{"display", "52,1920,57"}, {"gauss", "2deg"}});
    // Pixels per unit of screen width, times the distance, times one degree in radians: 1920 / 52
    // * 57 * pi / 180 is about 36.73. Width and distance must share a unit, because only their
    // ratio counts. The degree is taken as linear, with no tangent.
    const long double expected = 1920.0L / 52.0L * 57.0L * pi_ext / 180.0L;
    EXPECT_EQ(*m.ppd, static_cast<double>(expected));
    // Doubling a double is exact, so this comparison needs no tolerance even though ppd was
    // rounded first.
    EXPECT_EQ(*m.params.gauss, 2 * static_cast<double>(expected));
}

TEST(Units, Refusals) {
    // The wording is compared whole, including the numbers worked out for it: 12 cpd / 20 is 0.6
    // cycles per pixel, 10 degrees * 0.001 is 0.01 and rounds to 0 pixels, and a wedge 40 wide
    // allows an edge up to 20. Forty arms at radius 50 already give 40 / (2 pi * 50), about 0.127
    // cycles per pixel, which leaves no real tightness that meets 0.1.
    const std::pair<Texts, std::string> cases[] = {
        {{{"size", "10deg"}}, "--size in degrees needs --ppd or --display"},
        {{{"center", "1,2deg"}}, "--center in degrees needs --ppd or --display"},
        {{{"max-frequency", "2cpd"}}, "--max-frequency in degrees needs --ppd or --display"},
        {{{"ppd", "20"}, {"max-frequency", "12cpd"}},
         "--max-frequency 12cpd is 0.6 cycles per pixel at 20 pixels per degree; it must be at "
         "most 0.5 cycles per pixel: higher frequencies alias"},
        {{{"max-frequency", "0.6"}},
         "--max-frequency must be at most 0.5 cycles per pixel: higher frequencies alias"},
        {{{"ppd", "0"}}, "--ppd must be greater than 0"},
        {{{"ppd", "-3"}}, "--ppd must be greater than 0"},
        {{{"ppd", "30"}, {"display", "52,1920,57"}}, "--ppd and --display cannot be used together"},
        {{{"display", "52,0,57"}}, "--display WIDTH_PX must be greater than 0"},
        {{{"ppd", "0.001"}, {"size", "10deg"}},
         "--size 10x10deg gives 0 x 0 pixels at 0.001 pixels per degree; each side must be "
         "between 1 and 65535"},
        {{{"gauss", "0"}}, "--gauss must be greater than 0"},
        {{{"gauss", "-2"}}, "--gauss must be greater than 0"},
        {{{"wedge", "90,0"}}, "--wedge WIDTH must be greater than 0 and at most 360"},
        {{{"wedge", "90,360.5"}}, "--wedge WIDTH must be greater than 0 and at most 360"},
        {{{"wedge", "90,40,20.5"}}, "--wedge EDGE must be between 0 and WIDTH/2 (20)"},
        {{{"sf", "0.1@50"}, {"k", "0.2"}}, "--sf and --k cannot be used together"},
        {{{"sf", "0.1@50"}, {"phi", "20"}}, "--sf and --phi cannot be used together"},
        {{{"type", "archimedes"}, {"a", "3"}, {"sf", "0.1@50"}},
         "--sf and --a cannot be used together for --type archimedes"},
        {{{"type", "archimedes"}, {"sf", "-0.1@50"}},
         "--sf F must be greater than 0 for --type archimedes"},
        {{{"sf", "0@50"}}, "--sf F must not be 0"},
        {{{"sf", "0.1@0"}}, "--sf E must be greater than 0"},
        {{{"n", "40"}, {"sf", "0.1@50"}},
         "--sf: the 40 arms alone exceed 0.1 cycles per pixel at 50 pixels from the centre"},
        {{{"type", "archimedes"}, {"n", "40"}, {"sf", "0.1@50"}},
         "--sf: the 40 arms alone exceed 0.1 cycles per pixel at 50 pixels from the centre"},
    };
    for (const auto& [texts, message] : cases)
        EXPECT_EQ(refusal_of(texts), message) << texts.front().second;
}

TEST(Units, UnitWordsWhereTheyDoNotBelong) {
    // The quoted text differs by option: wedge quotes just the number at fault, '45deg', while sf
    // quotes its whole argument, '2@3cpd'.
    const std::pair<std::pair<const char*, const char*>, std::string> cases[] = {
        {{"phase", "30deg"}, "--phase is an angle in degrees and takes no unit, not '30deg'"},
        {{"phi", "30deg"}, "--phi is an angle in degrees and takes no unit, not '30deg'"},
        {{"wedge", "90,45deg"}, "--wedge is an angle in degrees and takes no unit, not '45deg'"},
        {{"n", "3deg"}, "--n is a count and takes no unit, not '3deg'"},
        {{"supersample", "2px"}, "--supersample is a count and takes no unit, not '2px'"},
        {{"k", "0.2deg"}, "--k is a number without a unit, not '0.2deg'"},
        {{"a", "2cpd"}, "--a is a length in px or deg, not '2cpd'"},
        {{"max-frequency", "2deg"}, "--max-frequency is a frequency in cpp or cpd, not '2deg'"},
        {{"sf", "2@3cpd"}, "--sf is a length in px or deg, not '2@3cpd'"},
        {{"sf", "2"}, "--sf must be F@E, not '2'"},
    };
    for (const auto& [option, message] : cases) {
        // A fresh job for each case, with no call to resolve: these refusals have to come from
        // set_parameter itself, before any ppd is known.
        StimulusJob job;
        try {
            set_parameter(job, option.first, option.second);
            // Reached only when nothing was thrown. Without it, an option accepted by mistake
            // would pass unnoticed.
            ADD_FAILURE() << option.first << " " << option.second << " accepted";
        } catch (const Refused& e) {
            EXPECT_EQ(e.message(), message);
        }
    }
}

// |grad psi| / (2 pi) at E equals F: the local frequency the model reports there.
TEST(LocalFrequency, SfGivesTheTightnessThatMeetsIt) {
    struct Case {
        Texts texts;
        // The magnitude of F in cycles per pixel and E in pixels, after conversion: 2cpd@3deg at
        // 40 pixels per degree is 0.05 at 120. The sign of F is kept apart, in negative_k.
        double f_pixels, e_pixels;
        bool negative_k;
    };
    const Case cases[] = {
        {{{"sf", "0.1@50"}}, 0.1, 50, false},
        {{{"sf=", ""}, {"sf", "-0.1@50"}}, 0.1, 50, true},
        {{{"n", "0"}, {"sf", "0.02@100"}}, 0.02, 100, false},
        {{{"n", "-7"}, {"sf", "0.3@12.5"}}, 0.3, 12.5, false},
        {{{"ppd", "40"}, {"sf", "2cpd@3deg"}}, 0.05, 120, false},
        {{{"type", "archimedes"}, {"sf", "0.1@50"}}, 0.1, 50, false},
        {{{"type", "archimedes"}, {"n", "12"}, {"sf", "0.25@20px"}}, 0.25, 20, false},
        {{{"type", "archimedes"}, {"ppd", "40"}, {"sf", "4cpd@1deg"}}, 0.1, 40, false},
    };
    // A copy, because the next line may erase from its texts.
    for (Case c : cases) {
        // The "sf=" pair is no option for set_parameter. It has to go before model_of sees the
        // list.
        if (c.texts.front().first == "sf=") c.texts.erase(c.texts.begin());
        const SpiralModel m = model_of(c.texts);
        SCOPED_TRACE(c.texts.back().second);
        // A relative tolerance of some 45 double epsilons, since the frequency is recomputed from
        // a tightness already rounded to double.
        EXPECT_NEAR(local_frequency(m, c.e_pixels), c.f_pixels, 1e-14 * c.f_pixels);
        // Widened so that n * n and the quotients below stay in extended precision.
        const long double n = m.n;
        if (m.phase == PhaseLaw::Archimedean) {
            ASSERT_TRUE(m.a_from_sf);
            EXPECT_EQ(*m.a_from_sf, m.a);
            // The squared gradient is 1/a^2 + n^2/E^2 and must equal (2 pi F)^2; this solves it
            // for 1/a. For n = 12 and 0.25@20: 2.467 - 0.36 = 2.107, whose root is 1.452, so a is
            // about 0.689. The root is real only while the arms alone stay below F.
            const long double inverse =
                sqrtl(powl(2 * pi_ext * c.f_pixels, 2) - n * n / (c.e_pixels * c.e_pixels));
            EXPECT_EQ(m.a, static_cast<double>(1 / inverse));
        } else {
            EXPECT_FALSE(m.a_from_sf);
            // Squaring loses the sign of F, so it is checked here and the magnitude separately
            // below.
            EXPECT_EQ(m.k < 0, c.negative_k);
            const long double inverse =
                sqrtl(powl(2 * pi_ext * c.e_pixels * c.f_pixels, 2) - n * n);
            EXPECT_EQ(std::fabs(m.k), static_cast<double>(1 / inverse));
            EXPECT_EQ(*m.k_value, m.k);
        }
    }
}

TEST(LocalFrequency, MapIsTheFormulaWithinTwoUlpAndNanAtTheCentre) {
    const Texts models[] = {
        {{"size", "33x20"}},
        {{"size", "33x20"}, {"k", "-0.3"}, {"n", "5"}, {"center", "10.25,7.5"}},
        {{"size", "17x19"}, {"type", "archimedes"}, {"a", "-2.5"}, {"n", "-3"}},
        {{"size", "16x16"}, {"phi", "0"}, {"n", "6"}},
        {{"size", "16x16"}, {"type", "archimedes"}, {"n", "0"}, {"ppd", "12.5"}},
    };
    for (const Texts& texts : models) {
        const SpiralModel m = model_of(texts);
        const std::size_t w = static_cast<std::size_t>(m.params.width);
        const std::size_t h = static_cast<std::size_t>(m.params.height);
        // Two planes one after the other, each row by row: w * h frequencies, then w * h
        // directions. At 33x20 the direction of pixel (i, j) sits at 660 + j * 33 + i.
        std::vector<float> map(2 * w * h);
        local_frequency_map(m, map);
        bool centre_seen = false;
        for (std::size_t j = 0; j < h; ++j)
            for (std::size_t i = 0; i < w; ++i) {
                const long double x = static_cast<long double>(i) - m.centre_x;
                const long double y = static_cast<long double>(j) - m.centre_y;
                const float f = map[j * w + i];
                const float d = map[w * h + j * w + i];
                // The gradient has no direction at the centre itself, so both planes must hold NaN
                // there. The continue keeps that pixel out of the comparisons, which NaN would
                // fail.
                if (x == 0 && y == 0) {
                    EXPECT_TRUE(std::isnan(f) && std::isnan(d));
                    centre_seen = true;
                    continue;
                }
                const LocalFrequency e = local_frequency_at(m, x, y);
                for (const auto& [got, want] : {std::pair{f, e.frequency}, {d, e.direction}}) {
                    const auto expected = static_cast<float>(want);
                    // The gap from the expected magnitude to the next float up. Taking fabs first
                    // makes it the same for either sign.
                    const float ulp =
                        std::nextafter(std::fabs(expected), INFINITY) - std::fabs(expected);
                    ASSERT_LE(std::fabs(got - expected), 2 * ulp) << i << "," << j;
                }
                // The range is open at -180 and closed at 180, so pointing left has a single
                // value, 180.
                ASSERT_GT(d, -180.0f);
                ASSERT_LE(d, 180.0f);
            }
        // A default centre falls on a whole pixel even for odd sizes, such as column 16 of 33, so
        // NaN must turn up. The explicit centre 10.25,7.5 lies between pixels and must produce
        // none.
        EXPECT_EQ(centre_seen, !m.params.centre_x);
    }
}

// Rings (n = 0) with k > 0: psi grows outwards, so grad psi points away from the centre: 0
// degrees to the right, 90 above (rows go down), 180 to the left, -90 below.
TEST(LocalFrequency, DirectionIsCounterClockwiseOnTheScreen) {
    const SpiralModel m = model_of({{"size", "21"}, {"n", "0"}, {"k", "0.5"}});
    std::vector<float> map(2 * 21 * 21);
    local_frequency_map(m, map);
    const auto direction = [&](std::size_t i, std::size_t j) { return map[21 * 21 + j * 21 + i]; };
    // The centre of a 21 pixel square is (10, 10), so each probe is five pixels out along an axis,
    // and (15, 5) is five right and five up. Exact equality demands that the axes and the diagonal
    // come out without rounding residue.
    EXPECT_EQ(direction(15, 10), 0.0f);
    EXPECT_EQ(direction(10, 5), 90.0f);
    EXPECT_EQ(direction(5, 10), 180.0f);
    EXPECT_EQ(direction(10, 15), -90.0f);
    EXPECT_EQ(direction(15, 5), 45.0f);
    // |grad psi| = 1 / (k r): 2 / 5 radians per pixel five pixels out.
    EXPECT_FLOAT_EQ(map[10 * 21 + 15], static_cast<float>(0.4L / (2 * pi_ext)));
}

TEST(Windows, GaussianValues) {
    for (const auto& [sigma, r] : {std::pair{10.0, 10.0}, {2.5, 0.0}, {3.0, 7.25}, {1e3, 1.0}}) {
        // r is widened before squaring and 2.0L widens the divisor, so the argument matches to the
        // last bit and the long double results can be compared exactly. At r = 0 the window is 1.
        const long double expected =
            rounded::exp(-(static_cast<long double>(r) * r) / (2.0L * sigma * sigma));
        EXPECT_EQ(gauss_window(sigma, r), expected) << sigma << " " << r;
    }
    // Checks against the standard library as well, so the values do not rest on rounded::exp
    // alone.
    EXPECT_NEAR(static_cast<double>(gauss_window(10, 10)), std::exp(-0.5), 1e-16);
    // In the picture: w L + (1 - w) b at a pixel with S = 1.
    const SpiralModel m = model_of({{"size", "41"},
                                    {"supersample", "1"},
                                    {"gauss", "6"},
                                    {"fade-centre", "off"},
                                    {"background", "0.25"}});
    // The centre of 41 pixels is 20, so this pixel lies 8 to the right. At theta = 0 the arms add
    // nothing to the phase, and only the radial term remains below.
    const double r = 8, theta = 0; // pixel (28, 20)
    const long double w = gauss_window(6, r);
    // The radial phase ln(r / a) / k with a = 10 and k = 0.1. At r = 8 it is about -2.23, giving a
    // luminance near 0.105; with w = exp(-64 / 72), about 0.411, the blended pixel is about 0.19.
    const long double luminance = 0.5L * (1 + rounded::sin(rounded::ln(r / 10.0L) * (1 / 0.1L)));
    EXPECT_NEAR(static_cast<double>(spiral_pixel_value(m, 28, 20)),
                static_cast<double>(w * luminance + (1 - w) * 0.25L), 1e-15);
    // Exact, because with one sample per pixel and no centre fade the pixel is that single sample.
    EXPECT_EQ(spiral_sample_value(m, r, theta), spiral_pixel_value(m, 28, 20));
}

TEST(Windows, WedgeNinetyIsUprightOnTheScreen) {
    const SpiralModel m = model_of({{"size", "64"}, {"wedge", "90,45"}, {"fade-centre", "off"}});
    std::vector<std::uint8_t> image(64 * 64);
    draw_rows(m, 0, 64, std::span(image));
    const auto at = [&](int i, int j) { return image[static_cast<std::size_t>(j * 64 + i)]; };
    int grating_above = 0;
    // Starts two pixels out to clear the centre and ends at 27, so 32 + j stays inside the 64
    // pixel image.
    for (int j = 2; j < 28; ++j) {
        // Below the centre and off to the sides: the background (0.5 -> 128) exactly.
        EXPECT_EQ(at(32, 32 + j), 128) << j;
        EXPECT_EQ(at(32 + j, 32), 128) << j;
        EXPECT_EQ(at(32 - j, 32), 128) << j;
        // Counted instead of required at every pixel, since the grating itself may pass through
        // 128. More than 20 of the 26 must differ.
        grating_above += at(32, 32 - j) != 128;
    }
    EXPECT_GT(grating_above, 20);
    // The edge at 22.5 degrees from the vertical: inside at 20, outside at 25.
    EXPECT_EQ(wedge_window(Wedge{90, 45, 0}, -(90.0 - 20.0) * M_PI / 180), 1.0L);
    // Theta is measured with rows going down, so a direction above the centre is negative, while
    // the wedge's own angle counts upwards. With an edge of 0 the window drops straight from 1 to
    // 0 at half the width.
    EXPECT_EQ(wedge_window(Wedge{90, 45, 0}, -(90.0 - 25.0) * M_PI / 180), 0.0L);
    // A soft edge's middle: half.
    EXPECT_NEAR(static_cast<double>(wedge_window(Wedge{0, 40, 10}, 15 * M_PI / 180)), 0.5, 1e-15);
    // At the centre the wedge takes theta = 0: the rightward direction.
    EXPECT_EQ(wedge_window(Wedge{0, 10, 0}, 0), 1.0L);
    // The same direction is 180 degrees from this wedge's axis, far beyond its half width of 5.
    EXPECT_EQ(wedge_window(Wedge{180, 10, 0}, 0), 0.0L);
}

} // namespace
} // namespace kestravel
