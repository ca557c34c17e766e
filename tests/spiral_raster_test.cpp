// The general raster against the plain reference (tests/reference_spiral.cpp), pixel for pixel,
// with every vector kernel this processor runs; and the classic draw as its special case.

#include "grating/error.hpp"
#include "grating/raster/raster.hpp"
#include "grating/spiral/parameters.hpp"
#include "grating/spiral/profile.hpp"
#include "grating/spiral/sample.hpp"
#include "reference_raster.hpp"
#include "reference_spiral.hpp"
#include "sized_params.hpp"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdint>
#include <gtest/gtest.h>
#include <string>
#include <thread>
#include <vector>

namespace kestravel {
namespace {

struct Case {
    const char* name;
    SpiralParams params;
};

using test_support::sized;

std::vector<Case> cases() {
    std::vector<Case> list;
    {
        SpiralParams p = sized(37, 23, 1);
        p.fade_centre = false;
        list.push_back({"odd size, S=1, no windows", p});
    }
    {
        SpiralParams p = sized(37, 23, 2);
        p.centre_x = 10.3;
        p.centre_y = 7.75;
        p.phase = 33;
        p.aperture = Ring{15, 4};
        p.inner = Ring{2.5, 1.5};
        list.push_back({"fractional centre, S=2, aperture, inner, fade", p});
    }
    {
        SpiralParams p = sized(31, 29, 3);
        p.type = SpiralType::Archimedes;
        p.a = -2.5;
        p.n = -5;
        p.phase = -120;
        p.mean = 0.4;
        p.contrast = 0.7;
        p.background = 0.2;
        p.aperture = Ring{13, 6};
        list.push_back({"Archimedean, S=3, background", p});
    }
    {
        SpiralParams p = sized(24, 26, 4);
        p.phi = 0;
        p.n = 7;
        p.phase = 90;
        p.centre_x = 11.5;
        list.push_back({"radial bars, S=4", p});
    }
    {
        SpiralParams p = sized(33, 33, 2);
        p.aperture = Ring{14, 0};
        p.inner = Ring{4, 0};
        p.fade_edge = 0;
        p.phi = 30;
        list.push_back({"hard edges, phi", p});
    }
    {
        SpiralParams p = sized(40, 9, 1);
        p.n = 2000000000;
        p.k = 1e-6;
        p.fade_centre = false;
        list.push_back({"huge n, tiny k", p});
    }
    {
        SpiralParams p = sized(21, 17, 2);
        p.mean = 0.8;
        p.contrast = 1;
        p.clip = true;
        p.p = 30;
        p.centre_y = -3.25;
        list.push_back({"clipped, p, centre outside", p});
    }
    {
        SpiralParams p = sized(500, 500, 1); // the cached polar tables' geometry
        p.aperture = Ring{200, 10};
        p.inner = Ring{20, 0};
        p.phase = 45;
        p.mean = 0.4;
        list.push_back({"classic geometry with windows", p});
    }
    {
        // Centre (15, 10): pixel (i, j) mirrors (30 - i, 20 - j), column 0 and row 0 have none.
        SpiralParams p = sized(30, 20, 2);
        p.n = -5;
        p.aperture = Ring{12, 4};
        p.phase = 20;
        list.push_back({"even size, default centre, odd n: point-mirrored pairs", p});
    }
    {
        SpiralParams p = sized(29, 21, 4);
        p.type = SpiralType::Archimedes;
        p.a = 3;
        p.n = 4;
        p.inner = Ring{3, 2};
        list.push_back({"odd size, default centre, even n: point-mirrored pairs", p});
    }
    {
        SpiralParams p = sized(31, 23, 2);
        p.n = -3;
        p.profile = Profile::Square;
        p.duty = 0.3;
        p.aperture = Ring{12, 3};
        p.centre_x = 15;
        p.centre_y = 11;
        list.push_back({"square, duty 0.3, odd n: point-mirrored pairs", p});
    }
    {
        SpiralParams p = sized(30, 20, 4);
        p.n = 4;
        p.k = -0.2;
        p.profile = Profile::Triangle;
        p.inner = Ring{3, 0};
        list.push_back({"triangle, even n, hard inner edge", p});
    }
    {
        SpiralParams p = sized(27, 25, 3);
        p.type = SpiralType::Archimedes;
        p.a = 1.5;
        p.n = 2;
        p.profile = Profile::Sawtooth;
        p.antialias = Antialias::None;
        list.push_back({"sawtooth at the point, Archimedean", p});
    }
    {
        SpiralParams p = sized(25, 25, 1);
        p.phi = 0;
        p.n = 7;
        p.profile = Profile::Square;
        p.duty = 0.25; // the ray x = 0, y > 0 has psi = 7 pi/2: u = 1/4 to within an ulp
        p.antialias = Antialias::None;
        p.fade_centre = false;
        list.push_back({"square radial bars at the point, S=1, rays on the jump", p});
    }
    {
        SpiralParams p = sized(25, 25, 1);
        p.phi = 0;
        p.n = 2; // the ray x = 0, y > 0 has psi = pi: the jump at u = 1/2 to within an ulp
        p.profile = Profile::Sawtooth;
        p.antialias = Antialias::None;
        p.fade_centre = false;
        list.push_back({"sawtooth radial bars at the point, S=1, a ray on the jump", p});
    }
    {
        SpiralParams p = sized(21, 19, 2);
        p.phi = 0;
        p.n = 0;
        p.phase = 30;
        p.profile = Profile::Sawtooth;
        list.push_back({"no arms, radial: no gradient, P at the point", p});
    }
    {
        // 10^12 pixels from the centre the box holds 10^-13 of a period: its mean cancels
        // nearly every digit, and only the box's allowance keeps these pixels exact.
        SpiralParams p = sized(16, 12, 4);
        p.centre_x = 1e12;
        p.fade_centre = false;
        p.profile = Profile::Triangle;
        list.push_back({"triangle far from its centre", p});
    }
    {
        SpiralParams p = sized(500, 500, 1); // the cached tables' geometry: not for profiles
        p.profile = Profile::Square;
        p.fade_centre = false;
        list.push_back({"square in the classic geometry", p});
    }
    {
        SpiralParams p = sized(1, 1, 5);
        list.push_back({"one pixel, S=5", p});
    }
    {
        SpiralParams p = sized(40, 36, 2);
        p.gauss = 9.5;
        p.aperture = Ring{18, 3};
        list.push_back({"Gaussian envelope, aperture", p});
    }
    {
        SpiralParams p = sized(41, 37, 3);
        p.wedge = Wedge{90, 45, 10};
        p.n = -4;
        list.push_back({"soft wedge, odd size", p});
    }
    {
        SpiralParams p = sized(30, 20, 2);
        p.wedge = Wedge{-30, 100, 0};
        p.gauss = 40;
        p.type = SpiralType::Archimedes;
        p.a = 2;
        list.push_back({"hard wedge, Gaussian, Archimedean, mirrored size", p});
    }
    {
        SpiralParams p = sized(500, 500, 1); // the cached polar tables' geometry
        p.wedge = Wedge{200, 300, 30};
        list.push_back({"classic geometry with a wedge", p});
    }
    // Strongly clipped: wide areas exactly 0 and 1, with every path the kernels take.
    {
        SpiralParams p = sized(48, 40, 4);
        p.contrast = 2;
        p.clip = true;
        p.n = 5;
        list.push_back({"clipped, S=4, odd n: point-mirrored pairs", p});
    }
    {
        SpiralParams p = sized(45, 31, 3);
        p.contrast = -1.7;
        p.mean = 0.45;
        p.clip = true;
        p.background = -0.2;
        p.aperture = Ring{17, 3};
        p.inner = Ring{3, 0};
        list.push_back({"clipped, S=3, windows, background below 0", p});
    }
    {
        SpiralParams p = sized(41, 27, 1);
        p.contrast = 3;
        p.clip = true;
        p.fade_centre = false;
        list.push_back({"clipped, S=1, fused pass", p});
    }
    {
        SpiralParams p = sized(500, 500, 1);
        p.contrast = 2;
        p.clip = true;
        p.mean = 0.3;
        list.push_back({"clipped, classic geometry (tables)", p});
    }
    // Wide enough for many vectors of columns drawn with their reflections, and the columns
    // between them (an even and an odd width).
    {
        SpiralParams p = sized(150, 46, 3);
        p.n = 5;
        p.k = -0.3;
        p.contrast = 1.6;
        p.clip = true;
        p.aperture = Ring{60, 7};
        list.push_back({"reflections: sine, odd n, clipped, aperture", p});
    }
    {
        SpiralParams p = sized(137, 41, 2);
        p.n = -4;
        p.profile = Profile::Square;
        p.duty = 0.3;
        p.inner = Ring{9, 2};
        list.push_back({"reflections: square, negative even n, annulus", p});
    }
    {
        SpiralParams p = sized(130, 33, 4);
        p.n = 3;
        p.profile = Profile::Sawtooth;
        p.type = SpiralType::Archimedes;
        p.a = 9;
        p.gauss = 30;
        list.push_back({"reflections: sawtooth, Archimedean, Gaussian", p});
    }
    {
        SpiralParams p = sized(121, 30, 2);
        p.n = 0;
        p.profile = Profile::Triangle;
        p.antialias = Antialias::None;
        list.push_back({"reflections: triangle rings", p});
    }
    return list;
}

template <class T> std::vector<T> drawn(const SpiralModel& model, const ShadeKernel& kernel) {
    std::vector<T> out(static_cast<std::size_t>(model.params.width) *
                       static_cast<std::size_t>(model.params.height));
    (void)draw_rows_with(model, 0, model.params.height, std::span<T>(out), kernel);
    return out;
}

TEST(SpiralRaster, EveryPixelEqualsTheReferenceWithEveryKernel) {
    for (const Case& c : cases()) {
        const SpiralModel model = resolve(c.params);
        const std::vector<long double> v = reference::spiral_values(model);
        const auto first_f64 = drawn<double>(model, supported_kernels().front());
        for (const ShadeKernel& kernel : supported_kernels()) {
            SCOPED_TRACE(std::string(c.name) + " with " + kernel.name);
            const auto u8 = drawn<std::uint8_t>(model, kernel);
            const auto u16 = drawn<std::uint16_t>(model, kernel);
            const auto f32 = drawn<float>(model, kernel);
            const auto f64 = drawn<double>(model, kernel);
            for (std::size_t at = 0; at < v.size(); ++at) {
                ASSERT_EQ(u8[at], static_cast<std::uint8_t>(nearbyintl(v[at] * 255))) << at;
                ASSERT_EQ(u16[at], static_cast<std::uint16_t>(nearbyintl(v[at] * 65535))) << at;
                // A float is the definition rounded once; a double the same bits in every kernel.
                ASSERT_EQ(f32[at], static_cast<float>(v[at])) << at;
                ASSERT_LE(std::fabs(f64[at] - v[at]), 1e-12L) << at;
                ASSERT_EQ(std::bit_cast<std::uint64_t>(f64[at]),
                          std::bit_cast<std::uint64_t>(first_f64[at]))
                    << at;
            }
        }
        // The entry every front end's double output calls: the widest kernel's values.
        std::vector<double> f64(v.size());
        draw_rows(model, 0, model.params.height, std::span<double>(f64));
        EXPECT_EQ(f64, drawn<double>(model, supported_kernels().front())) << c.name;
    }
}

// A float from a kernel lies within its bound of the definition, but a float rounding midpoint
// can lie within that bound too: such a float is recomputed. This stimulus once drew pixel
// [234, 326] one ulp away from the definition's float.
TEST(SpiralRaster, FloatsNearAMidpointAreTheDefinitionRoundedOnce) {
    StimulusJob job;
    for (const auto& [key, text] : std::vector<std::pair<std::string, std::string>>{
             {"size", "500x500"},
             {"n", "100"},
             {"a", "3.5"},
             {"phi", "0"},
             {"supersample", "1"},
             {"background", "0.27294419697628447"},
             {"inner", "10.593113388123774,0.01346042934591285"},
             {"center", "230.79116893097685,4.495803118765473"}})
        set_parameter(job, key, text);
    const SpiralModel model = resolve(job.params);
    for (const ShadeKernel& kernel : supported_kernels()) {
        const auto f32 = drawn<float>(model, kernel);
        for (std::int32_t j = 0; j < 500; ++j)
            for (std::int32_t i = 0; i < 500; ++i)
                ASSERT_EQ(f32[static_cast<std::size_t>(j) * 500 + static_cast<std::size_t>(i)],
                          static_cast<float>(spiral_pixel_value(model, i, j)))
                    << kernel.name << " [" << i << ", " << j << "]";
    }
}

// Doubles and clipped values come from the vector kernels, not the plain code: a regression here
// is a slowdown of a hundred times (every pixel recomputed) that no value would show.
TEST(SpiralRaster, DoublesAndClippedValuesComeFromTheVectorPath) {
    SpiralParams plain = sized(96, 96, 4);
    plain.aperture = Ring{40, 5};
    SpiralParams clipped = sized(96, 96, 4);
    clipped.contrast = 2;
    clipped.clip = true;
    SpiralParams clipped_s1 = clipped;
    clipped_s1.supersample = 1;
    clipped_s1.fade_centre = false;
    for (const SpiralParams& p : {plain, clipped, clipped_s1}) {
        const SpiralModel model = resolve(p);
        for (const ShadeKernel& kernel : supported_kernels()) {
            SCOPED_TRACE(std::string(kernel.name) + " S=" + std::to_string(p.supersample) +
                         (p.clip ? " clipped" : ""));
            std::vector<std::uint8_t> u8(96 * 96);
            std::vector<std::uint16_t> u16(96 * 96);
            std::vector<float> f32(96 * 96);
            std::vector<double> f64(96 * 96);
            // The centre, a few near-ties, and near the clipped areas' edges a few tiny floats.
            for (const RasterStats& stats :
                 {draw_rows_with(model, 0, 96, std::span(u8), kernel),
                  draw_rows_with(model, 0, 96, std::span(u16), kernel),
                  draw_rows_with(model, 0, 96, std::span(f32), kernel),
                  draw_rows_with(model, 0, 96, std::span(f64), kernel)}) {
                EXPECT_TRUE(stats.vectorised);
                EXPECT_LT(stats.recomputed, 96u * 96u / 50);
            }
            if (p.clip) {
                EXPECT_GT(std::count(f32.begin(), f32.end(), 0.0f), 96 * 96 / 10);
            }
        }
    }
}

TEST(SpiralRaster, MostPixelsComeFromTheVectorPath) {
    SpiralParams p = sized(64, 64, 2);
    p.aperture = Ring{30, 5};
    const SpiralModel model = resolve(p);
    std::vector<std::uint16_t> out(64 * 64);
    const RasterStats stats =
        draw_rows_with(model, 0, 64, std::span(out), supported_kernels().back());
    EXPECT_TRUE(stats.vectorised);
    EXPECT_LT(stats.recomputed, 64u); // the centre and a few near-ties
}

// The profiles' own allowances keep the plain code to a few pixels, anti-aliased or not (the
// square at the point gives exact ties, v = m where as many samples are +1 as -1: those few
// per cent go to the plain code).
TEST(SpiralRaster, ProfilesComeMostlyFromTheVectorPath) {
    for (const Profile profile : {Profile::Square, Profile::Triangle, Profile::Sawtooth}) {
        for (const Antialias antialias : {Antialias::Box, Antialias::None}) {
            SpiralParams p = sized(64, 64, 2);
            p.aperture = Ring{30, 5};
            p.profile = profile;
            p.antialias = antialias;
            const SpiralModel model = resolve(p);
            std::vector<std::uint16_t> out(64 * 64);
            const RasterStats stats =
                draw_rows_with(model, 0, 64, std::span(out), supported_kernels().back());
            EXPECT_TRUE(stats.vectorised);
            EXPECT_LT(stats.recomputed, 4096u / 20)
                << profile_name(profile) << " " << static_cast<int>(antialias);
        }
    }
}

TEST(SpiralRaster, GaussianAndSoftWedgeComeFromTheVectorPath) {
    SpiralParams p = sized(64, 64, 2);
    p.gauss = 20;
    p.wedge = Wedge{90, 60, 10};
    const SpiralModel model = resolve(p);
    std::vector<std::uint16_t> out(64 * 64);
    for (const ShadeKernel& kernel : supported_kernels()) {
        const RasterStats stats = draw_rows_with(model, 0, 64, std::span(out), kernel);
        EXPECT_TRUE(stats.vectorised) << kernel.name;
        EXPECT_LT(stats.recomputed, 64u) << kernel.name;
    }
}

TEST(SpiralRaster, BandsEqualTheWholeImage) {
    SpiralParams p = sized(45, 31, 3);
    p.aperture = Ring{20, 3};
    const SpiralModel model = resolve(p);
    std::vector<std::uint16_t> whole(45 * 31);
    draw_rows(model, 0, 31, std::span(whole));
    for (const auto& [first, rows] : {std::pair{0, 7}, {7, 1}, {8, 23}, {30, 1}, {12, 0}}) {
        std::vector<std::uint16_t> band(static_cast<std::size_t>(rows) * 45);
        draw_rows(model, first, rows, std::span(band));
        for (std::size_t at = 0; at < band.size(); ++at)
            ASSERT_EQ(band[at], whole[static_cast<std::size_t>(first) * 45 + at]) << first;
    }
}

TEST(SpiralRaster, ConcurrentCallersGetTheirOwnPictures) {
    // Several threads draw at once (the pool then runs a busy caller's parts on its own thread).
    std::vector<SpiralModel> models;
    std::vector<std::vector<std::uint16_t>> expected;
    for (int arms = 1; arms <= 4; ++arms) {
        SpiralParams p = sized(57, 41, 2);
        p.n = arms;
        p.aperture = Ring{25, 4};
        models.push_back(resolve(p));
        expected.emplace_back(57 * 41);
        draw_rows(models.back(), 0, 41, std::span(expected.back()));
    }
    std::vector<std::vector<std::uint16_t>> got(models.size(), std::vector<std::uint16_t>(57 * 41));
    std::vector<std::thread> threads;
    for (std::size_t m = 0; m < models.size(); ++m)
        threads.emplace_back([&, m] {
            for (int round = 0; round < 5; ++round)
                draw_rows(models[m], 0, 41, std::span(got[m]));
        });
    for (std::thread& t : threads)
        t.join();
    for (std::size_t m = 0; m < models.size(); ++m)
        EXPECT_EQ(got[m], expected[m]) << "arms " << m + 1;
}

TEST(SpiralRaster, BadArgumentsThrowWithoutWriting) {
    const SpiralModel model = resolve(sized(10, 6, 1));
    struct Bad {
        std::int32_t first, rows;
        std::size_t size;
        const char* message;
    };
    const Bad bads[] = {
        {-1, 2, 20, "rows -1 to 0 are not all among the 6 rows of the image"},
        {5, 2, 20, "rows 5 to 6 are not all among the 6 rows of the image"},
        {0, 2, 19, "the output holds 19 values, 20 are needed"},
        {0, 1, 20, "the output holds 20 values, 10 are needed"},
    };
    for (const Bad& bad : bads) {
        std::vector<std::uint8_t> out(bad.size, 7);
        try {
            draw_rows(model, bad.first, bad.rows, std::span(out));
            ADD_FAILURE() << bad.message;
        } catch (const Error& e) {
            EXPECT_EQ(std::string(e.what()), bad.message);
        }
        for (std::uint8_t value : out)
            ASSERT_EQ(value, 7);
    }
}

// With 500 x 500, the default centre, S = 1, phase 0, m = 0.5, c = 1 and no windows the model
// reduces to the classic definition: the same picture as the classic plain formulation.
TEST(SpiralRaster, ClassicParametersGiveTheClassicPicture) {
    const RasterParams sets[] = {
        {3, 10.0, 0.1, PhaseLaw::Logarithmic},        {-7, 0.001, -0.001, PhaseLaw::Logarithmic},
        {1, 2147483.647, 2.5, PhaseLaw::Logarithmic}, {3, 10.0, 0.1, PhaseLaw::Archimedean},
        {0, -0.5, 0.1, PhaseLaw::Archimedean},        {12, 10.0, 0.1, PhaseLaw::Radial},
        {-1000001, 10.0, 0.1, PhaseLaw::Radial},
    };
    for (const RasterParams& classic : sets) {
        SpiralParams p = sized(500, 500, 1);
        p.type =
            classic.law == PhaseLaw::Archimedean ? SpiralType::Archimedes : SpiralType::Logarithmic;
        p.n = classic.n;
        p.a = classic.a;
        if (classic.law == PhaseLaw::Radial)
            p.phi = 0;
        else if (classic.law == PhaseLaw::Logarithmic)
            p.k = classic.k;
        p.fade_centre = false;
        const SpiralModel model = resolve(p);
        std::vector<std::uint8_t> grey(500 * 500);
        draw_rows(model, 0, 500, std::span(grey));

        const reference::Result expected = reference::render(classic);
        ASSERT_TRUE(expected.picture);
        Picture rendered;
        draw_classic(classic, rendered);
        for (int y = 0; y < 500; ++y)
            for (int x = 0; x < 500; ++x) {
                const std::uint32_t colour = expected.picture->colour(x, y);
                ASSERT_EQ(grey[static_cast<std::size_t>(y) * 500 + static_cast<std::size_t>(x)] *
                              0x010101u,
                          colour)
                    << classic.n << " " << classic.a << " at " << x << "," << y;
                ASSERT_EQ(rendered.colour(x, y), colour);
            }
    }
}

} // namespace
} // namespace kestravel
