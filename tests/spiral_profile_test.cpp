// The profiles of the plain definition: their values, their box means, and what the box does to
// pixels (no staircase or moire against a heavily supersampled picture; the mean where the
// grating is far finer than the samples).

#include "grating/spiral/model.hpp"
#include "grating/spiral/profile.hpp"
#include "grating/spiral/sample.hpp"

#include <cmath>
#include <gtest/gtest.h>

namespace kestravel {
namespace {

TEST(Profiles, ValuesAtThePoint) {
    struct Row {
        Profile profile;
        long double duty, u, value;
    };
    const Row rows[] = {
        {Profile::Square, 0.5L, 0, 1},
        {Profile::Square, 0.5L, 0.4999L, 1},
        {Profile::Square, 0.5L, 0.5L, -1},
        {Profile::Square, 0.3L, 0.29L, 1},
        {Profile::Square, 0.3L, 0.3L, -1},
        {Profile::Square, 0.3L, 0.99L, -1},
        {Profile::Triangle, 0.5L, 0, 0},
        {Profile::Triangle, 0.5L, 0.125L, 0.5L},
        {Profile::Triangle, 0.5L, 0.25L, 1},
        {Profile::Triangle, 0.5L, 0.5L, 0},
        {Profile::Triangle, 0.5L, 0.75L, -1},
        {Profile::Triangle, 0.5L, 0.875L, -0.5L},
        {Profile::Sawtooth, 0.5L, 0, 0},
        {Profile::Sawtooth, 0.5L, 0.25L, 0.5L},
        {Profile::Sawtooth, 0.5L, 0.5L, -1},
        {Profile::Sawtooth, 0.5L, 0.75L, -0.5L},
        {Profile::Sawtooth, 0.5L, 0.4375L, 0.875L},
    };
    for (const Row& row : rows)
        EXPECT_EQ(profile_point(row.profile, row.duty, row.u), row.value)
            << profile_name(row.profile) << " D=" << static_cast<double>(row.duty)
            << " u=" << static_cast<double>(row.u);
}

// The box mean equals the mean of P over its interval, found here by a fine midpoint sum.
TEST(Profiles, BoxMeanIsTheMeanOverTheInterval) {
    for (const Profile profile : {Profile::Square, Profile::Triangle, Profile::Sawtooth}) {
        for (const long double duty : {0.5L, 0.2L}) {
            if (profile != Profile::Square && duty != 0.5L) continue;
            for (const long double u : {0.0L, 0.1L, 0.3L, 0.5L, 0.74L, 0.99L}) {
                for (const long double width : {1e-3L, 0.2L, 0.7L, 1.3L, 2.5L}) {
                    const int steps = 200000;
                    long double sum = 0;
                    for (int e = 0; e < steps; ++e) {
                        const long double at = u - width / 2 + width * (e + 0.5L) / steps;
                        sum += profile_point(profile, duty, at - std::floor(at));
                    }
                    EXPECT_NEAR(static_cast<double>(profile_box_mean(profile, duty, u, width)),
                                static_cast<double>(sum / steps), 2e-5)
                        << profile_name(profile) << " D=" << static_cast<double>(duty)
                        << " u=" << static_cast<double>(u)
                        << " width=" << static_cast<double>(width);
                }
            }
        }
    }
}

// Where the interval holds whole periods (delta >= 2 pi) the mean is the profile's, plus the
// remainder's share, which vanishes as the width grows.
TEST(Profiles, WholePeriodsGiveTheProfileMean) {
    for (const Profile profile : {Profile::Square, Profile::Triangle, Profile::Sawtooth}) {
        const long double duty = profile == Profile::Square ? 0.3L : 0.5L;
        const long double mean = profile_mean(profile, duty);
        EXPECT_NEAR(static_cast<double>(mean), profile == Profile::Square ? -0.4 : 0.0, 1e-15);
        for (const long double u : {0.0L, 0.3L, 0.8L}) {
            for (const long double whole : {1.0L, 2.0L, 7.0L})
                EXPECT_NEAR(static_cast<double>(profile_box_mean(profile, duty, u, whole)),
                            static_cast<double>(mean), 1e-15);
            for (const long double width : {10.6L, 1000.3L, 1e6L + 0.5L})
                EXPECT_LE(std::fabs(profile_box_mean(profile, duty, u, width) - mean), 1 / width);
        }
    }
}

SpiralParams square_spiral(Antialias antialias, int supersample) {
    SpiralParams p;
    p.width = 48;
    p.height = 40;
    p.n = 5;
    p.k = 0.05;
    p.fade_centre = false;
    p.profile = Profile::Square;
    p.antialias = antialias;
    p.supersample = supersample;
    return p;
}

// Against a picture with 16 x 16 point samples per pixel, the box-filtered 4 x 4 picture is far
// closer than the point-sampled 4 x 4 one: the box removes the staircase and the moire.
TEST(Profiles, BoxFilteringFollowsTheSupersampledPicture) {
    const SpiralModel fine = resolve(square_spiral(Antialias::None, 16));
    const SpiralModel box = resolve(square_spiral(Antialias::Box, 4));
    const SpiralModel point = resolve(square_spiral(Antialias::None, 4));
    long double box_error = 0, point_error = 0;
    int counted = 0;
    for (int j = 0; j < fine.params.height; ++j)
        for (int i = 0; i < fine.params.width; ++i) {
            if (std::hypot(i - fine.centre_x, j - fine.centre_y) < 6) continue; // no samples
            const long double truth = spiral_pixel_value(fine, i, j);
            box_error += std::pow(spiral_pixel_value(box, i, j) - truth, 2);
            point_error += std::pow(spiral_pixel_value(point, i, j) - truth, 2);
            ++counted;
        }
    const double box_rms = std::sqrt(static_cast<double>(box_error / counted));
    const double point_rms = std::sqrt(static_cast<double>(point_error / counted));
    EXPECT_LT(box_rms, point_rms / 3) << box_rms << " " << point_rms;
}

// Rings 1/0.001 radians per pixel apart: each sample's box holds about 40 periods, so every pixel
// is within 1/40 of the profile's mean; point samples alias into stripes far from it.
TEST(Profiles, FarFinerThanTheSamplesGivesTheMean) {
    SpiralParams p;
    p.width = p.height = 32;
    p.type = SpiralType::Archimedes;
    p.a = 0.001;
    p.n = 0;
    p.fade_centre = false;
    p.profile = Profile::Square;
    p.duty = 0.25;
    const SpiralModel box = resolve(p);
    p.antialias = Antialias::None;
    const SpiralModel point = resolve(p);
    const long double mean = 0.5L * (1 + (2 * 0.25L - 1)); // m (1 + c (2D - 1))
    long double box_far = 0, point_far = 0;
    for (int j = 0; j < p.height; ++j)
        for (int i = 0; i < p.width; ++i) {
            box_far = std::fmax(box_far, std::fabs(spiral_pixel_value(box, i, j) - mean));
            point_far = std::fmax(point_far, std::fabs(spiral_pixel_value(point, i, j) - mean));
        }
    EXPECT_LT(box_far, 0.5L / 40);
    EXPECT_GT(point_far, 0.1L);
}

} // namespace
} // namespace kestravel
