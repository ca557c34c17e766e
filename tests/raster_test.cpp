// The raster: sample pixels, the centre and the vertical axis, faults, and the whole picture
// against the plain reference formulation.

#include "grating/error.hpp"
#include "grating/raster/raster.hpp"
#include "reference_raster.hpp"

#include <cmath>
#include <gtest/gtest.h>
#include <map>
#include <string>

namespace kestravel {
namespace {

constexpr auto Logarithmic = PhaseLaw::Logarithmic;
constexpr auto Archimedean = PhaseLaw::Archimedean;
constexpr auto Radial = PhaseLaw::Radial;

// A fault in the parameters leaves here as an exception, which the tests for faultless parameters
// rely on.
Picture rendered(const RasterParams& params) {
    Picture picture;
    draw_classic(params, picture);
    return picture;
}

TEST(Raster, SamplePixelsOfTheDefaultGratings) {
    struct Pixel {
        int x, y;
        std::uint32_t logarithmic, archimedean;
    };
    const Pixel pixels[] = {
        {0, 0, 88, 126},    {375, 125, 248, 176}, {100, 400, 117, 127},
        {250, 0, 219, 254}, {0, 250, 38, 144},
    };
    const Picture log = rendered({3, 10.0, 0.1, Logarithmic});
    const Picture arch = rendered({3, 10.0, 0.1, Archimedean});
    for (const Pixel& p : pixels) {
        // Multiplying by 0x010101 copies the grey into the three colour bytes: 88 is 0x58, which
        // gives 0x585858.
        EXPECT_EQ(log.colour(p.x, p.y), p.logarithmic * 0x010101u) << p.x << "," << p.y;
        EXPECT_EQ(arch.colour(p.x, p.y), p.archimedean * 0x010101u) << p.x << "," << p.y;
    }
}

TEST(Raster, CentreIsBlackAndEveryPixelGrey) {
    // The sets cover negative, zero and positive arm counts, both signs of a and k, and the three
    // phase laws. The last one has k = 0, which is allowed there because the Archimedean phase
    // does not use k.
    const RasterParams sets[] = {{3, 10.0, 0.1, Logarithmic},
                                 {0, 10.0, 0.1, Archimedean},
                                 {-7, 0.001, -0.001, Logarithmic},
                                 {12, 10.0, 0.1, Radial},
                                 {1, -5.0, 0.0, Archimedean}};
    for (const RasterParams& params : sets) {
        const Picture picture = rendered(params);
        EXPECT_EQ(picture.colour(250, 250), 0u);
        // The low byte is spread over the three channels and compared with the whole colour, so a
        // tint or a stray high byte fails. ASSERT stops at the first bad pixel instead of
        // reporting up to 250000 of them.
        for (int y = 0; y < Picture::height; ++y)
            for (int x = 0; x < Picture::width; ++x)
                ASSERT_EQ(picture.colour(x, y), (picture.colour(x, y) & 0xFF) * 0x010101u);
    }
}

TEST(Raster, VerticalAxisUsesTheTwoGivenAngles) {
    // With the radial phase the grey is Round((sin(n * theta) + 1) / 2 * 255): one arm puts the
    // axis above the centre at sin(3*pi/2) = -1, below it at sin(pi/2) = +1.
    const Picture picture = rendered({1, 10.0, 0.1, Radial});
    // The sine is taken in long double and rounded under the current rounding mode, as the
    // reference does. The two angles used below give 0 and 255.
    const auto grey = [](double theta) {
        return static_cast<std::uint32_t>(
            std::nearbyint((std::sin(static_cast<long double>(theta)) + 1) / 2 * 255));
    };
    // Row numbers grow downwards, so rows above 250 on the screen have a negative y and take the
    // angle near 3*pi/2. Rows 249 and 251 check the pixels right next to the centre, and 0 and 499
    // the ends.
    for (int y : {0, 100, 249})
        EXPECT_EQ(picture.colour(250, y) & 0xFF, grey(4.71238898038469));
    for (int y : {251, 400, 499})
        EXPECT_EQ(picture.colour(250, y) & 0xFF, grey(1.5707963267948966));
    EXPECT_EQ(picture.colour(250, 0) & 0xFF, 0u);
    EXPECT_EQ(picture.colour(250, 499) & 0xFF, 255u);
}

TEST(Raster, WithoutArmsTheGreyDependsOnTheRadiusOnly) {
    for (PhaseLaw law : {Logarithmic, Archimedean}) {
        const Picture picture = rendered({0, 7.5, 0.05, law});
        std::map<int, std::uint32_t> by_radius;
        for (int y = 0; y < Picture::height; ++y)
            for (int x = 0; x < Picture::width; ++x) {
                // The squared radius is an exact integer and so a reliable key. Pixels (253, 254)
                // and (255, 250) both give 25, from 9 + 16 and 25 + 0, and must have the same
                // colour.
                const int r2 = (x - 250) * (x - 250) + (y - 250) * (y - 250);
                // emplace leaves an existing entry alone, so the first pixel at a radius sets the
                // colour and later ones are compared with it.
                const auto [it, fresh] = by_radius.emplace(r2, picture.colour(x, y));
                ASSERT_EQ(it->second, picture.colour(x, y)) << x << "," << y;
            }
    }
}

TEST(Raster, FaultsStopBeforeAnyPixelChanges) {
    struct Case {
        RasterParams params;
        std::string fault;
    };
    // With a = 0 the division r / a faults, whatever k is. With a = -1 the logarithm gets a
    // negative argument, and that fault is expected even when k is 0 as well. The last case has a
    // valid logarithm and fails on 1 / k.
    const Case cases[] = {
        {{3, 0.0, 0.1, Logarithmic}, "0 による浮動小数点数除算"},
        {{3, 0.0, 0.1, Archimedean}, "0 による浮動小数点数除算"},
        {{3, 0.0, 0.0, Logarithmic}, "0 による浮動小数点数除算"},
        {{3, -1.0, 0.1, Logarithmic}, "不正な浮動小数点数演算命令"},
        {{3, -1.0, 0.0, Logarithmic}, "不正な浮動小数点数演算命令"},
        {{3, 10.0, 0.0, Logarithmic}, "0 による浮動小数点数除算"},
    };
    // Starting from a drawn picture with other parameters, rather than a blank one, makes even a
    // partial redraw or a clearing visible.
    const Picture before = rendered({5, 3.0, 0.2, Logarithmic});
    for (const Case& c : cases) {
        Picture picture = before;
        try {
            draw_classic(c.params, picture);
            ADD_FAILURE() << "no fault for " << c.fault;
        } catch (const Error& e) {
            EXPECT_EQ(std::string(e.what()), c.fault);
        }
        EXPECT_TRUE(picture == before);
        // The reference must report the same message, which ties the two implementations together
        // on faults as well as on pixels.
        EXPECT_EQ(reference::render(c.params).fault, c.fault);
    }
}

TEST(Raster, FaultlessWhereTheFormulasNeedNoDivision) {
    // The radial phase and the Archimedean k never divide by k; the radial phase never by a.
    EXPECT_NO_THROW(rendered({3, 0.0, 0.0, Radial}));
    EXPECT_NO_THROW(rendered({3, -2.0, 0.0, Archimedean}));
}

class RasterMatchesReference : public ::testing::TestWithParam<RasterParams> {};

TEST_P(RasterMatchesReference, EveryPixel) {
    const reference::Result expected = reference::render(GetParam());
    // A faulting parameter set has no picture to compare, so the test stops here and shows the
    // fault text.
    ASSERT_TRUE(expected.picture) << expected.fault;
    const Picture actual = rendered(GetParam());
    // The increment runs for each differing pixel, before the comparison with 5, so wrong counts
    // them all while at most five are printed.
    int wrong = 0;
    for (int y = 0; y < Picture::height; ++y)
        for (int x = 0; x < Picture::width; ++x)
            if (actual.colour(x, y) != expected.picture->colour(x, y) && ++wrong <= 5)
                ADD_FAILURE() << "pixel " << x << "," << y << ": " << (actual.colour(x, y) & 0xFF)
                              << " instead of " << (expected.picture->colour(x, y) & 0xFF);
    EXPECT_EQ(wrong, 0);
}

// The values reach both ends of the int range for the arm count, where n * theta becomes huge and
// small errors in the phase would change the sine. The lowest int is written as -2147483647 - 1
// because the literal 2147483648 does not fit an int.
INSTANTIATE_TEST_SUITE_P(Spread, RasterMatchesReference,
                         ::testing::Values(RasterParams{3, 10.0, 0.1, Logarithmic},
                                           RasterParams{3, 10.0, 0.1, Archimedean},
                                           RasterParams{2147483647, 10.0, 0.1, Logarithmic},
                                           RasterParams{-2147483647 - 1, 0.001, -0.001,
                                                        Archimedean},
                                           RasterParams{-5, 2.5, -0.001, Logarithmic},
                                           RasterParams{40, 2147483.647, 0.001, Logarithmic},
                                           RasterParams{7, 2147483.647, -2147483.648, Archimedean},
                                           RasterParams{1, 0.001, 2147483.647, Logarithmic},
                                           RasterParams{12, 10.0, 0.1, Radial},
                                           RasterParams{-123456, 1.0, 0.1, Radial}));

} // namespace
} // namespace kestravel
