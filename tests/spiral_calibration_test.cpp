// The levels of a calibrated display on tables whose shape defeats a search by equal buckets
// (long plateaus, a jump of many orders of magnitude): each value's level against a plain scan of
// the table from the bottom.

#include "grating/spiral/calibration.hpp"

#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <unistd.h>
#include <vector>

namespace kestravel {
namespace {

// The level by the rules, scanning from level 0: nearest (ties and plateaus to the lowest) or
// lo plus one where t < q.
std::uint32_t scanned_level(const std::vector<double>& l, double v, bool dithered, double t) {
    const double y = l.front() + v * (l.back() - l.front());
    std::size_t lo = 0;
    while (lo + 1 < l.size() && l[lo + 1] <= y)
        ++lo;
    if (lo + 1 == l.size()) return static_cast<std::uint32_t>(lo);
    if (dithered) return static_cast<std::uint32_t>(lo + (t < (y - l[lo]) / (l[lo + 1] - l[lo])));
    std::size_t lowest = lo;
    while (lowest > 0 && l[lowest - 1] == l[lo])
        --lowest;
    return static_cast<std::uint32_t>(y - l[lo] <= l[lo + 1] - y ? lowest : lo + 1);
}

std::vector<double> table(int shape) {
    std::vector<double> l(256);
    for (std::size_t d = 0; d < l.size(); ++d) {
        const double x = static_cast<double>(d);
        switch (shape) {
        case 0: // flat for 200 levels, then steep
            l[d] = d < 200 ? 0.0 : std::exp2(x - 200);
            break;
        case 1: // a plateau in the middle and a last level far above the rest
            l[d] = d == 255 ? 1e6 : (d > 100 && d < 180 ? 100.0 : x);
            break;
        default: // steps of very unequal height
            l[d] = std::floor(x / 16) * 1000 + x;
        }
    }
    return l;
}

TEST(CalibrationLevels, EqualAPlainScanOnUnevenTables) {
    const std::string path =
        (std::filesystem::temp_directory_path() / ("lut_" + std::to_string(::getpid()) + ".txt"))
            .string();
    for (int shape = 0; shape < 3; ++shape) {
        const std::vector<double> l = table(shape);
        {
            std::ofstream out(path);
            char line[40];
            for (const double value : l) {
                std::snprintf(line, sizeof line, "%.17g\n", value);
                out << line;
            }
        }
        for (const bool dithered : {false, true}) {
            CalibrationRequest request;
            request.lut = path;
            if (dithered) request.dither = Dither{DitherKind::Noise, 5};
            const Calibration calibration(request, 8);
            ASSERT_EQ(calibration.luminance(), l);
            // Values on a fine grid, and those that ask for each level's luminance exactly.
            std::vector<double> values;
            for (int i = 0; i <= 20000; ++i)
                values.push_back(i / 20000.0);
            for (const double value : l)
                values.push_back((value - l.front()) / (l.back() - l.front()));
            // Enough rows of one value for the rows to be split over threads.
            for (int copy = 0; copy < 2; ++copy)
                values.insert(values.end(), values.begin(), values.end());
            std::vector<std::uint8_t> out(values.size());
            std::vector<std::uint64_t> counts;
            calibration.levels(values, 3, 1, 0, out, counts);
            std::size_t wrong = 0;
            for (std::size_t at = 0; at < values.size(); ++at) {
                const double t =
                    dithered ? noise_threshold(5, 0, 3 + static_cast<std::int32_t>(at), 0) : 0;
                wrong += out[at] != scanned_level(l, values[at], dithered, t);
            }
            EXPECT_EQ(wrong, 0u) << "shape " << shape << (dithered ? " dithered" : "");
            std::uint64_t counted = 0;
            for (const std::uint64_t count : counts)
                counted += count;
            EXPECT_EQ(counted, values.size());
        }
    }
    std::filesystem::remove(path);
}

} // namespace
} // namespace kestravel
