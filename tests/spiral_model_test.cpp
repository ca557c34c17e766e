// resolve(): the tightness relations, the reported values, the alias radius and every refusal.

#include "grating/error.hpp"
#include "grating/rounded_math.hpp"
#include "grating/spiral/model.hpp"
#include "grating/spiral/refusal.hpp"

#include <cmath>
#include <functional>
#include <gtest/gtest.h>
#include <string>

namespace kestravel {
namespace {

constexpr long double pi = 3.141592653589793238462643383279502884L;

SpiralParams small() {
    SpiralParams p;
    p.width = 64;
    p.height = 48;
    return p;
}

TEST(SpiralModel, DefaultsAndCentre) {
    SpiralParams p = small();
    p.width = 37;
    p.height = 23;
    const SpiralModel m = resolve(p);
    EXPECT_EQ(m.centre_x, 18.0);
    EXPECT_EQ(m.centre_y, 11.0);
    EXPECT_EQ(m.phase, PhaseLaw::Logarithmic);
    EXPECT_EQ(m.k, 0.1);
    EXPECT_EQ(m.n, 3);
    EXPECT_EQ(m.background, 0.5);
    EXPECT_EQ(*m.k_value, 0.1);
    EXPECT_EQ(*m.phi_degrees, static_cast<double>(rounded::atan(1 / (3 * 0.1L)) * 180 / pi));
    EXPECT_EQ(*m.p_percent, static_cast<double>(100 * rounded::exp(-2 * pi * 0.1)));
}

TEST(SpiralModel, TightnessRelations) {
    struct Row {
        const char* name;
        std::function<void(SpiralParams&)> set;
        PhaseLaw phase;
        std::int32_t n;
        double k; // NaN: no k reported
        double phi, p;
    };
    const long double k_phi30 = 1 / (3 * rounded::tan(30 * pi / 180));
    const long double k_p50 = -rounded::ln(0.5L) / (2 * pi);
    const auto phi_of = [](long double n, long double k) {
        return static_cast<double>(rounded::atan(1 / (n * k)) * 180 / pi);
    };
    const auto p_of = [](double k) { return static_cast<double>(100 * rounded::exp(-2 * pi * k)); };
    const double nan = std::nan("");
    const Row rows[] = {
        {"k", [](SpiralParams& p) { p.k = -0.25; }, PhaseLaw::Logarithmic, 3, -0.25,
         phi_of(3, -0.25), p_of(-0.25)},
        {"phi 30", [](SpiralParams& p) { p.phi = 30; }, PhaseLaw::Logarithmic, 3,
         static_cast<double>(k_phi30), 30, p_of(static_cast<double>(k_phi30))},
        {"phi 0: radial bars", [](SpiralParams& p) { p.phi = 0; }, PhaseLaw::Radial, 3, nan, 0, 0},
        {"phi 90: rings", [](SpiralParams& p) { p.phi = 90; }, PhaseLaw::Logarithmic, 0, 0.1, 90,
         p_of(0.1)},
        {"phi -90: rings", [](SpiralParams& p) { p.phi = -90; }, PhaseLaw::Logarithmic, 0, 0.1, -90,
         p_of(0.1)},
        {"n 0 with phi 90: rings",
         [](SpiralParams& p) {
             p.n = 0;
             p.phi = 90;
         },
         PhaseLaw::Logarithmic, 0, 0.1, 90, p_of(0.1)},
        {"p 50", [](SpiralParams& p) { p.p = 50; }, PhaseLaw::Logarithmic, 3,
         static_cast<double>(k_p50), phi_of(3, static_cast<double>(k_p50)), 50},
        {"n 0 with k: phi 90",
         [](SpiralParams& p) {
             p.n = 0;
             p.k = 0.3;
         },
         PhaseLaw::Logarithmic, 0, 0.3, 90, p_of(0.3)},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        SpiralParams p = small();
        row.set(p);
        const SpiralModel m = resolve(p);
        EXPECT_EQ(m.phase, row.phase);
        EXPECT_EQ(m.n, row.n);
        if (std::isnan(row.k)) {
            EXPECT_FALSE(m.k_value);
        } else {
            EXPECT_EQ(m.k, row.k);
            EXPECT_EQ(*m.k_value, row.k);
        }
        EXPECT_EQ(*m.phi_degrees, row.phi);
        EXPECT_EQ(*m.p_percent, row.p);
    }
}

// With no arms, an angle but 0 or 90 would claim a spacing of the rings it cannot set.
TEST(SpiralModel, PhiWithNoArmsIsRefused) {
    for (const double phi : {45.0, -30.0, 89.0}) {
        SpiralParams p = small();
        p.n = 0;
        p.phi = phi;
        try {
            (void)resolve(p);
            ADD_FAILURE() << phi << " was not refused";
        } catch (const Refused& e) {
            EXPECT_EQ(e.refusal().parameter, "phi");
            EXPECT_EQ(e.refusal().kind, RefusalKind::Conflict);
            EXPECT_EQ(e.refusal().sentence,
                      "with {n} 0, {phi} does not set the rings' spacing: give {k} or {p}");
        }
    }
}

TEST(SpiralModel, ArchimedeanReportsNoTightness) {
    SpiralParams p = small();
    p.type = SpiralType::Archimedes;
    p.a = -4;
    p.phase = 45;
    const SpiralModel m = resolve(p);
    EXPECT_EQ(m.phase, PhaseLaw::Archimedean);
    EXPECT_FALSE(m.k_value);
    EXPECT_FALSE(m.phi_degrees);
    EXPECT_FALSE(m.p_percent);
    EXPECT_EQ(m.phase0, static_cast<double>(45 * pi / 180));
}

TEST(SpiralModel, AliasRadiusAndLocalFrequency) {
    struct Row {
        std::function<void(SpiralParams&)> set;
        long double expected;
    };
    const long double f = 0.3;
    const Row rows[] = {
        {[](SpiralParams& p) { p.k = 0.2; }, sqrtl(25 + 9) / (2 * pi * f)},
        {[](SpiralParams& p) {
             p.phi = 0;
             p.n = -8;
         },
         8 / (2 * pi * f)},
        {[](SpiralParams& p) {
             p.type = SpiralType::Archimedes;
             p.a = 2;
         },
         3 / sqrtl((2 * pi * f) * (2 * pi * f) - 0.25L)},
    };
    for (const Row& row : rows) {
        SpiralParams p = small();
        p.max_frequency = 0.3;
        row.set(p);
        const SpiralModel m = resolve(p);
        ASSERT_TRUE(m.alias_radius);
        EXPECT_DOUBLE_EQ(*m.alias_radius, static_cast<double>(row.expected));
        EXPECT_NEAR(local_frequency(m, *m.alias_radius), 0.3, 1e-12);
        EXPECT_NEAR(local_frequency(m, 2 * *m.alias_radius) * 2, 0.3,
                    m.phase == PhaseLaw::Archimedean ? 0.3 : 1e-12);
    }
    SpiralParams off = small();
    off.fade_centre = false;
    EXPECT_FALSE(resolve(off).alias_radius);

    SpiralParams arch = small();
    arch.type = SpiralType::Archimedes;
    arch.a = 2;
    const SpiralModel m = resolve(arch);
    EXPECT_NEAR(local_frequency(m, 10), static_cast<double>(sqrtl(0.25L + 0.09L) / (2 * pi)),
                1e-15);
}

TEST(SpiralModel, RefusalsNameTheOption) {
    struct Row {
        std::function<void(SpiralParams&)> set;
        const char* message;
    };
    constexpr double inf = INFINITY;
    const Row rows[] = {
        {[](SpiralParams& p) { p.width = 0; }, "--size must be between 1 and 65535"},
        {[](SpiralParams& p) { p.height = 65536; }, "--size must be between 1 and 65535"},
        {[](SpiralParams& p) { p.supersample = 17; }, "--supersample must be between 1 and 16"},
        {[](SpiralParams& p) { p.supersample = 0; }, "--supersample must be between 1 and 16"},
        {[](SpiralParams& p) { p.centre_x = INFINITY; }, "--center must be a finite number"},
        {[](SpiralParams& p) { p.a = 0; }, "--a must be greater than 0 for a logarithmic spiral"},
        {[](SpiralParams& p) { p.a = -1; }, "--a must be greater than 0 for a logarithmic spiral"},
        {[](SpiralParams& p) { p.a = NAN; }, "--a must be a finite number"},
        {[](SpiralParams& p) {
             p.type = SpiralType::Archimedes;
             p.a = 0;
         },
         "--a must not be 0"},
        {[](SpiralParams& p) {
             p.type = SpiralType::Archimedes;
             p.k = 0.1;
         },
         "--k cannot be used with --type archimedes"},
        {[](SpiralParams& p) {
             p.type = SpiralType::Archimedes;
             p.phi = 10;
         },
         "--phi cannot be used with --type archimedes"},
        {[](SpiralParams& p) {
             p.type = SpiralType::Archimedes;
             p.p = 10;
         },
         "--p cannot be used with --type archimedes"},
        {[](SpiralParams& p) {
             p.k = 0.1;
             p.phi = 10;
         },
         "--k and --phi cannot be used together"},
        {[](SpiralParams& p) {
             p.phi = 10;
             p.p = 10;
         },
         "--phi and --p cannot be used together"},
        {[](SpiralParams& p) { p.k = 0; }, "--k must not be 0"},
        {[](SpiralParams& p) {
             p.profile = Profile::Square;
             p.duty = 0;
         },
         "--duty must be greater than 0 and less than 1"},
        {[](SpiralParams& p) {
             p.profile = Profile::Square;
             p.duty = 1;
         },
         "--duty must be greater than 0 and less than 1"},
        {[](SpiralParams& p) { p.duty = 0.3; }, "--duty cannot be used with --profile sine"},
        {[](SpiralParams& p) {
             p.profile = Profile::Triangle;
             p.duty = 0.5;
         },
         "--duty cannot be used with --profile triangle"},
        {[](SpiralParams& p) { p.p = 0; }, "--p must be greater than 0 and not 100"},
        {[](SpiralParams& p) { p.p = 100; }, "--p must be greater than 0 and not 100"},
        {[](SpiralParams& p) { p.p = -5; }, "--p must be greater than 0 and not 100"},
        {[](SpiralParams& p) { p.k = -120; },
         "the ring ratio of --k -120 is beyond the range of a double"},
        {[](SpiralParams& p) { p.mean = 0.8; },
         "--mean 0.8 with --contrast 1 gives values up to 1.6, outside [0, 1]; use --clip to "
         "clip them"},
        {[](SpiralParams& p) { p.contrast = -1.5; },
         "--mean 0.5 with --contrast -1.5 gives values up to 1.25, outside [0, 1]; use --clip "
         "to clip them"},
        {[](SpiralParams& p) {
             p.mean = -0.1;
             p.contrast = 0;
         },
         "--mean -0.1 with --contrast 0 gives values down to -0.1, outside [0, 1]; use --clip "
         "to clip them"},
        {[](SpiralParams& p) { p.background = 1.5; },
         "--background 1.5 is outside [0, 1]; use --clip to clip it"},
        {[](SpiralParams& p) {
             p.aperture = Ring{-1, 3};
         },
         "--aperture R must be at least 0"},
        {[](SpiralParams& p) {
             p.aperture = Ring{100, -3};
         },
         "--aperture EDGE must be at least 0"},
        {[](SpiralParams& p) {
             p.inner = Ring{5, -1};
         },
         "--inner EDGE must be at least 0"},
        {[](SpiralParams& p) { p.fade_edge = -1; }, "--fade-edge must be at least 0"},
        {[](SpiralParams& p) { p.max_frequency = 0; }, "--max-frequency must be greater than 0"},
        {[](SpiralParams& p) { p.phase = inf; }, "--phase must be a finite number"},
        {[](SpiralParams& p) {
             p.type = SpiralType::Archimedes;
             p.a = 0.25;
         },
         "the rings themselves are too fine for --max-frequency 0.475"},
        // The option given is named, not the growth constant it made.
        {[](SpiralParams& p) { p.phi = -180; },
         "the ring ratio of --phi -180 (growth constant -6644662716352850944) is beyond the range "
         "of a double"},
        // A value just beyond 1 is not shown as 1.
        {[](SpiralParams& p) { p.contrast = 1.0000000000000002; },
         "--mean 0.5 with --contrast 1.0000000000000002 gives values up to 1.000000000000000111, "
         "outside [0, 1]; use --clip to clip them"},
    };
    for (const Row& row : rows) {
        SpiralParams p = small();
        row.set(p);
        try {
            (void)resolve(p);
            ADD_FAILURE() << "accepted: " << row.message;
        } catch (const Error& e) {
            EXPECT_EQ(std::string(e.what()), row.message);
        }
    }
}

TEST(SpiralModel, ClipAcceptsValuesOutsideTheRange) {
    SpiralParams p = small();
    p.mean = 0.8;
    p.background = 1.5;
    p.clip = true;
    const SpiralModel m = resolve(p);
    EXPECT_EQ(m.value_min, 0.0);
    EXPECT_EQ(m.value_max, 1.0);
}

} // namespace
} // namespace kestravel
