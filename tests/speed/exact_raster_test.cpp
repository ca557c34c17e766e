// The fast raster must equal the plain long double formulation in every pixel. A mismatch means
// the error bound in shade_plan.cpp is wrong: fix the bound, never this test.

#include "grating/classic/relations.hpp"
#include "grating/error.hpp"
#include "grating/raster/raster.hpp"
#include "reference_raster.hpp"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <gtest/gtest.h>
#include <random>
#include <sstream>
#include <string>
#include <vector>

namespace kestravel {
namespace {

constexpr auto Logarithmic = PhaseLaw::Logarithmic;
constexpr auto Archimedean = PhaseLaw::Archimedean;
constexpr auto Radial = PhaseLaw::Radial;

#if defined(__SANITIZE_ADDRESS__)
constexpr int sets_per_batch = 12; // slower there, and the suite shares two cores
#else
constexpr int sets_per_batch = 24;
#endif
constexpr int batches = 8;

std::string describe(const RasterParams& p) {
    std::ostringstream text;
    text.precision(17);
    text << "n=" << p.n << " a=" << p.a << " k=" << p.k << " " << phase_name(p.law);
    return text.str();
}

// Seeded, so every run tries the same sets; each batch has its own stream.
class SpreadOfParameters {
  public:
    explicit SpreadOfParameters(int batch) : random_(0x6b657374u + static_cast<unsigned>(batch)) {}

    RasterParams next() {
        RasterParams p;
        const auto kind = pick(10);
        p.law = kind < 4 ? Logarithmic : kind < 7 || kind == 9 ? Archimedean : Radial;
        p.n = arms();
        p.a = scale();
        if (p.law == Archimedean && pick(4) == 0) p.a = -p.a;
        p.k = growth(p.n);
        return p;
    }

  private:
    std::uint32_t pick(std::uint32_t count) {
        return static_cast<std::uint32_t>(random_() % count);
    }
    // Log-uniform magnitude between 1 and 2^31 - 1.
    std::int64_t magnitude() {
        const double exponent = static_cast<double>(random_() % 1000000) / 1000000.0 * 31.0;
        return std::min<std::int64_t>(static_cast<std::int64_t>(std::exp2(exponent)), 2147483647);
    }
    std::int32_t field() {
        const auto m = static_cast<std::int32_t>(magnitude());
        return pick(2) == 0 ? m : -m;
    }
    std::int32_t arms() {
        switch (pick(6)) {
        case 0:
            return static_cast<std::int32_t>(pick(41)) - 20;
        case 1: {
            const std::int32_t extremes[] = {2147483647, -2147483647, -2147483647 - 1, 0, 1, -1};
            return extremes[pick(6)];
        }
        default:
            return field();
        }
    }
    double scale() {
        switch (pick(5)) {
        case 0:
            return static_cast<double>(1 + pick(300)); // r = a exactly on many pixels
        case 1:
            return from_thousandths(pick(2) == 0 ? 1 : 2147483647);
        default:
            return from_thousandths(static_cast<std::int32_t>(magnitude()));
        }
    }
    double growth(std::int32_t n) {
        switch (pick(6)) {
        case 0:
            return from_thousandths(pick(2) == 0 ? 1 : -1);
        case 1:
            return from_thousandths(pick(2) == 0 ? 2147483647 : -2147483647);
        case 2: // as the phi-based draw derives it
            if (n != 0) {
                const auto phi = static_cast<std::int32_t>(pick(179)) - 89;
                if (phi != 0) return k_of_phi(n, phi);
            }
            return 0.1;
        case 3:
            return k_of_p(static_cast<std::int32_t>(1 + pick(99))); // as the p-based draw does
        default: {
            const std::int32_t f = field();
            return from_thousandths(f == 0 ? 1 : f);
        }
        }
    }

    std::mt19937_64 random_;
};

// Every pixel of the fast raster, with each kernel, against the plain formulation.
void expect_same_as_plain(const RasterParams& params, std::vector<std::size_t>* recomputed) {
    // (recomputed: receives how many pixels the widest kernel left to the plain code)
    const reference::Result plain = reference::render(params);
    ASSERT_TRUE(plain.picture) << describe(params) << " faulted: " << plain.fault;
    for (const ShadeKernel& kernel : supported_kernels()) {
        Picture fast;
        const RasterStats stats = draw_classic_with(params, fast, kernel);
        EXPECT_TRUE(stats.vectorised) << describe(params);
        if (recomputed && &kernel == &supported_kernels().front())
            recomputed->push_back(stats.recomputed);
        if (fast == *plain.picture) continue;
        int wrong = 0;
        for (int y = 0; y < Picture::height; ++y)
            for (int x = 0; x < Picture::width; ++x)
                if (fast.colour(x, y) != plain.picture->colour(x, y) && ++wrong <= 5)
                    ADD_FAILURE() << kernel.name << ' ' << describe(params) << " pixel (" << x
                                  << ", " << y << "): " << (fast.colour(x, y) & 0xFF)
                                  << " instead of " << (plain.picture->colour(x, y) & 0xFF);
        ADD_FAILURE() << kernel.name << ' ' << describe(params) << ": " << wrong
                      << " pixels differ";
    }
}

class SeededSpread : public testing::TestWithParam<int> {};

TEST_P(SeededSpread, EveryPixelEqualsThePlainFormulation) {
    SpreadOfParameters spread(GetParam());
    std::vector<std::size_t> recomputed;
    for (int s = 0; s < sets_per_batch; ++s) {
        const RasterParams params = spread.next();
        SCOPED_TRACE(describe(params));
        expect_same_as_plain(params, &recomputed);
    }
    // How many pixels the plain code had to decide: the cost of exactness, for the record.
    std::size_t most = 0, total = 0;
    std::string worst;
    SpreadOfParameters again(GetParam());
    for (std::size_t r : recomputed) {
        const RasterParams params = again.next();
        if (r > most) worst = describe(params);
        most = std::max(most, r);
        total += r;
    }
    std::vector<std::size_t> sorted = recomputed;
    std::sort(sorted.begin(), sorted.end());
    const std::size_t median = sorted[sorted.size() / 2];
    RecordProperty("recomputed_median", static_cast<int>(median));
    RecordProperty("recomputed_max", static_cast<int>(most));
    std::cout << "pixels recomputed per picture: median " << median << ", mean "
              << total / recomputed.size() << ", max " << most << " (" << worst << ")\n";
}

INSTANTIATE_TEST_SUITE_P(Batches, SeededSpread, testing::Range(0, batches));

// Sets chosen by hand: the window's defaults, the extremes of every field, structural ties.
TEST(ExactRaster, ChosenSetsEqualThePlainFormulation) {
    const RasterParams sets[] = {
        {3, 10.0, 0.1, Logarithmic},
        {3, 10.0, 0.1, Archimedean},
        {12, 10.0, 0.1, Radial},
        {1, 10.0, 0.1, Radial},
        {2147483647, 0.001, 0.001, Logarithmic},
        {-2147483647 - 1, 2147483.647, -0.001, Logarithmic},
        {-2147483647, 2147483.647, 2147483.647, Logarithmic},
        {2147483647, 0.001, 0.1, Archimedean},
        {-2147483647 - 1, -0.001, 0.1, Archimedean},
        {2147483647, 10.0, 0.1, Radial},
        {-2147483647 - 1, 10.0, 0.1, Radial},
        {0, 10.0, 0.1, Logarithmic},    // rings
        {0, 10.0, 0.1, Archimedean},    // rings
        {0, 10.0, 0.1, Radial},         // every sample a tie: sin 0 = 0
        {4, 250.0, 0.001, Logarithmic}, // r = a on the axes
        {0, 5.0, 1.0, Logarithmic},     // r = a on a circle of pixels
        {2, 0.0, 0.0, Radial},          // a and k unused: no fault
        {1, -5.0, 0.0, Archimedean},    // k unused by the Archimedean phase
    };
    for (const RasterParams& params : sets) {
        SCOPED_TRACE(describe(params));
        expect_same_as_plain(params, nullptr);
    }
}

// A fault stops the draw before any pixel changes, with the plain formulation's message.
TEST(ExactRaster, FaultsLeaveThePictureUntouched) {
    const RasterParams faulty[] = {
        {3, 0.0, 0.1, Logarithmic},   // r / a: division by zero
        {3, 0.0, 0.1, Archimedean},   // r / a: division by zero
        {3, 10.0, 0.0, Logarithmic},  // 1 / k: division by zero
        {3, -10.0, 0.1, Logarithmic}, // ln of a negative number: invalid operation
    };
    for (const RasterParams& params : faulty) {
        SCOPED_TRACE(describe(params));
        const reference::Result plain = reference::render(params);
        ASSERT_FALSE(plain.picture);
        for (const ShadeKernel& kernel : supported_kernels()) {
            Picture picture;
            draw_classic_with({5, 20.0, -0.3, Archimedean}, picture, kernel);
            const Picture before = picture;
            try {
                draw_classic_with(params, picture, kernel);
                ADD_FAILURE() << kernel.name << ": no fault";
            } catch (const Error& error) {
                EXPECT_EQ(error.what(), plain.fault) << kernel.name;
            }
            EXPECT_TRUE(picture == before) << kernel.name;
        }
    }
}

// draw_classic() itself takes the fast path and gives the same picture.
TEST(ExactRaster, RenderUsesTheWidestKernel) {
    const RasterParams params{-7, 12.5, 0.25, Logarithmic};
    Picture by_render, by_kernel;
    draw_classic(params, by_render);
    draw_classic_with(params, by_kernel, supported_kernels().front());
    EXPECT_TRUE(by_render == by_kernel);
    EXPECT_STREQ(supported_kernels().back().name, "sse2");
}

} // namespace
} // namespace kestravel
