// --fade-radius: the centre fade at a radius of the user's, never inside the alias radius unless
// --allow-alias says so, in pixels or degrees, recorded and drawn.

#include "renderer_process.hpp"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

namespace kestravel::render_test {
namespace {

using nlohmann::json;

// The spiral command with the size and supersampling these tests share.
std::vector<std::string> spiral_33(std::vector<std::string> args) {
    const std::vector<std::string> common = {"spiral", "--size", "33", "--supersample", "1"};
    args.insert(args.begin(), common.begin(), common.end());
    return args;
}

// The 8-bit values of a .pgm (P5, maxval 255) file, row by row.
std::vector<std::uint8_t> pgm_values(const std::filesystem::path& path, int side) {
    const std::vector<std::uint8_t> bytes = read_bytes(path);
    const auto count = static_cast<std::size_t>(side * side);
    return {bytes.end() - static_cast<std::ptrdiff_t>(count), bytes.end()};
}

TEST(RenderFadeRadius, TheFadeStartsAtTheGivenRadiusInPixelsOrDegrees) {
    Scratch scratch;
    const RunResult own = scratch.run(spiral_33({"-o", "own.pgm"}));
    const RunResult px = scratch.run(spiral_33({"--fade-radius", "6", "-o", "px.pgm"}));
    const RunResult deg =
        scratch.run(spiral_33({"--ppd", "30", "--fade-radius", "0.2deg", "-o", "deg.pgm"}));
    ASSERT_EQ(own.status, 0) << own.err;
    ASSERT_EQ(px.status, 0) << px.err;
    ASSERT_EQ(deg.status, 0) << deg.err;
    EXPECT_EQ(read_bytes(scratch.work() / "px.pgm"), read_bytes(scratch.work() / "deg.pgm"));

    // Inside 6 pixels every pixel is the background (0.5: level 128); the stimulus's own fade,
    // from its alias radius 3.498, leaves the grating at 5 pixels.
    const std::vector<std::uint8_t> faded = pgm_values(scratch.work() / "px.pgm", 33);
    const std::vector<std::uint8_t> plain = pgm_values(scratch.work() / "own.pgm", 33);
    int differ = 0;
    for (int y = 0; y < 33; ++y)
        for (int x = 0; x < 33; ++x) {
            const int dx = x - 16;
            const int dy = y - 16;
            const auto i = static_cast<std::size_t>(y * 33 + x);
            if (dx * dx + dy * dy < 36) {
                EXPECT_EQ(faded[i], 128) << x << "," << y;
                if (plain[i] != 128) ++differ;
            }
        }
    EXPECT_GT(differ, 20);

    const json record = json::parse(read_text(scratch.work() / "deg.pgm.json"));
    EXPECT_EQ(record["params"]["fade-radius"], "0.2deg");
    EXPECT_EQ(record["model"]["alias_radius"], 6);
    EXPECT_EQ(json::parse(px.out)["alias_radius"], 6);
}

TEST(RenderFadeRadius, BelowTheAliasRadiusIsRefusedWithBothNumbersUnlessAllowed) {
    Scratch scratch;
    const RunResult refused = scratch.run(spiral_33({"--fade-radius", "2", "-o", "x.png"}));
    EXPECT_EQ(refused.status, 2);
    EXPECT_EQ(refused.err,
              "kestravel-render: --fade-radius 2 pixels is below this stimulus's alias radius "
              "3.4981608174475856 pixels, inside which its arms alias; --allow-alias draws it all "
              "the same\n");
    EXPECT_TRUE(scratch.work_files().empty());

    const RunResult off =
        scratch.run(spiral_33({"--fade-radius", "5", "--fade-centre", "off", "-o", "x.png"}));
    EXPECT_EQ(off.status, 2);
    EXPECT_EQ(off.err, "kestravel-render: --fade-radius cannot be used with --fade-centre off\n");
    EXPECT_TRUE(scratch.work_files().empty());

    const RunResult allowed =
        scratch.run(spiral_33({"--fade-radius", "2", "--allow-alias", "-o", "x.png"}));
    ASSERT_EQ(allowed.status, 0) << allowed.err;
    const json record = json::parse(read_text(scratch.work() / "x.png.json"));
    EXPECT_EQ(record["params"]["allow-alias"], true);
    EXPECT_EQ(record["model"]["alias_radius"], 2);
    // The record replays to the same picture.
    const std::vector<std::uint8_t> first = read_bytes(scratch.work() / "x.png");
    const RunResult again = scratch.run({"spiral", "--replay", "x.png.json", "-o", "again.png"});
    ASSERT_EQ(again.status, 0) << again.err;
    EXPECT_EQ(read_bytes(scratch.work() / "again.png"), first);
}

} // namespace
} // namespace kestravel::render_test
