// Sequences on a clock: --fps with --duration, --drift, --rotate, --counterphase and --ramp. The
// frames are the core's pictures of each frame's phase, rotation and contrast; the record holds
// the frame table; the direction of a drift and of a rotation is seen in the pixels.

#include "grating/output/sha256.hpp"
#include "npy_floats.hpp"
#include "renderer_process.hpp"

#include <cmath>
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

namespace kestravel::render_test {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;

std::vector<float> frame_of(const std::vector<float>& stack, int frame, int side) {
    const auto size = static_cast<std::size_t>(side) * static_cast<std::size_t>(side);
    const auto first = stack.begin() + static_cast<std::ptrdiff_t>(size * std::size_t(frame));
    return {first, first + static_cast<std::ptrdiff_t>(size)};
}

float at(const std::vector<float>& frame, int side, int x, int y) {
    return frame[static_cast<std::size_t>(y * side + x)];
}

TEST(RenderClock, ADriftIsThePhaseStepOfItsRateAndTheRecordHoldsEveryFrame) {
    Scratch scratch;
    const RunResult timed =
        scratch.run(spiral({"--size", "24x20", "--supersample", "1", "--phase", "10", "--fps", "60",
                            "--duration", "0.05", "--drift", "5", "-o", "t_#.png"}));
    ASSERT_EQ(timed.status, 0) << timed.err;
    // 360 * 5 / 60 = 30 degrees a frame, 3 frames.
    const RunResult stepped =
        scratch.run(spiral({"--size", "24x20", "--supersample", "1", "--phase", "10", "--frames",
                            "3", "--phase-step", "30", "-o", "s_#.png"}));
    ASSERT_EQ(stepped.status, 0) << stepped.err;
    for (const char* f : {"0", "1", "2"})
        EXPECT_EQ(read_bytes(scratch.work() / ("t_" + std::string(f) + ".png")),
                  read_bytes(scratch.work() / ("s_" + std::string(f) + ".png")))
            << "frame " << f;

    const json record = json::parse(read_text(scratch.work() / "t_#.png.json"));
    EXPECT_EQ(record["params"]["fps"], 60);
    EXPECT_EQ(record["params"]["duration"], 0.05);
    EXPECT_EQ(record["params"]["drift"], 5);
    EXPECT_EQ(record["params"]["frames"], 3);
    ASSERT_EQ(record["frames"].size(), 3u);
    for (int f = 0; f < 3; ++f) {
        const json& row = record["frames"][std::size_t(f)];
        EXPECT_EQ(row["index"], f);
        EXPECT_EQ(row["time"].get<double>(), f / 60.0);
        EXPECT_EQ(row["phase"].get<double>(), 10 + f * 30.0);
        EXPECT_EQ(row["rotation"], 0);
        EXPECT_EQ(row["contrast"], 1);
        EXPECT_EQ(row["sha256"].get<std::string>().size(), 64u);
    }
    // A job without a clock keeps the record it had: no frame table columns.
    const json plain = json::parse(read_text(scratch.work() / "s_#.png.json"));
    EXPECT_FALSE(plain["frames"][0].contains("time"));
    EXPECT_FALSE(plain["params"].contains("fps"));
}

// A positive drift moves the rings of both types toward the centre: along the row through the
// centre, frame 1 at eccentricity u shows what frame 0 showed further out.
struct DriftCase {
    const char* name;
    std::vector<std::string> type; // the type and its tightness
    int (*source)(int u);          // where frame 0 showed what frame 1 shows at u
};

class RenderClockDrift : public ::testing::TestWithParam<DriftCase> {};

TEST_P(RenderClockDrift, APositiveDriftMovesTheRingsInward) {
    const DriftCase& c = GetParam();
    Scratch scratch;
    std::vector<std::string> args = {"--size",        "25", "--n",           "0",
                                     "--supersample", "1",  "--fade-centre", "off"};
    args.insert(args.end(), c.type.begin(), c.type.end());
    args.insert(args.end(), {"--frames", "2", "-o", "d.npy"});
    const RunResult run = scratch.run(spiral(args));
    ASSERT_EQ(run.status, 0) << run.err;
    const std::vector<float> stack = testing::read_npy_floats(scratch.work() / "d.npy").values;
    const std::vector<float> before = frame_of(stack, 0, 25);
    const std::vector<float> after = frame_of(stack, 1, 25);
    double moved = 0;
    for (int u = 1; c.source(u) <= 12; ++u) {
        EXPECT_NEAR(at(after, 25, 12 + u, 12), at(before, 25, 12 + c.source(u), 12), 2e-6)
            << "u = " << u;
        moved = std::max<double>(moved,
                                 std::fabs(at(after, 25, 12 + u, 12) - at(before, 25, 12 + u, 12)));
    }
    EXPECT_GT(moved, 0.05); // the frames differ: the test sees a move
}

INSTANTIATE_TEST_SUITE_P(
    Types, RenderClockDrift,
    ::testing::Values(
        // a = 6 / pi: a drift of 60 degrees a frame (1 Hz at 6 frames a second) is 2 pixels.
        DriftCase{
            "Archimedean",
            {"--type", "archimedes", "--a", "1.909859317102744", "--fps", "6", "--drift", "1"},
            [](int u) { return u + 2; }},
        // k = 2 ln 2 / pi: a drift of 90 degrees a frame doubles the radius.
        DriftCase{"Logarithmic",
                  {"--k", "0.44127120030530374", "--fps", "4", "--drift", "1"},
                  [](int u) { return 2 * u; }}),
    [](const auto& c) { return std::string(c.param.name); });

TEST(RenderClock, APositiveRotationTurnsThePictureCounterClockwiseOnTheScreen) {
    Scratch scratch;
    // A quarter turn a second at 1 frame a second, with a wedge that turns with the arms.
    const RunResult run = scratch.run(
        spiral({"--size", "25", "--supersample", "1", "--n", "3", "--wedge", "20,100,10", "--fps",
                "1", "--frames", "2", "--rotate", "90", "-o", "r.npy"}));
    ASSERT_EQ(run.status, 0) << run.err;
    const std::vector<float> stack = testing::read_npy_floats(scratch.work() / "r.npy").values;
    const std::vector<float> before = frame_of(stack, 0, 25);
    const std::vector<float> after = frame_of(stack, 1, 25);
    // Counter-clockwise on the screen (y down): what was at (u, v) from the centre is now at
    // (v, -u), so after[y][x] = before[x][24 - y].
    int far = 0;
    for (int y = 0; y < 25; ++y)
        for (int x = 0; x < 25; ++x) {
            const float turned = at(before, 25, 24 - y, x);
            EXPECT_NEAR(at(after, 25, x, y), turned, 2e-6) << x << "," << y;
            if (std::fabs(at(after, 25, x, y) - at(before, 25, x, y)) > 0.05f) ++far;
        }
    EXPECT_GT(far, 50);
    const json record = json::parse(read_text(scratch.work() / "r.npy.json"));
    EXPECT_EQ(record["frames"][1]["rotation"], 90);
}

TEST(RenderClock, CounterphaseAndRampSetEachFramesContrast) {
    Scratch scratch;
    // 15 Hz at 60 frames a second: a quarter period a frame.
    const RunResult square = scratch.run(spiral({"--size", "16", "--fps", "60", "--frames", "4",
                                                 "--counterphase", "15,square", "-o", "q.npy"}));
    ASSERT_EQ(square.status, 0) << square.err;
    const json q = json::parse(read_text(scratch.work() / "q.npy.json"));
    const double signs[] = {1, -1, -1, 1};
    for (std::size_t f = 0; f < 4; ++f)
        EXPECT_EQ(q["frames"][f]["contrast"].get<double>(), signs[f]) << f;
    // A contrast of -1 is frame 0 mirrored about the mean.
    const std::vector<float> stack = testing::read_npy_floats(scratch.work() / "q.npy").values;
    const std::vector<float> first = frame_of(stack, 0, 16);
    const std::vector<float> second = frame_of(stack, 1, 16);
    for (std::size_t i = 0; i < first.size(); ++i)
        EXPECT_NEAR(first[i] + second[i], 1.0f, 2e-6f) << i;

    // 10 frames a second for 1 s, a 0.3 s ramp at each end, a sine counterphase at 1 Hz.
    const RunResult ramped =
        scratch.run(spiral({"--size", "16", "--fps", "10", "--duration", "1", "--ramp", "0.3",
                            "--counterphase", "1", "--contrast", "0.5", "-o", "r_#.png"}));
    ASSERT_EQ(ramped.status, 0) << ramped.err;
    const json r = json::parse(read_text(scratch.work() / "r_#.png.json"));
    ASSERT_EQ(r["frames"].size(), 10u);
    const double ramp[] = {0, 0.25, 0.75, 1, 1, 1, 1, 0.75, 0.25, 0};
    for (std::size_t f = 0; f < 10; ++f)
        EXPECT_NEAR(r["frames"][f]["contrast"].get<double>(),
                    0.5 * ramp[f] * std::cos(2 * M_PI * double(f) / 10), 1e-15)
            << f;
    // The first and last frames have no contrast: every pixel is the mean level.
    for (const std::size_t f : {0u, 9u}) {
        EXPECT_EQ(r["frames"][f]["min"], 128) << f;
        EXPECT_EQ(r["frames"][f]["max"], 128) << f;
    }
    EXPECT_LT(r["frames"][1]["min"], 128);
}

struct ClockRefusal {
    const char* name;
    std::vector<std::string> args;
    const char* message; // standard error after "kestravel-render: "
};

class RenderClockRefusal : public ::testing::TestWithParam<ClockRefusal> {};

TEST_P(RenderClockRefusal, OneLineExitTwoNothingWritten) {
    const ClockRefusal& c = GetParam();
    Scratch scratch;
    std::vector<std::string> args = {"--size", "16"};
    args.insert(args.end(), c.args.begin(), c.args.end());
    args.insert(args.end(), {"-o", "x_#.png"});
    const RunResult run = scratch.run(spiral(args));
    EXPECT_EQ(run.status, 2);
    EXPECT_EQ(run.out, "");
    EXPECT_EQ(run.err, "kestravel-render: " + std::string(c.message) + "\n");
    EXPECT_TRUE(scratch.work_files().empty());
}

INSTANTIATE_TEST_SUITE_P(
    Refusals, RenderClockRefusal,
    ::testing::Values(
        ClockRefusal{"fpsZero", {"--fps", "0"}, "--fps must be above 0, not 0"},
        ClockRefusal{"fpsNegative", {"--fps", "-60"}, "--fps must be above 0, not -60"},
        ClockRefusal{"notWholeFrames",
                     {"--fps", "60", "--duration", "0.51"},
                     "--duration 0.51 s at --fps 60 is 30.6 frames, not a whole number"},
        ClockRefusal{"durationAgainstFrames",
                     {"--fps", "60", "--duration", "0.5", "--frames", "20"},
                     "--duration 0.5 s at --fps 60 is 30 frames, but --frames is 20"},
        ClockRefusal{"driftWithoutFps", {"--drift", "2"}, "--drift needs --fps"},
        ClockRefusal{"durationWithoutFps", {"--duration", "2"}, "--duration needs --fps"},
        ClockRefusal{"driftWithPhaseStep",
                     {"--fps", "60", "--frames", "4", "--drift", "2", "--phase-step", "5"},
                     "--drift and --phase-step both move the phase"},
        ClockRefusal{"rotateWithWedgeStep",
                     {"--fps", "60", "--frames", "4", "--wedge", "0,90", "--rotate", "30",
                      "--wedge-step", "5"},
                     "--rotate and --wedge-step both turn the wedge"},
        ClockRefusal{"rampTooLong",
                     {"--fps", "10", "--duration", "1", "--ramp", "0.6"},
                     "--ramp 0.6 s is longer than half the sequence (1 s)"},
        ClockRefusal{"counterphaseWave",
                     {"--fps", "10", "--counterphase", "4,triangle"},
                     "--counterphase must be HZ, HZ,sine or HZ,square, not '4,triangle'"},
        ClockRefusal{"counterphaseZero",
                     {"--fps", "10", "--counterphase", "0"},
                     "--counterphase HZ must be above 0, not 0"}),
    [](const auto& c) { return std::string(c.param.name); });

} // namespace
} // namespace kestravel::render_test
