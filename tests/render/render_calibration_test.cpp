// Calibrated files (--lut, --gamma, --dither): their levels against an independent working of the
// rules from the model's doubles, the mean luminance of uniform fields, the record, the replay,
// and the refusals of unfit tables.

#include "grating/output/sha256.hpp"
#include "grating/raster/raster.hpp"
#include "grating/spiral/model.hpp"
#include "grating/spiral/parameters.hpp"
#include "png_decode.hpp"
#include "renderer_process.hpp"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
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
    // The header is parsed from the first 40 bytes, so the file must be at least that long. After
    // the top level is read, tellg stands on the single whitespace byte that ends the header, and
    // the + 1 steps over it to the first level. The top level also decides the width of a sample:
    // above 255 each level takes two bytes, high byte first.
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
    // The arguments are read as pairs of option and value, with the leading "--" cut off to get
    // the parameter's name. A flag without a value would shift each pair after it, so callers pass
    // only the options that shape the model and keep tables, dithering and output names out of the
    // list.
    StimulusJob job;
    for (std::size_t i = 0; i + 1 < args.size(); i += 2)
        set_parameter(job, args[i].substr(2), args[i + 1]);
    const SpiralModel model = resolve(job.params);
    // Values are laid out row by row, so the pixel in column i and row j is at j * width + i, the
    // same order as the levels in a PGM file.
    std::vector<double> values(std::size_t(job.params.width) * std::size_t(job.params.height));
    draw_rows(model, 0, job.params.height, std::span<double>(values));
    return values;
}

// A display with gamma 2.2 from 0.5 to 120 cd/m2, one line per level, as a photometer might give.
std::vector<double> display(int levels) {
    // Level 0 gives 0.5 and the last level 0.5 + 119.5 = 120, rising strictly in between. At least
    // two levels are needed, as the division is by levels - 1.
    std::vector<double> l(static_cast<std::size_t>(levels));
    for (int d = 0; d < levels; ++d)
        l[std::size_t(d)] = 0.5 + 119.5 * std::pow(static_cast<double>(d) / (levels - 1), 2.2);
    return l;
}

// Seventeen significant digits bring a double back unchanged when the text is read. The renderer
// and the test thus work from identical tables; with fewer digits, values close to the boundary
// between two levels could land on different sides.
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
    // Bit 0 of the coordinates weighs most (64) and bit 3 least (1), so neighbouring pixels get
    // thresholds far apart. Column 1, row 0 picks 2 and gives 128 / 256 = 0.5; column 0, row 1
    // picks 3 and gives 0.75. Only four bits are used, so the pattern repeats every 16 pixels, and
    // its 256 thresholds run from 0 to 255 / 256, never reaching 1.
    static constexpr int corner[2][2] = {{0, 2}, {3, 1}};
    int value = 0;
    for (int k = 0; k < 4; ++k)
        value += corner[(row >> k) & 1][(column >> k) & 1] << (2 * (3 - k));
    return value / 256.0;
}

// The mixing step of the SplitMix64 generator, without its increment, which noise() adds itself
// before each call. The arithmetic relies on unsigned 64-bit wrap-around.
std::uint64_t splitmix(std::uint64_t z) {
    z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9u;
    z = (z ^ (z >> 27)) * 0x94D049BB133111EBu;
    return z ^ (z >> 31);
}

// The threshold depends only on the seed, the pixel and the frame, not on the order in which
// pixels are drawn. Each coordinate is folded in by its own mixing round, so swapping i and j
// gives another value. The top 53 bits, divided by 2^53, fit a double exactly and give a number
// from 0 up to but not including 1.
double noise(std::uint64_t seed, std::uint32_t i, std::uint32_t j, std::uint32_t frame) {
    const std::uint64_t g = 0x9E3779B97F4A7C15u;
    std::uint64_t h = splitmix(seed + g);
    h = splitmix(h + g + i);
    h = splitmix(h + g + j);
    h = splitmix(h + g + frame);
    return static_cast<double>(h >> 11) / 9007199254740992.0;
}

// Ordered and Noise share one rounding rule and differ only in where the threshold t comes from;
// Nearest ignores t.
enum class Rule { Nearest, Ordered, Noise };

// The level of v by the rules, searching the table from the bottom.
std::uint32_t expected_level(const std::vector<double>& l, double v, Rule rule, double t) {
    // The value v runs linearly in luminance, not in level: 0 asks for the table's first entry and
    // 1 for its last.
    const double y = l.front() + v * (l.back() - l.front());
    std::size_t lo = 0;
    // The table must not decrease. Because equal entries are stepped over, lo ends as the highest
    // level whose luminance is not above y, and the entry after it is strictly brighter. That
    // keeps the division below from being by zero, even beside a plateau.
    while (lo + 1 < l.size() && l[lo + 1] <= y)
        ++lo;
    // At the top there is no brighter neighbour, and going on would read past the table's end.
    if (lo + 1 == l.size()) return static_cast<std::uint32_t>(lo);
    // The share of thresholds below the fraction is the share of pixels lifted, which keeps the
    // mean at y. Between entries 10 and 20, y = 12.5 gives 0.25, and 64 of the 256 ordered
    // thresholds lift the pixel. The comparison is strict, so a y that lies exactly on an entry is
    // not lifted even where t is 0.
    if (rule != Rule::Nearest)
        return static_cast<std::uint32_t>(lo + (t < (y - l[lo]) / (l[lo + 1] - l[lo]) ? 1 : 0));
    // Several levels may share the luminance of lo, and the nearest rule takes the lowest of them.
    // The upper candidate needs no such walk: lo + 1 is the first level with its luminance. A y
    // midway between two entries goes to the darker one, through the <= below.
    std::size_t lowest = lo;
    while (lowest > 0 && l[lowest - 1] == l[lo])
        --lowest;
    return static_cast<std::uint32_t>(y - l[lo] <= l[lo + 1] - y ? lowest : lo + 1);
}

// The seed is what noise() is given here and must agree with the one in the dither option; the
// other rules do not use it.
struct Case {
    const char* name;
    Args dither; // the option and its value, or none
    Rule rule;
    std::uint64_t seed;
};

class Calibrated : public ::testing::TestWithParam<Case> {};

// Draws one file through the table and works out each of its levels again from the model's
// doubles, then checks that the record's mean luminance and table hash describe the same file.
TEST_P(Calibrated, LevelsFollowTheRulesFromTheModelsValues) {
    const Case& c = GetParam();
    Scratch scratch;
    // A plateau of three levels in the table, for the ties to the lower level.
    std::vector<double> l = display(256);
    // Levels 100 to 102 now share one luminance while level 103 stays brighter, so the table still
    // never decreases. Nearest rounding must answer 100 for all three, whereas dithering starts
    // from 102.
    l[101] = l[102] = l[100];
    write_text(scratch.work() / "display.txt", lut_text(l));
    // These options go both to the renderer and to model_values, so the two work on the same
    // picture. Unequal sides would show rows and columns being swapped, and both are longer than
    // 16, so the ordered pattern has to repeat.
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
    // Mismatches are counted and checked once, so a broken rule gives one failure with a number
    // instead of up to 37 * 29 = 1073 messages.
    std::size_t wrong = 0;
    double luminance = 0;
    for (std::size_t at = 0; at < v.size(); ++at) {
        // The 37 is the width given in --size above; the two have to change together.
        const std::size_t i = at % 37, j = at / 37;
        const double t = c.rule == Rule::Ordered ? bayer(i, j)
                         : c.rule == Rule::Noise
                             ? noise(c.seed, std::uint32_t(i), std::uint32_t(j), 0)
                             : 0;
        wrong += levels[at] != expected_level(l, v[at], c.rule, t);
        // Summed over the levels found in the file, not the expected ones, so the record is held
        // to what was really written.
        luminance += l[levels[at]];
    }
    EXPECT_EQ(wrong, 0u);
    const auto record = nlohmann::json::parse(read_text(scratch.work() / "s.pgm.json"));
    EXPECT_NEAR(record["frames"][0]["mean_luminance"].get<double>(),
                luminance / static_cast<double>(v.size()), 1e-9);
    // The text is rebuilt from the table after the plateau was put in, so it has the same bytes as
    // display.txt and must give the same hash.
    const std::string text = lut_text(l);
    Sha256 hash;
    hash.update(std::span(reinterpret_cast<const std::uint8_t*>(text.data()), text.size()));
    EXPECT_EQ(record["calibration"]["lut_sha256"], Sha256::hex(hash.finish()));
    EXPECT_EQ(record["params"]["lut"], "display.txt");
}

// Plain "noise" is expected to behave as seed 0. The names become part of the test names, so they
// must be unique and made of letters, digits or underscores.
INSTANTIATE_TEST_SUITE_P(
    Rules, Calibrated,
    ::testing::Values(Case{"Nearest", {}, Rule::Nearest, 0},
                      Case{"Ordered", {"--dither", "ordered"}, Rule::Ordered, 0},
                      Case{"Noise", {"--dither", "noise"}, Rule::Noise, 0},
                      Case{"NoiseSeeded", {"--dither", "noise,987654321"}, Rule::Noise, 987654321}),
    [](const auto& each) { return std::string(each.param.name); });

// Over a uniform field the dithered mean luminance is the one asked for, within 1 % of a step.
TEST(CalibratedUniformField, DitheredMeanLuminanceIsTheRequestedOne) {
    // Contrast 0 leaves just the mean, so each pixel asks for the same luminance and only the
    // dithering makes levels differ. The 256 pixel side holds whole ordered tiles, with each
    // threshold equally often, which puts the error below 1 / 256 of a step. For noise the spread
    // of the mean over 65536 pixels is at most about 0.002 of a step, well inside the 0.01
    // allowed.
    Scratch scratch;
    const std::vector<double> l = display(256);
    write_text(scratch.work() / "display.txt", lut_text(l));
    for (const char* dither : {"ordered", "noise,3"})
        for (const double mean : {0.0123, 0.2, 0.4567, 0.9}) {
            // Six decimals are enough to write each of these means exactly as listed.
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
            // No bound is needed: each mean is below 1, so y is below the last entry and the loop
            // stops before it.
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
    // With --bits 16 the table needs a row for each of the 65536 levels.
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

// Three columns: each channel's luminance; a grey level shows their sum, so the file's levels are
// those of a one-column table of the sums. Both three-column forms, numbered or not.
TEST(CalibratedThreeColumns, GreyLevelsFollowTheChannelsSum) {
    // The three files describe one display in different forms, and the same noise seed is used for
    // each, so the levels must agree exactly, dithering included.
    Scratch scratch;
    const std::vector<double> l = display(256);
    std::string rgb, numbered;
    std::vector<double> sums;
    char line[120];
    for (std::size_t d = 0; d < l.size(); ++d) {
        // The weights add up to 1, so the sum is about l[d] + 0.25. The offset on green alone
        // keeps the channels from being plain multiples of one curve.
        const double r = 0.2126 * l[d], g = 0.7152 * l[d] + 0.25, b = 0.0722 * l[d];
        std::snprintf(line, sizeof line, "%.17g,%.17g,%.17g\n", r, g, b);
        rgb += line;
        // The line already ends in a newline; putting the level in front turns it into the
        // numbered form.
        numbered += std::to_string(d) + "," + line;
        // Added in the order red, green, blue, because the record's minimum and maximum are
        // compared with these sums exactly and another order could round differently.
        sums.push_back(r + g + b);
    }
    // The comment line at the top must be skipped and not counted as level 0, or the table would
    // no longer match.
    write_text(scratch.work() / "rgb.txt", "# R,G,B\n" + rgb);
    write_text(scratch.work() / "numbered.txt", numbered);
    write_text(scratch.work() / "sums.txt", lut_text(sums));
    const Args common = {"spiral",     "--size", "40",       "--p",    "70",
                         "--contrast", "0.05",   "--dither", "noise,7"};
    std::vector<std::vector<std::uint32_t>> files;
    for (const char* table : {"rgb.txt", "numbered.txt", "sums.txt"}) {
        Args args = common;
        // Each output is named after its table, so the runs do not overwrite each other, and the
        // first record is rgb.txt.pgm.json.
        args.insert(args.end(), {"--lut", table, "-o", std::string(table) + ".pgm"});
        const RunResult run = scratch.run(args);
        ASSERT_EQ(run.status, 0) << run.err;
        files.push_back(pgm_levels(read_bytes(scratch.work() / (std::string(table) + ".pgm"))));
    }
    EXPECT_EQ(files[0], files[2]);
    EXPECT_EQ(files[1], files[2]);
    const auto record = nlohmann::json::parse(read_text(scratch.work() / "rgb.txt.pgm.json"));
    EXPECT_EQ(record["calibration"]["luminance_min"].get<double>(), sums.front());
    EXPECT_EQ(record["calibration"]["luminance_max"].get<double>(), sums.back());
}

// --mean in cd/m2: a uniform field's dithered mean luminance is the one asked for, and the
// contrast is the luminance's Michelson contrast (square waves reach exactly Ym (1 +- c)).
TEST(CalibratedLuminanceUnits, MeanInCandelasIsTheFilesLuminance) {
    // First a uniform field given in cd/m2, then a square wave whose two levels can be worked out
    // by hand, and last a replay of that second file.
    Scratch scratch;
    const std::vector<double> l = display(256); // 0.5 to 120 cd/m2
    write_text(scratch.work() / "display.txt", lut_text(l));
    const RunResult uniform =
        scratch.run({"spiral", "--size", "64", "--contrast", "0", "--mean", "40cdm2", "--lut",
                     "display.txt", "--dither", "ordered", "-o", "u.pgm"});
    ASSERT_EQ(uniform.status, 0) << uniform.err;
    const auto record = nlohmann::json::parse(read_text(scratch.work() / "u.pgm.json"));
    std::size_t lo = 0;
    // The table ends at 120, above the 40 asked for, so the search stops inside it.
    while (l[lo + 1] <= 40)
        ++lo;
    EXPECT_NEAR(record["frames"][0]["mean_luminance"].get<double>(), 40,
                0.01 * (l[lo + 1] - l[lo]));
    // The record keeps the value with its unit, as it was typed.
    EXPECT_EQ(record["params"]["mean"], "40cdm2");

    // On L(d) = 10 + 90 d / 255, 40 cd/m2 at contrast 0.5 spans 20 to 60 cd/m2: levels 28.33
    // and 141.67, nearest 28 and 142; a background of 100 cd/m2 is level 255 (the centre unfaded,
    // as the centre fades to the background).
    const RunResult square =
        scratch.run({"spiral",     "--size", "64",           "--p",        "60",
                     "--profile",  "square", "--antialias",  "none",       "--fade-centre",
                     "off",        "--mean", "40cdm2",       "--contrast", "0.5",
                     "--aperture", "20",     "--background", "100cdm2",    "--gamma",
                     "1,10,100",   "-o",     "s.pgm"});
    ASSERT_EQ(square.status, 0) << square.err;
    const auto levels = pgm_levels(read_bytes(scratch.work() / "s.pgm"));
    // The darkest luminance is 40 * (1 - 0.5) = 20. Level 28 shows 19.88 and level 29 shows 20.24,
    // so 28 is nearer.
    EXPECT_EQ(*std::min_element(levels.begin(), levels.end()), 28u);
    EXPECT_EQ(levels.front(), 255u); // a corner, outside the aperture
    std::vector<std::uint32_t> inside;
    // The background is the brightest part of the whole picture at 255, so the light bars are
    // looked for only within 12 pixels of the centre at (32, 32). Their 60 cd/m2 lies between
    // level 141 at 59.76 and level 142 at 60.12.
    for (std::size_t at = 0; at < levels.size(); ++at) {
        const double x = double(at % 64) - 32, y = double(at / 64) - 32;
        if (x * x + y * y < 12 * 12) inside.push_back(levels[at]);
    }
    EXPECT_EQ(*std::max_element(inside.begin(), inside.end()), 142u);
    // Despite its name this holds the record from before the replay. The picture is deleted first,
    // so the bytes compared afterwards must come from the replay and not from the first run.
    const std::string redrawn = read_text(scratch.work() / "s.pgm.json");
    const auto bytes = read_bytes(scratch.work() / "s.pgm");
    std::filesystem::remove(scratch.work() / "s.pgm");
    ASSERT_EQ(scratch.run({"spiral", "--replay", "s.pgm.json"}).status, 0);
    EXPECT_EQ(read_bytes(scratch.work() / "s.pgm"), bytes);
    EXPECT_EQ(read_text(scratch.work() / "s.pgm.json"), redrawn);
}

// Pseudo-grey from each channel's luminance per level: for each grey d the seven colours with
// some channels lifted to d + 1, by luminance (ties in the order of the standard weights), then
// white; worked out here from the rules.
struct Palette {
    std::vector<double> luminance;
    std::vector<std::array<std::uint32_t, 3>> rgb;
};

Palette palette_of(const std::vector<std::array<double, 3>>& channel) {
    // All three channels lifted is left out, as that is the next grey. The rows stand in rising
    // order of the standard weights: blue 0.0722, red 0.2126, both 0.2848, green 0.7152, and so on
    // up to red with green.
    static constexpr std::uint32_t lift[7][3] = {{0, 0, 0}, {0, 0, 1}, {1, 0, 0}, {1, 0, 1},
                                                 {0, 1, 0}, {0, 1, 1}, {1, 1, 0}};
    Palette p;
    const auto luminance = [&](const std::array<std::uint32_t, 3>& c) {
        // The first index is the channel's level, the second the channel, so each channel is
        // looked up at its own level.
        return channel[c[0]][0] + channel[c[1]][1] + channel[c[2]][2];
    };
    // Stops at 254 because a lifted channel reads entry d + 1; white is added after the loop.
    for (std::uint32_t d = 0; d < 255; ++d) {
        std::vector<std::array<std::uint32_t, 3>> seven;
        for (const auto& l : lift)
            seven.push_back({d + l[0], d + l[1], d + l[2]});
        // A stable sort keeps the order of the rows above where luminances are equal, as on a
        // plateau. Sorting within one grey is enough: no lifted colour is brighter than the next
        // grey, which lifts all three channels.
        std::stable_sort(seven.begin(), seven.end(),
                         [&](const auto& a, const auto& b) { return luminance(a) < luminance(b); });
        for (const auto& c : seven) {
            p.rgb.push_back(c);
            p.luminance.push_back(luminance(c));
        }
    }
    p.rgb.push_back({255, 255, 255});
    p.luminance.push_back(luminance(p.rgb.back()));
    return p;
}

// Splits a one-column table into channels by the standard weights, which add up to 1, so a grey
// keeps its luminance up to rounding.
std::vector<std::array<double, 3>> weighted(const std::vector<double>& grey) {
    std::vector<std::array<double, 3>> channel;
    for (const double l : grey)
        channel.push_back({0.2126 * l, 0.7152 * l, 0.0722 * l});
    return channel;
}

// There is no seed here: the noise case and the test body both use 5, and the two must change
// together.
struct PseudograyCase {
    const char* name;
    bool three_columns;
    Args dither;
    Rule rule;
};

class Pseudogray : public ::testing::TestWithParam<PseudograyCase> {};

TEST_P(Pseudogray, ColoursFollowTheRulesAndStayWithinOneLevel) {
    const PseudograyCase& c = GetParam();
    Scratch scratch;
    const std::vector<double> grey = display(256);
    // With a one-column table the split by standard weights stands; with three columns it is
    // replaced below by the very values written to the file.
    std::vector<std::array<double, 3>> channel = weighted(grey);
    if (c.three_columns) {
        // A display whose blue is relatively brighter than the standard weights say.
        std::string text;
        char line[100];
        for (std::size_t d = 0; d < 256; ++d) {
            channel[d] = {0.2 * grey[d], 0.65 * grey[d], 0.15 * grey[d]};
            std::snprintf(line, sizeof line, "%.17g,%.17g,%.17g\n", channel[d][0], channel[d][1],
                          channel[d][2]);
            text += line;
        }
        write_text(scratch.work() / "display.txt", text);
    } else {
        write_text(scratch.work() / "display.txt", lut_text(grey));
    }
    // Built only after the channels have their final values, as the luminances are copied into it.
    const Palette palette = palette_of(channel);
    const Args model = {"--size", "37x29", "--p", "60", "--contrast", "0.02", "--aperture", "16,4"};
    Args args = {"spiral"};
    args.insert(args.end(), model.begin(), model.end());
    args.insert(args.end(), {"--lut", "display.txt", "--pseudogray", "-o", "s.png"});
    args.insert(args.end(), c.dither.begin(), c.dither.end());
    const RunResult run = scratch.run(args);
    ASSERT_EQ(run.status, 0) << run.err;

    const auto png = test_support::decode_png(read_bytes(scratch.work() / "s.png"));
    ASSERT_TRUE(png);
    EXPECT_EQ(png->colour_type, 2); // RGB
    EXPECT_EQ(png->bits, 8);
    const std::vector<double> v = model_values(model);
    // The decoded values are interleaved, red, green and blue for each pixel.
    ASSERT_EQ(png->values.size(), 3 * v.size());
    std::size_t wrong = 0, spread = 0;
    double luminance = 0;
    for (std::size_t at = 0; at < v.size(); ++at) {
        const std::size_t i = at % 37, j = at / 37;
        const double t = c.rule == Rule::Ordered ? bayer(i, j)
                         : c.rule == Rule::Noise ? noise(5, std::uint32_t(i), std::uint32_t(j), 0)
                                                 : 0;
        // The palette stands in for a display with 1786 levels, so the grey rules apply to it
        // unchanged; its ends are black and white as this display shows them.
        const std::uint32_t k = expected_level(palette.luminance, v[at], c.rule, t);
        const std::array<std::uint32_t, 3> got = {png->values[3 * at], png->values[3 * at + 1],
                                                  png->values[3 * at + 2]};
        wrong += got != palette.rgb[k];
        // Counts pixels whose channels lie more than one level apart, which would show as a tint.
        // This does not depend on the palette worked out here.
        spread +=
            *std::max_element(got.begin(), got.end()) - *std::min_element(got.begin(), got.end()) >
            1;
        // The sum uses the expected colours; as no pixel may be wrong, it is also the sum for the
        // file.
        luminance += palette.luminance[k];
    }
    EXPECT_EQ(wrong, 0u);
    EXPECT_EQ(spread, 0u);
    const auto record = nlohmann::json::parse(read_text(scratch.work() / "s.png.json"));
    EXPECT_NEAR(record["frames"][0]["mean_luminance"].get<double>(),
                luminance / static_cast<double>(v.size()), 1e-9);
    EXPECT_EQ(record["params"]["pseudogray"], true);
    EXPECT_EQ(record["output"]["channels"], 3);

    // Replayed byte for byte.
    const auto bytes = read_bytes(scratch.work() / "s.png");
    // With the picture gone, the replay has to write it anew from the record.
    std::filesystem::remove(scratch.work() / "s.png");
    const RunResult again = scratch.run({"spiral", "--replay", "s.png.json"});
    ASSERT_EQ(again.status, 0) << again.err;
    EXPECT_EQ(read_bytes(scratch.work() / "s.png"), bytes);
}

INSTANTIATE_TEST_SUITE_P(
    Rules, Pseudogray,
    ::testing::Values(PseudograyCase{"Nearest", false, {}, Rule::Nearest},
                      PseudograyCase{"Ordered", false, {"--dither", "ordered"}, Rule::Ordered},
                      PseudograyCase{
                          "NoiseThreeColumns", true, {"--dither", "noise,5"}, Rule::Noise},
                      PseudograyCase{"NearestThreeColumns", true, {}, Rule::Nearest}),
    [](const auto& each) { return std::string(each.param.name); });

// About seven steps per grey level: between two greys the palette's seven steps share one grey
// step, the largest 0.43 of it (from red and blue lifted to green lifted); a uniform field's mean
// without dithering is within half of that.
TEST(PseudograyUniformField, StepsAreAboutASeventhOfAGreyLevel) {
    // The largest step goes from red and blue lifted to green lifted, 0.7152 - 0.2848 = 0.4304 of
    // a grey step, just below the limit of 0.431. Without dithering the field is a single colour,
    // at most half a step away, 0.2152, which the limit of 0.216 allows for.
    Scratch scratch;
    const std::vector<double> grey = display(256);
    write_text(scratch.work() / "display.txt", lut_text(grey));
    const Palette palette = palette_of(weighted(grey));
    EXPECT_EQ(palette.luminance.size(), 255u * 7 + 1);
    double largest = 0; // the largest step as a share of its grey level's step
    for (std::size_t k = 0; k + 1 < palette.luminance.size(); ++k) {
        // The last k is 1784, which gives d = 254, so grey[d + 1] stays within the 256 entries.
        const std::size_t d = k / 7;
        largest = std::max(largest, (palette.luminance[k + 1] - palette.luminance[k]) /
                                        (grey[d + 1] - grey[d]));
    }
    EXPECT_LT(largest, 0.431);
    for (const double mean : {0.0123, 0.31, 0.777}) {
        const RunResult run = scratch.run({"spiral", "--size", "32", "--contrast", "0", "--mean",
                                           std::to_string(mean), "--lut", "display.txt",
                                           "--pseudogray", "-o", "u.png"});
        ASSERT_EQ(run.status, 0) << run.err;
        const auto record = nlohmann::json::parse(read_text(scratch.work() / "u.png.json"));
        const double y = grey.front() + mean * (grey.back() - grey.front());
        std::size_t d = 0;
        // Each mean is below 1, so y stays under the last entry and ends the loop.
        while (grey[d + 1] <= y)
            ++d;
        EXPECT_LT(std::abs(record["frames"][0]["mean_luminance"].get<double>() - y),
                  0.216 * (grey[d + 1] - grey[d]))
            << mean;
    }
}

// Two colours: each channel end0 + v (end1 - end0), its level by the rules on its own table (the
// table's column, or the one-column table for every channel); float32 values in a .npy file.
struct ColourCase {
    const char* name;
    const char* table; // "linear", "grey" or "rgb"
    Args options;
    Rule rule;
    std::uint32_t top;
};

class TwoColours : public ::testing::TestWithParam<ColourCase> {};

// Each channel is treated as a grey picture of its own: its value is mixed from the two colours
// and then put through the level rules on that channel's table.
TEST_P(TwoColours, EachChannelFollowsTheRulesOnItsTable) {
    const ColourCase& c = GetParam();
    Scratch scratch;
    // One row per level, from 0 to the top.
    const std::vector<double> grey = display(static_cast<int>(c.top) + 1);
    std::vector<std::vector<double>> tables(3);
    if (std::string(c.table) == "linear") {
        for (auto& table : tables)
            for (std::uint32_t d = 0; d <= c.top; ++d)
                table.push_back(static_cast<double>(d) / c.top);
    } else if (std::string(c.table) == "grey") {
        // Each channel gets the full table here, not a weighted share as in the pseudo-grey tests,
        // since a channel's value is a position within its own range.
        tables.assign(3, grey);
        write_text(scratch.work() / "display.txt", lut_text(grey));
    } else {
        std::string text;
        char line[100];
        for (std::size_t d = 0; d < grey.size(); ++d) {
            // Three differently shaped curves, green with an offset and blue growing with the
            // square, so a channel sent through another's table would come out with wrong levels.
            // All three rise, as the search requires.
            const double r = 0.2 * grey[d], g = 0.7 * grey[d] + 1, b = 0.1 * grey[d] * grey[d];
            tables[0].push_back(r);
            tables[1].push_back(g);
            tables[2].push_back(b);
            std::snprintf(line, sizeof line, "%.17g,%.17g,%.17g\n", r, g, b);
            text += line;
        }
        write_text(scratch.work() / "display.txt", text);
    }
    // The same numbers as in --colours below. Red rises while green and blue fall, so both signs
    // of the difference are covered. At v = 0.5 the channels are 0.45, 0.375 and 0.45.
    const double ends[2][3] = {{0.1, 0.5, 0.9}, {0.8, 0.25, 0}};
    const Args model = {"--size", "31x23", "--p", "60", "--contrast", "0.9", "--aperture", "14,4"};
    Args args = {"spiral"};
    args.insert(args.end(), model.begin(), model.end());
    args.insert(args.end(), {"--colours", "0.1,0.5,0.9:0.8,0.25,0", "-o", "c.png"});
    args.insert(args.end(), c.options.begin(), c.options.end());
    const RunResult run = scratch.run(args);
    ASSERT_EQ(run.status, 0) << run.err;
    const auto png = test_support::decode_png(read_bytes(scratch.work() / "c.png"));
    ASSERT_TRUE(png);
    EXPECT_EQ(png->colour_type, 2);
    const std::vector<double> v = model_values(model);
    ASSERT_EQ(png->values.size(), 3 * v.size());
    std::size_t wrong = 0;
    for (std::size_t at = 0; at < v.size(); ++at) {
        const std::size_t i = at % 31, j = at / 31;
        // The threshold belongs to the pixel, so all three channels share it. A noise case would
        // need its own branch, because t would be 0 here.
        const double t = c.rule == Rule::Ordered ? bayer(i, j) : 0;
        for (std::size_t ch = 0; ch < 3; ++ch) {
            const double x = ends[0][ch] + v[at] * (ends[1][ch] - ends[0][ch]);
            // The mixed value goes in as a share from 0 to 1, and expected_level scales it to the
            // range of the channel's table.
            wrong += png->values[3 * at + ch] != expected_level(tables[ch], x, c.rule, t);
        }
    }
    EXPECT_EQ(wrong, 0u);
    const auto record = nlohmann::json::parse(read_text(scratch.work() / "c.png.json"));
    EXPECT_EQ(record["params"]["colours"], "0.1,0.5,0.9:0.8,0.25,0");
    EXPECT_EQ(record["output"]["channels"], 3);
    const auto bytes = read_bytes(scratch.work() / "c.png");
    std::filesystem::remove(scratch.work() / "c.png");
    const RunResult again = scratch.run({"spiral", "--replay", "c.png.json"});
    ASSERT_EQ(again.status, 0) << again.err;
    EXPECT_EQ(read_bytes(scratch.work() / "c.png"), bytes);
}

// The 16-bit case searches a table of 65536 entries from the bottom for each channel of each
// pixel; the small 31 by 23 picture keeps that to 2139 searches.
INSTANTIATE_TEST_SUITE_P(
    Tables, TwoColours,
    ::testing::Values(ColourCase{"Linear8", "linear", {}, Rule::Nearest, 255},
                      ColourCase{"Linear16", "linear", {"--bits", "16"}, Rule::Nearest, 65535},
                      ColourCase{"GreyTable", "grey", {"--lut", "display.txt"}, Rule::Nearest, 255},
                      ColourCase{"ChannelTablesOrdered",
                                 "rgb",
                                 {"--lut", "display.txt", "--dither", "ordered"},
                                 Rule::Ordered,
                                 255}),
    [](const auto& each) { return std::string(each.param.name); });

// No table and no levels here: the file holds the mixed channel values themselves, worked out in
// double and rounded once to float.
TEST(TwoColoursNpy, HoldsEachChannelsValueAsFloat32) {
    Scratch scratch;
    const Args model = {"--size", "9x7", "--p", "60", "--contrast", "0.9"};
    Args args = {"spiral"};
    args.insert(args.end(), model.begin(), model.end());
    args.insert(args.end(), {"--colours", "0,0.5,1:1,0.5,0.25", "-o", "c.npy"});
    const RunResult run = scratch.run(args);
    ASSERT_EQ(run.status, 0) << run.err;
    const auto bytes = read_bytes(scratch.work() / "c.npy");
    const std::string head(bytes.begin(), bytes.begin() + 128);
    // The shape lists rows first, so the 9x7 picture reads as 7, 9, 3.
    EXPECT_NE(head.find("'shape': (7, 9, 3)"), std::string::npos) << head;
    // Counted back from the end of the file, 9 * 7 * 3 values of 4 bytes, so the length of the
    // header does not matter.
    const std::size_t start = bytes.size() - 9 * 7 * 3 * 4;
    const std::vector<double> v = model_values(model);
    const double ends[2][3] = {{0, 0.5, 1}, {1, 0.5, 0.25}};
    std::size_t wrong = 0;
    for (std::size_t at = 0; at < v.size(); ++at)
        for (std::size_t c = 0; c < 3; ++c) {
            float value = 0;
            // Copying the bytes avoids reading a float through a pointer of another type; the
            // bytes are taken in the machine's own order.
            std::memcpy(&value, bytes.data() + start + 4 * (3 * at + c), 4);
            wrong += value != static_cast<float>(ends[0][c] + v[at] * (ends[1][c] - ends[0][c]));
        }
    EXPECT_EQ(wrong, 0u);
}

// Every new parameter replays from the record, byte for byte.
TEST(CalibratedReplay, RedrawsTheSameFiles) {
    Scratch scratch;
    write_text(scratch.work() / "display.txt", lut_text(display(256)));
    // The output name has to come last in each job, as the loop takes it from job.back().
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
        // The # in a name stands for the frame number, so the first file of that job is a_0.png,
        // while the record keeps the name with the # in it.
        const std::string first = output.find('#') != std::string::npos ? "a_0.png" : output;
        const auto bytes = read_bytes(scratch.work() / first);
        // Read before the replay, so that the record found afterwards can be compared with the one
        // the first run wrote.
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

// A refused run must name the cause on standard error and leave the directory as it was, with
// neither picture nor record. The status only has to differ from 0.
TEST_P(CalibrationRefused, NamesTheOptionAndLineAndWritesNothing) {
    const Refusal& c = GetParam();
    Scratch scratch;
    if (!c.lut.empty()) write_text(scratch.work() / "bad.txt", c.lut);
    // Listed after the table is written, so bad.txt is in both lists and any other difference
    // comes from the run.
    const auto before = scratch.work_files();
    Args args = {"spiral", "--size", "8"};
    args.insert(args.end(), c.args.begin(), c.args.end());
    const RunResult run = scratch.run(args);
    EXPECT_NE(run.status, 0);
    // The pieces are looked for one by one, so the wording between them may change.
    for (const std::string& piece : c.said)
        EXPECT_NE(run.err.find(piece), std::string::npos) << piece << " in " << run.err;
    EXPECT_EQ(scratch.work_files(), before);
}

// A valid rising table by itself, one cd/m2 per level. The start value lets it continue a few
// handwritten lines: three of them and rows(253, 3) make 256 rows, leaving the handwritten part as
// the only fault.
std::string rows(int count, double from = 0) {
    std::string text;
    for (int d = 0; d < count; ++d)
        text += std::to_string(from + d) + "\n";
    return text;
}

// The same for three columns, with equal values in each row.
std::string rgb_rows(int count, double from = 0) {
    std::string text;
    for (int d = 0; d < count; ++d) {
        const std::string value = std::to_string(from + d);
        text += value + "," + value + "," + value + "\n";
    }
    return text;
}

// Never decreasing and of any length asked for, but with no range between its ends, so no value
// could be scaled to it.
std::string flat(int count) {
    std::string text;
    for (int d = 0; d < count; ++d)
        text += "7\n";
    return text;
}

// Each case breaks one rule, and the pieces name the option and, for a bad row, its line. In
// WrongLevel the third row is numbered 3 where 2 is due, and this is reported although the table
// is also far too short. TooLarge is one byte over the limit, 4194305 newlines.
// BackgroundBelowTheTable starts its rows at 1, so 0.5 cd/m2 lies under the range of 1 to 256.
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
        Refusal{"ThreeColumnsDecreasingGreen",
                "0,0,0\n1,2,1\n2,1.5,2\n" + rgb_rows(253, 3),
                {"--lut", "bad.txt", "-o", "x.png"},
                {"--lut", "'bad.txt'", "line 3", "the G luminance 1.5", "below"}},
        Refusal{"ThreeColumnsNotANumber",
                "0,0,0\n1,1,x\n" + rgb_rows(254, 2),
                {"--lut", "bad.txt", "-o", "x.png"},
                {"--lut", "line 2", "the B luminance", "'x'"}},
        Refusal{"FormsMixed",
                "0,0,0\n1\n" + rows(254, 2),
                {"--lut", "bad.txt", "-o", "x.png"},
                {"--lut", "line 2", "R,G,B", "'1'"}},
        Refusal{"NumberedThreeColumnsWrongLevel",
                "0,0,0,0\n2,1,1,1\n",
                {"--lut", "bad.txt", "-o", "x.png"},
                {"--lut", "line 2", "must be 1"}},
        Refusal{"FiveColumns",
                "0,0,0,0,0\n",
                {"--lut", "bad.txt", "-o", "x.png"},
                {"--lut", "line 1", "level,R,G,B"}},
        Refusal{"ThreeColumnsTooFew",
                rgb_rows(100),
                {"--lut", "bad.txt", "-o", "x.png"},
                {"--lut", "100 rows", "256"}},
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
        Refusal{"MeanAboveTheDisplay",
                "",
                {"--mean", "120cdm2", "--gamma", "2.2,0.5,100", "-o", "x.png"},
                {"--mean 120cdm2", "outside", "--gamma", "0.5 to 100 cd/m2"}},
        Refusal{"BackgroundBelowTheTable",
                rows(256, 1),
                {"--background", "0.5cdm2", "--lut", "bad.txt", "-o", "x.png"},
                {"--background 0.5cdm2", "outside", "--lut", "1 to 256 cd/m2"}},
        Refusal{"MeanInCandelasWithoutADisplay",
                "",
                {"--mean", "40cdm2", "-o", "x.png"},
                {"--mean", "cdm2", "--lut", "--gamma"}},
        Refusal{"MeanInCandelasOnALinearDisplay",
                "",
                {"--mean", "0.5cdm2", "--dither", "ordered", "-o", "x.png"},
                {"--mean", "--lut", "--gamma"}},
        Refusal{"ContrastInCandelas",
                "",
                {"--contrast", "5cdm2", "--gamma", "2,0,100", "-o", "x.png"},
                {"--contrast", "without a unit"}},
        Refusal{"LengthInCandelas",
                "",
                {"--aperture", "5cdm2", "-o", "x.png"},
                {"--aperture", "px or deg"}},
        Refusal{"MeanInDegrees", "", {"--mean", "5deg", "-o", "x.png"}, {"--mean", "cdm2"}},
        Refusal{"PseudograyPgm", "", {"--pseudogray", "-o", "x.pgm"}, {"--pseudogray", ".pgm"}},
        Refusal{"PseudograyNpy", "", {"--pseudogray", "-o", "x.npy"}, {"--pseudogray", ".npy"}},
        Refusal{"PseudograyBits",
                "",
                {"--pseudogray", "--bits", "16", "-o", "x.png"},
                {"--pseudogray", "8 bits"}},
        Refusal{"ColourAboveOne",
                "",
                {"--colours", "0,0,0:1,1.5,1", "-o", "x.png"},
                {"--colours", "between 0 and 1", "1.5"}},
        Refusal{"ColourNegative",
                "",
                {"--colours", "0,-0.1,0:1,1,1", "-o", "x.png"},
                {"--colours", "between 0 and 1"}},
        Refusal{"ColoursOne", "", {"--colours", "0,0,0", "-o", "x.png"}, {"--colours", "R0,G0,B0"}},
        Refusal{"ColoursTwoChannels",
                "",
                {"--colours", "0,0:1,1", "-o", "x.png"},
                {"--colours", "R0,G0,B0:R1,G1,B1"}},
        Refusal{
            "ColoursPgm", "", {"--colours", "0,0,0:1,1,1", "-o", "x.pgm"}, {"--colours", ".pgm"}},
        Refusal{"ColoursPseudogray",
                "",
                {"--colours", "0,0,0:1,1,1", "--pseudogray", "-o", "x.png"},
                {"--colours", "--pseudogray"}},
        Refusal{"ColoursNpyCalibrated",
                "",
                {"--colours", "0,0,0:1,1,1", "--gamma", "2.2", "-o", "x.npy"},
                {"--gamma", "float32"}},
        Refusal{
            "DitherUnknown", "", {"--dither", "random", "-o", "x.png"}, {"--dither", "'random'"}},
        Refusal{"DitherSeedOnOrdered", "", {"--dither", "ordered,4", "-o", "x.png"}, {"--dither"}},
        Refusal{
            "DitherBadSeed", "", {"--dither", "noise,-1", "-o", "x.png"}, {"--dither", "'-1'"}}),
    [](const auto& each) { return std::string(each.param.name); });

} // namespace
} // namespace kestravel::render_test
