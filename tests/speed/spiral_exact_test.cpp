// The general raster against the plain reference over a seeded spread of models: sizes, centres,
// supersampling, every phase, tightness given each way, windows with soft and hard edges, clipped
// and unclipped values; 8 and 16 bits and floats exactly, doubles within 1e-12 and the same bits
// from every kernel. A mismatch
// means the error bound in grating/raster/detail/shade_plan.cpp is wrong: fix the bound, never this
// test.

#include "grating/error.hpp"
#include "grating/raster/raster.hpp"
#include "reference_spiral.hpp"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <gtest/gtest.h>
#include <random>
#include <sstream>
#include <string>
#include <vector>

namespace kestravel {
namespace {

#if defined(__SANITIZE_ADDRESS__)
constexpr int sets = 100;
#else
constexpr int sets = 400;
#endif

std::string describe(const SpiralParams& p) {
    std::ostringstream text;
    text.precision(17);
    text << p.width << "x" << p.height << " S=" << p.supersample << " n=" << p.n << " a=" << p.a
         << (p.type == SpiralType::Archimedes ? " archimedean" : " logarithmic");
    if (p.k) text << " k=" << *p.k;
    if (p.phi) text << " phi=" << *p.phi;
    if (p.p) text << " p=" << *p.p;
    if (p.centre_x) text << " cx=" << *p.centre_x << " cy=" << *p.centre_y;
    text << " phase=" << p.phase << " m=" << p.mean << " c=" << p.contrast
         << (p.clip ? " clip" : "");
    if (p.aperture) text << " aperture=" << p.aperture->radius << "/" << p.aperture->edge;
    if (p.inner) text << " inner=" << p.inner->radius << "/" << p.inner->edge;
    const char* const profiles[] = {"sine", "square", "triangle", "sawtooth"};
    text << " profile=" << profiles[static_cast<int>(p.profile)]
         << (p.antialias == Antialias::Box ? " box" : " none");
    if (p.duty) text << " duty=" << *p.duty;
    if (p.gauss) text << " gauss=" << *p.gauss;
    if (p.wedge)
        text << " wedge=" << p.wedge->angle << "/" << p.wedge->width << "/" << p.wedge->edge;
    if (p.fade_centre) text << " fade=" << p.fade_edge << "@" << p.max_frequency;
    return text.str();
}

SpiralParams random_params(std::mt19937_64& random) {
    auto uniform = [&](double low, double high) {
        return std::uniform_real_distribution<double>(low, high)(random);
    };
    auto pick = [&](int count) {
        return static_cast<int>(random() % static_cast<unsigned>(count));
    };
    SpiralParams p;
    p.width = 1 + pick(40);
    p.height = 1 + pick(30);
    p.supersample = 1 + pick(4);
    if (pick(2)) {
        p.centre_x = std::round(uniform(-10, 50) * 8) / 8; // eighths: exact and near-exact cases
        p.centre_y = uniform(-10, 40);
    }
    const int arms[] = {0, 1, 2, 3, -3, 7, 12, -40, 1000, 2147483647};
    p.n = arms[pick(10)];
    p.type = pick(4) == 0 ? SpiralType::Archimedes : SpiralType::Logarithmic;
    if (p.type == SpiralType::Archimedes) {
        p.a = (pick(2) ? 1 : -1) * std::exp(uniform(std::log(0.4), std::log(1e4)));
    } else {
        p.a = std::exp(uniform(std::log(1e-3), std::log(1e6)));
        switch (pick(4)) {
        case 0:
            p.k = (pick(2) ? 1 : -1) * std::exp(uniform(std::log(1e-4), std::log(1e3)));
            break;
        case 1:
            p.phi = pick(5) == 0 ? 0.0 : std::round(uniform(-90, 90));
            break;
        case 2:
            p.p = std::exp(uniform(std::log(0.01), std::log(1e4)));
            break;
        default:
            break;
        }
        if (p.p && *p.p == 100) p.p = 50;
    }
    p.phase = pick(3) == 0 ? 0 : uniform(-720, 720);
    p.mean = pick(3) == 0 ? 0.5 : uniform(0, 1);
    p.contrast = pick(3) == 0 ? 1 : uniform(-1.5, 1.5);
    p.clip = true;
    if (pick(3) == 0) p.background = uniform(-0.5, 1.5);
    const double edges[] = {0, 0.5, 3, 10};
    if (pick(2)) p.aperture = Ring{uniform(0, 30), edges[pick(4)]};
    if (pick(3) == 0) p.inner = Ring{uniform(0, 8), edges[pick(4)]};
    p.fade_centre = pick(2) == 0;
    p.fade_edge = edges[pick(4)];
    p.max_frequency = uniform(0.1, 0.5);
    return p;
}

// The Gaussian envelope and the wedge, from a generator of their own (the spread above stays as
// it was): soft and hard wedge edges, widths up to the whole turn, angles beyond a turn.
void add_windows(SpiralParams& p, std::mt19937_64& random) {
    auto uniform = [&](double low, double high) {
        return std::uniform_real_distribution<double>(low, high)(random);
    };
    auto pick = [&](int count) {
        return static_cast<int>(random() % static_cast<unsigned>(count));
    };
    if (pick(3) != 0) p.gauss = std::exp(uniform(std::log(0.3), std::log(100)));
    if (pick(3) != 0) {
        const double widths[] = {360, 180, 90, 45, 10, 1};
        const double width = pick(2) ? widths[pick(6)] : uniform(0.5, 360);
        const double edge = pick(3) == 0 ? 0.0 : pick(2) ? width / 2 : uniform(0, width / 2);
        const double angles[] = {0, 90, -90, 180, 45, 720.5};
        p.wedge = Wedge{pick(2) ? angles[pick(6)] : uniform(-1000, 1000), width, edge};
    }
}

// Every pixel of one model against the reference, with every kernel: 8 and 16 bits and floats
// exactly (the definition rounded once), doubles within 1e-12 and identical across kernels. Adds
// to the counts.
struct Counts {
    std::size_t recomputed = 0, recomputed_doubles = 0, pixels = 0;
};

void expect_reference(const SpiralModel& model, Counts& counts) {
    const SpiralParams& p = model.params;
    const std::vector<long double> v = reference::spiral_values(model);
    std::vector<double> first_f64;
    for (const ShadeKernel& kernel : supported_kernels()) {
        SCOPED_TRACE(kernel.name);
        std::vector<std::uint8_t> u8(v.size());
        std::vector<std::uint16_t> u16(v.size());
        std::vector<float> f32(v.size());
        std::vector<double> f64(v.size());
        (void)draw_rows_with(model, 0, p.height, std::span(u8), kernel);
        const RasterStats stats = draw_rows_with(model, 0, p.height, std::span(u16), kernel);
        (void)draw_rows_with(model, 0, p.height, std::span(f32), kernel);
        const RasterStats doubles = draw_rows_with(model, 0, p.height, std::span(f64), kernel);
        counts.recomputed += stats.recomputed;
        counts.recomputed_doubles += doubles.recomputed;
        counts.pixels += v.size();
        for (std::size_t at = 0; at < v.size(); ++at) {
            ASSERT_EQ(u8[at], static_cast<std::uint8_t>(nearbyintl(v[at] * 255))) << at;
            ASSERT_EQ(u16[at], static_cast<std::uint16_t>(nearbyintl(v[at] * 65535))) << at;
            ASSERT_EQ(f32[at], static_cast<float>(v[at])) << at;
            ASSERT_LE(std::fabs(f64[at] - v[at]), 1e-12L) << at;
            if (!first_f64.empty()) {
                ASSERT_EQ(std::memcmp(&f64[at], &first_f64[at], sizeof(double)), 0) << at;
            }
        }
        if (first_f64.empty()) first_f64 = f64;
    }
}

void compare_spread(bool windows) {
    std::mt19937_64 random(20261214);
    std::mt19937_64 window_random(16);
    int drawn = 0;
    Counts counts;
    for (int set = 0; set < sets; ++set) {
        SpiralParams p = random_params(random);
        if (windows) add_windows(p, window_random);
        SpiralModel model;
        try {
            model = resolve(p);
        } catch (const Error&) {
            continue; // refused (for example rings too fine for the fade): nothing to draw
        }
        ++drawn;
        SCOPED_TRACE(describe(p));
        expect_reference(model, counts);
        if (testing::Test::HasFatalFailure()) return;
    }
    EXPECT_GT(drawn, sets / 2);
    std::printf("%d models drawn; pixels recomputed: 16-bit %zu, double %zu, of %zu\n", drawn,
                counts.recomputed, counts.recomputed_doubles, counts.pixels);
}

TEST(SpiralSpread, EveryPixelEqualsTheReference) {
    compare_spread(false);
}

TEST(SpiralSpread, EveryPixelWithGaussianAndWedgeEqualsTheReference) {
    compare_spread(true);
}

// The same spread with every profile, anti-aliased or not, duties across (0, 1) and, for half
// of them, the Gaussian and the wedge (its own generators, so the models above stay the same).
TEST(ProfileSpread, EveryPixelEqualsTheReference) {
    std::mt19937_64 random(20261215);
    std::mt19937_64 shapes(16);
    int drawn = 0;
    Counts counts;
    for (int set = 0; set < sets; ++set) {
        SpiralParams p = random_params(random);
        p.profile = static_cast<Profile>(1 + shapes() % 3);
        p.antialias = shapes() % 3 == 0 ? Antialias::None : Antialias::Box;
        const double duties[] = {0.5, 0.25, 0.9, 1e-3, 0.999, 0.3};
        if (p.profile == Profile::Square && shapes() % 2 == 0) p.duty = duties[shapes() % 6];
        if (shapes() % 2 == 0) add_windows(p, shapes);
        SpiralModel model;
        try {
            model = resolve(p);
        } catch (const Error&) {
            continue;
        }
        ++drawn;
        SCOPED_TRACE(describe(p));
        expect_reference(model, counts);
        if (testing::Test::HasFatalFailure()) return;
    }
    EXPECT_GT(drawn, sets / 2);
    std::printf("%d models drawn; pixels recomputed: 16-bit %zu, double %zu, of %zu\n", drawn,
                counts.recomputed, counts.recomputed_doubles, counts.pixels);
}

} // namespace
} // namespace kestravel
