// --mask FILE.npy: each pixel's window weight as float32, the same weight that blends the grating
// with the background, for one image or, when the window turns, for every frame.

#include "npy_floats.hpp"
#include "renderer_process.hpp"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

namespace kestravel::render_test {
namespace {

using nlohmann::json;

using Npy = testing::NpyFloats;
using testing::read_npy_floats;

// With contrast 0, mean 0.5 and background 0 each sample is w / 2: the picture, drawn by the fast
// raster, is half the mask the plain definition gives, exactly.
TEST(RenderMask, TheMaskIsTheWeightThatBlendsTheGratingWithTheBackground) {
    // Contrast 0 takes the grating out of the picture, so the aperture, inner edge, Gaussian and
    // wedge together are what vary its samples. All four are given at once so that their combined
    // weight is what gets compared.
    Scratch scratch;
    const RunResult run =
        scratch.run({"spiral", "--size", "40x30", "--contrast", "0", "--background", "0",
                     "--aperture", "14,4", "--inner", "3,2", "--gauss", "9", "--wedge", "30,200,25",
                     "--mask", "w.npy", "-o", "v.npy"});
    ASSERT_EQ(run.status, 0) << run.err;
    const Npy mask = read_npy_floats(scratch.work() / "w.npy");
    const Npy picture = read_npy_floats(scratch.work() / "v.npy");
    // The shape counts rows before columns, so a size given as 40x30, width first, is stored as
    // (30, 40).
    EXPECT_NE(mask.header.find("'shape': (30, 40)"), std::string::npos) << mask.header;
    // The loop below uses one index for both arrays, so a difference in size has to end the test
    // here.
    ASSERT_EQ(mask.values.size(), picture.values.size());
    int inside = 0;
    for (std::size_t i = 0; i < mask.values.size(); ++i) {
        // Doubling a binary float is exact, so no tolerance is needed: a weight of 0.25 is 0.125
        // in the picture and doubles back to 0.25.
        EXPECT_EQ(mask.values[i], 2 * picture.values[i]) << i;
        if (mask.values[i] > 0.5f) ++inside;
    }
    EXPECT_GT(inside, 50); // the windows leave a grating to see
    const json record = json::parse(read_text(scratch.work() / "v.npy.json"));
    EXPECT_EQ(record["mask"]["file"], "w.npy");
    // size() on a JSON value counts its elements, not the letters of the hash: one image has one.
    EXPECT_EQ(record["mask"]["sha256"].size(), 1u);
    EXPECT_EQ(record["params"]["mask"], "w.npy");
}

TEST(RenderMask, ATurningWedgeHasAMaskPerFrame) {
    Scratch scratch;
    const RunResult run =
        scratch.run({"spiral", "--size", "20", "--wedge", "0,90,20", "--fps", "1", "--frames", "4",
                     "--rotate", "90", "--mask", "w.npy", "-o", "f_#.png"});
    ASSERT_EQ(run.status, 0) << run.err;
    const Npy mask = read_npy_floats(scratch.work() / "w.npy");
    // The frame is the outermost index of one flat array, so frame 1 starts at 20 * 20 = 400. The
    // loop compares pixel (3, 5) of frame 1, at 400 + 103 = 503, with row 3, column 15 of frame 0,
    // at 75. Row 0 is left out because its partner would be column 20, one past the end of a row.
    EXPECT_NE(mask.header.find("'shape': (4, 20, 20)"), std::string::npos) << mask.header;
    // Frame 1 is frame 0 turned a quarter counter-clockwise: (u, v) goes to (v, -u).
    for (int y = 1; y < 20; ++y)
        for (int x = 0; x < 20; ++x)
            EXPECT_NEAR(mask.values[std::size_t(400 + y * 20 + x)],
                        mask.values[std::size_t(x * 20 + (20 - y))], 1e-6)
                << x << "," << y;
    const json record = json::parse(read_text(scratch.work() / "f_#.png.json"));
    EXPECT_EQ(record["mask"]["sha256"].size(), 4u);
}

TEST(RenderMask, ABatchLineWritesItsMaskAndAReplayNamesAndRedrawsIt) {
    Scratch scratch;
    write_text(scratch.work() / "b.jsonl",
               "{\"aperture\":\"6\",\"mask\":\"a_mask.npy\",\"output\":\"a.png\"}\n");
    const RunResult batch = scratch.run({"spiral", "--size", "16", "--batch", "b.jsonl"});
    ASSERT_EQ(batch.status, 0) << batch.out;
    // Both files are held in memory and then deleted, so the bytes compared at the end can only
    // come from the replay.
    const std::vector<std::uint8_t> mask = read_bytes(scratch.work() / "a_mask.npy");
    const std::vector<std::uint8_t> picture = read_bytes(scratch.work() / "a.png");
    std::filesystem::remove(scratch.work() / "a_mask.npy");
    std::filesystem::remove(scratch.work() / "a.png");
    const RunResult again = scratch.run({"spiral", "--replay", "a.png.json"});
    ASSERT_EQ(again.status, 0) << again.err;
    EXPECT_TRUE(
        again.out.starts_with("{\"replay\":\"a.png.json\",\"files\":[\"a.png\",\"a_mask.npy\"]}\n"))
        << again.out;
    EXPECT_EQ(read_bytes(scratch.work() / "a_mask.npy"), mask);
    EXPECT_EQ(read_bytes(scratch.work() / "a.png"), picture);
}

TEST(RenderMask, AMaskNamedAsAPictureOrNotNpyIsRefusedAndNothingIsWritten) {
    Scratch scratch;
    const RunResult same =
        scratch.run({"spiral", "--size", "16", "--mask", "a.npy", "-o", "a.npy"});
    EXPECT_EQ(same.status, 2);
    EXPECT_EQ(same.err, "kestravel-render: --mask 'a.npy' is one of the job's own files: name a "
                        "file of its own\n");
    // The name alone is enough for this refusal: the mask has a file of its own here, but the
    // wrong extension.
    const RunResult png = scratch.run({"spiral", "--size", "16", "--mask", "m.png", "-o", "a.png"});
    EXPECT_EQ(png.status, 2);
    EXPECT_EQ(png.err, "kestravel-render: --mask must name a .npy file, not 'm.png'\n");
    // Both runs share the directory, so one look covers the pictures, masks and records of both.
    EXPECT_TRUE(scratch.work_files().empty());
}

} // namespace
} // namespace kestravel::render_test
