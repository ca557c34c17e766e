// Calibrated files (--lut, --gamma, --dither): their levels against an independent working of the
// rules from the model's doubles, the mean luminance of uniform fields, the record, the replay,
// and the refusals of unfit tables.

#include "grating/output/sha256.hpp"
#include "grating/raster/raster.hpp"
#include "grating/spiral/model.hpp"
#include "grating/spiral/parameters.hpp"
#include "renderer_process.hpp"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>
#include <sstream>
#include <string>
#include <vector>

namespace kestravel::render_test {
namespace {

using Args = std::vector<std::string>;

// The levels of a PGM file (8 or 16 bits, big-endian).
std::vector<std::uint32_t> pgm_levels(const std::vector<std::uint8_t>& bytes) {
    std::istringstream head(std::string(bytes.begin(), bytes.begin() + 40));
    std::string magic;
    std::size_t width = 0, height = 0, top = 0;
    head >> magic >> width >> height >> top;
    const auto start = static_cast<std::size_t>(head.tellg()) + 1;
    std::vector<std::uint32_t> levels(width * height);
    for (std::size_t at = 0; at < levels.size(); ++at)
        levels[at] = top > 255
                         ? std::uint32_t(bytes[start + 2 * at]) << 8 | bytes[start + 2 * at + 1]
                         : bytes[start + at];
    return levels;
}

// The model's values v, as the file's levels are taken from: the raster's doubles.
std::vector<double> model_values(const Args& args) {
    StimulusJob job;
    for (std::size_t i = 0; i + 1 < args.size(); i += 2)
        set_parameter(job, args[i].substr(2), args[i + 1]);
    const SpiralModel model = resolve(job.params);
    std::vector<double> values(std::size_t(job.params.width) * std::size_t(job.params.height));
    draw_rows(model, 0, job.params.height, std::span<double>(values));
    return values;
}

// A display with gamma 2.2 from 0.5 to 120 cd/m2, one line per level, as a photometer might give.
std::vector<double> display(int levels) {
    std::vector<double> l(static_cast<std::size_t>(levels));
    for (int d = 0; d < levels; ++d)
        l[std::size_t(d)] = 0.5 + 119.5 * std::pow(static_cast<double>(d) / (levels - 1), 2.2);
    return l;
}

std::string lut_text(const std::vector<double>& l) {
    std::string text;
    char line[40];
    for (const double value : l) {
        std::snprintf(line, sizeof line, "%.17g\n", value);
        text += line;
    }
    return text;
}

// The Bayer matrix from its bits: bit k of the row and the column pick {0, 2; 3, 1}, weighted
// 4^(3 - k).
double bayer(std::size_t column, std::size_t row) {
    static constexpr int corner[2][2] = {{0, 2}, {3, 1}};
    int value = 0;
    for (int k = 0; k < 4; ++k)
        value += corner[(row >> k) & 1][(column >> k) & 1] << (2 * (3 - k));
    return value / 256.0;
}

std::uint64_t splitmix(std::uint64_t z) {
    z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9u;
    z = (z ^ (z >> 27)) * 0x94D049BB133111EBu;
    return z ^ (z >> 31);
}

double noise(std::uint64_t seed, std::uint32_t i, std::uint32_t j, std::uint32_t frame) {
    const std::uint64_t g = 0x9E3779B97F4A7C15u;
    std::uint64_t h = splitmix(seed + g);
    h = splitmix(h + g + i);
    h = splitmix(h + g + j);
    h = splitmix(h + g + frame);
    return static_cast<double>(h >> 11) / 9007199254740992.0;
}

enum class Rule { Nearest, Ordered, Noise };

// The level of v by the rules, searching the table from the bottom.
std::uint32_t expected_level(const std::vector<double>& l, double v, Rule rule, double t) {
    const double y = l.front() + v * (l.back() - l.front());
    std::size_t lo = 0;
    while (lo + 1 < l.size() && l[lo + 1] <= y)
        ++lo;
    if (lo + 1 == l.size()) return static_cast<std::uint32_t>(lo);
    if (rule != Rule::Nearest)
        return static_cast<std::uint32_t>(lo + (t < (y - l[lo]) / (l[lo + 1] - l[lo]) ? 1 : 0));
    std::size_t lowest = lo;
    while (lowest > 0 && l[lowest - 1] == l[lo])
        --lowest;
    return static_cast<std::uint32_t>(y - l[lo] <= l[lo + 1] - y ? lowest : lo + 1);
}

struct Case {
    const char* name;
    Args dither; // the option and its value, or none
    Rule rule;
    std::uint64_t seed;
};

class Calibrated : public ::testing::TestWithParam<Case> {};

TEST_P(Calibrated, LevelsFollowTheRulesFromTheModelsValues) {
    const Case& c = GetParam();
    Scratch scratch;
    // A plateau of three levels in the table, for the ties to the lower level.
    std::vector<double> l = display(256);
    l[101] = l[102] = l[100];
    write_text(scratch.work() / "display.txt", lut_text(l));
    const Args model = {"--size", "37x29", "--p", "60", "--contrast", "0.9", "--aperture", "16,4"};
    Args args = {"spiral"};
    args.insert(args.end(), model.begin(), model.end());
    args.insert(args.end(), {"--lut", "display.txt", "-o", "s.pgm"});
    args.insert(args.end(), c.dither.begin(), c.dither.end());
    const RunResult run = scratch.run(args);
    ASSERT_EQ(run.status, 0) << run.err;

    const std::vector<std::uint32_t> levels = pgm_levels(read_bytes(scratch.work() / "s.pgm"));
    const std::vector<double> v = model_values(model);
    ASSERT_EQ(levels.size(), v.size());
    std::size_t wrong = 0;
    double luminance = 0;
    for (std::size_t at = 0; at < v.size(); ++at) {
        const std::size_t i = at % 37, j = at / 37;
        const double t = c.rule == Rule::Ordered ? bayer(i, j)
                         : c.rule == Rule::Noise
                             ? noise(c.seed, std::uint32_t(i), std::uint32_t(j), 0)
                             : 0;
        wrong += levels[at] != expected_level(l, v[at], c.rule, t);
        luminance += l[levels[at]];
    }
    EXPECT_EQ(wrong, 0u);
    const auto record = nlohmann::json::parse(read_text(scratch.work() / "s.pgm.json"));
    EXPECT_NEAR(record["frames"][0]["mean_luminance"].get<double>(),
                luminance / static_cast<double>(v.size()), 1e-9);
    const std::string text = lut_text(l);
    Sha256 hash;
    hash.update(std::span(reinterpret_cast<const std::uint8_t*>(text.data()), text.size()));
    EXPECT_EQ(record["calibration"]["lut_sha256"], Sha256::hex(hash.finish()));
    EXPECT_EQ(record["params"]["lut"], "display.txt");
}

INSTANTIATE_TEST_SUITE_P(
    Rules, Calibrated,
    ::testing::Values(Case{"Nearest", {}, Rule::Nearest, 0},
                      Case{"Ordered", {"--dither", "ordered"}, Rule::Ordered, 0},
                      Case{"Noise", {"--dither", "noise"}, Rule::Noise, 0},
                      Case{"NoiseSeeded", {"--dither", "noise,987654321"}, Rule::Noise, 987654321}),
    [](const auto& each) { return std::string(each.param.name); });

// Over a uniform field the dithered mean luminance is the one asked for, within 1 % of a step.
TEST(CalibratedUniformField, DitheredMeanLuminanceIsTheRequestedOne) {
    Scratch scratch;
    const std::vector<double> l = display(256);
    write_text(scratch.work() / "display.txt", lut_text(l));
    for (const char* dither : {"ordered", "noise,3"})
        for (const double mean : {0.0123, 0.2, 0.4567, 0.9}) {
            const std::string m = std::to_string(mean);
            const RunResult run =
                scratch.run({"spiral", "--size", "256", "--contrast", "0", "--mean", m, "--lut",
                             "display.txt", "--dither", dither, "-o", "u.pgm"});
            ASSERT_EQ(run.status, 0) << run.err;
            const std::vector<std::uint32_t> levels =
                pgm_levels(read_bytes(scratch.work() / "u.pgm"));
            double sum = 0;
            for (const std::uint32_t d : levels)
                sum += l[d];
            const double y = l.front() + mean * (l.back() - l.front());
            std::size_t lo = 0;
            while (l[lo + 1] <= y)
                ++lo;
            EXPECT_LT(std::abs(sum / static_cast<double>(levels.size()) - y),
                      0.01 * (l[lo + 1] - l[lo]))
                << dither << " mean " << m;
        }
}

// The gamma law is the display's table: the same file as that table given line by line.
TEST(CalibratedGamma, IsTheTableOfItsLaw) {
    Scratch scratch;
    std::vector<double> l(65536);
    for (std::size_t d = 0; d < l.size(); ++d)
        l[d] =
            0.5 + 119.5 * static_cast<double>(std::pow(static_cast<long double>(d) / 65535, 2.2L));
    write_text(scratch.work() / "display.txt", lut_text(l));
    const Args common = {"spiral",     "--size", "64",     "--p", "70",
                         "--contrast", "0.01",   "--bits", "16",  "--no-sidecar"};
    Args by_law = common, by_table = common;
    by_law.insert(by_law.end(), {"--gamma", "2.2,0.5,120", "-o", "g.pgm"});
    by_table.insert(by_table.end(), {"--lut", "display.txt", "-o", "t.pgm"});
    ASSERT_EQ(scratch.run(by_law).status, 0);
    ASSERT_EQ(scratch.run(by_table).status, 0);
    const auto levels = pgm_levels(read_bytes(scratch.work() / "g.pgm"));
    EXPECT_EQ(levels, pgm_levels(read_bytes(scratch.work() / "t.pgm")));
    // A contrast of 1 % spans many 16-bit levels after the gamma: not a flat picture.
    EXPECT_GT(*std::max_element(levels.begin(), levels.end()) -
                  *std::min_element(levels.begin(), levels.end()),
              100u);
}

// Every new parameter replays from the record, byte for byte.
TEST(CalibratedReplay, RedrawsTheSameFiles) {
    Scratch scratch;
    write_text(scratch.work() / "display.txt", lut_text(display(256)));
    const std::vector<Args> jobs = {
        {"--lut", "display.txt", "--dither", "noise,42", "--frames", "2", "--phase-step", "90",
         "-o", "a_#.png"},
        {"--gamma", "2.2,1,80", "--dither", "ordered", "--bits", "16", "-o", "b.pgm"},
        {"--gamma", "1.8", "-o", "c.bmp"},
    };
    for (const Args& job : jobs) {
        Args args = {"spiral", "--size", "33x21", "--p", "50", "--contrast", "0.3"};
        args.insert(args.end(), job.begin(), job.end());
        ASSERT_EQ(scratch.run(args).status, 0);
        const std::string output = job.back();
        const std::string first = output.find('#') != std::string::npos ? "a_0.png" : output;
        const auto bytes = read_bytes(scratch.work() / first);
        const std::string record = read_text(scratch.work() / (output + ".json"));
        std::filesystem::remove(scratch.work() / first);
        const RunResult again = scratch.run({"spiral", "--replay", output + ".json"});
        ASSERT_EQ(again.status, 0) << again.err;
        EXPECT_EQ(read_bytes(scratch.work() / first), bytes) << output;
        EXPECT_EQ(read_text(scratch.work() / (output + ".json")), record);
    }
}

struct Refusal {
    const char* name;
    std::string lut; // the table's text, or "" for none
    Args args;
    std::vector<std::string> said; // pieces of the message
};

class CalibrationRefused : public ::testing::TestWithParam<Refusal> {};

TEST_P(CalibrationRefused, NamesTheOptionAndLineAndWritesNothing) {
    const Refusal& c = GetParam();
    Scratch scratch;
    if (!c.lut.empty()) write_text(scratch.work() / "bad.txt", c.lut);
    const auto before = scratch.work_files();
    Args args = {"spiral", "--size", "8"};
    args.insert(args.end(), c.args.begin(), c.args.end());
    const RunResult run = scratch.run(args);
    EXPECT_NE(run.status, 0);
    for (const std::string& piece : c.said)
        EXPECT_NE(run.err.find(piece), std::string::npos) << piece << " in " << run.err;
    EXPECT_EQ(scratch.work_files(), before);
}

std::string rows(int count, double from = 0) {
    std::string text;
    for (int d = 0; d < count; ++d)
        text += std::to_string(from + d) + "\n";
    return text;
}

std::string flat(int count) {
    std::string text;
    for (int d = 0; d < count; ++d)
        text += "7\n";
    return text;
}

INSTANTIATE_TEST_SUITE_P(
    Unfit, CalibrationRefused,
    ::testing::Values(
        Refusal{"TooFewRows",
                rows(255),
                {"--lut", "bad.txt", "-o", "x.png"},
                {"--lut", "'bad.txt'", "255 rows", "256"}},
        Refusal{"TooManyRows",
                rows(257),
                {"--lut", "bad.txt", "-o", "x.png"},
                {"--lut", "'bad.txt'", "line 257"}},
        Refusal{"SixteenBitsNeedMore",
                rows(256),
                {"--lut", "bad.txt", "--bits", "16", "-o", "x.png"},
                {"--lut", "65536"}},
        Refusal{"Decreasing",
                "0\n1\n0.5\n" + rows(253, 3),
                {"--lut", "bad.txt", "-o", "x.png"},
                {"--lut", "'bad.txt'", "line 3", "0.5", "below"}},
        Refusal{"NotANumber",
                "0\n1\n2\nbright\n" + rows(252, 4),
                {"--lut", "bad.txt", "-o", "x.png"},
                {"--lut", "line 4", "'bright'"}},
        Refusal{"WrongLevel",
                "0,0\n1,1\n3,2\n",
                {"--lut", "bad.txt", "-o", "x.png"},
                {"--lut", "line 3", "must be 2"}},
        Refusal{
            "Flat", flat(256), {"--lut", "bad.txt", "-o", "x.png"}, {"--lut", "same luminance"}},
        Refusal{"TooLarge",
                std::string((4 << 20) + 1, '\n'),
                {"--lut", "bad.txt", "-o", "x.png"},
                {"--lut", "larger than 4 MiB"}},
        Refusal{"Missing", "", {"--lut", "none.txt", "-o", "x.png"}, {"--lut", "'none.txt'"}},
        Refusal{"FloatFile", rows(256), {"--lut", "bad.txt", "-o", "x.npy"}, {"--lut", "float32"}},
        Refusal{"GammaZero", "", {"--gamma", "0", "-o", "x.png"}, {"--gamma", "above 0"}},
        Refusal{"GammaNegative", "", {"--gamma", "-2.2,0,1", "-o", "x.png"}, {"--gamma"}},
        Refusal{"GammaTwoNumbers", "", {"--gamma", "2.2,5", "-o", "x.png"}, {"--gamma", "'2.2,5'"}},
        Refusal{"GammaEmptyRange", "", {"--gamma", "2.2,5,5", "-o", "x.png"}, {"--gamma", "LMAX"}},
        Refusal{"GammaAndLut",
                rows(256),
                {"--gamma", "2", "--lut", "bad.txt", "-o", "x.png"},
                {"--gamma", "--lut"}},
        Refusal{
            "DitherUnknown", "", {"--dither", "random", "-o", "x.png"}, {"--dither", "'random'"}},
        Refusal{"DitherSeedOnOrdered", "", {"--dither", "ordered,4", "-o", "x.png"}, {"--dither"}},
        Refusal{
            "DitherBadSeed", "", {"--dither", "noise,-1", "-o", "x.png"}, {"--dither", "'-1'"}}),
    [](const auto& each) { return std::string(each.param.name); });

} // namespace
} // namespace kestravel::render_test
