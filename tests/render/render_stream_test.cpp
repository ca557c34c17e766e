// The batch as a stream: numbers out of range, NUL bytes, read errors, the line cap, signals and a
// closed standard output. Nothing may end the batch early but a signal, a read error or a reader
// that went away, and nothing may leave a temporary file behind.

#include "expected_line.hpp"
#include "job_input.hpp"
#include "renderer_process.hpp"

#include <csignal>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <ostream>
#include <set>
#include <string>
#include <unistd.h>
#include <vector>

namespace kestravel::render_test {
namespace {

namespace fs = std::filesystem;

// Names in the work directory that only a writer's temporary file would have.
std::vector<std::string> debris(const Scratch& scratch) {
    std::vector<std::string> found;
    for (const std::string& name : scratch.work_files())
        if (name.starts_with(".")) found.push_back(name);
    return found;
}

TEST(RenderStream, NumbersBeyondADoubleAreThatLinesErrorAndTheBatchGoesOn) {
    Scratch scratch;
    const RunResult run =
        scratch.run({"--batch", "-"}, lines({R"({"n":1e400,"output":"a.bmp"})", R"({"n":-1e400})",
                                             R"({"unknown":1e400})", R"({"k":[1,2,-1e999]})",
                                             R"({"k":"50","output":"after.bmp"})"}));
    const CoreResult after = run_core(draw_k_based, with({}, &Fields::k, "50"));
    EXPECT_EQ(run.out, lines({R"({"error":"line 1: a number is out of range."})",
                              R"({"error":"line 2: a number is out of range."})",
                              R"({"error":"line 3: a number is out of range."})",
                              R"({"error":"line 4: a number is out of range."})", after.line}));
    EXPECT_EQ(run.status, 1);
    EXPECT_EQ(scratch.work_files(), std::vector<std::string>{"after.bmp"});
    EXPECT_TRUE(read_bytes(scratch.work() / "after.bmp") == after.bmp);
}

TEST(RenderStream, NulBytesAreKeptWholeAndEscaped) {
    Scratch scratch;
    const std::string work = fs::canonical(scratch.work()).string();
    const RunResult run = scratch.run({"--batch", "-"}, lines({R"({"draw":"phi","phi":"\u000045"})",
                                                               R"({"n":"3\u0000","k":"x\u0000y"})",
                                                               R"({"output":"a\u0000b.bmp"})"}));
    // The core names the whole text, NUL included.
    Fields nul_phi;
    nul_phi.phi = std::string("\0"
                              "45",
                              3);
    Picture picture;
    try {
        draw_phi_based(nul_phi, picture);
        ADD_FAILURE() << "a NUL byte was taken as part of a number";
    } catch (const Error& e) {
        EXPECT_EQ(e.message(), messages::not_a_number(nul_phi.phi));
    }
    EXPECT_EQ(
        run.out,
        lines(
            {R"({"n":"3","a":"10000","k":"100","phi":"\u000045","p":"80","error":"'\u000045' は数値ではありません."})",
             R"({"n":"3\u0000","a":"10000","k":"x\u0000y","phi":"45","p":"80","error":"'3\u0000' は数値ではありません."})",
             R"({"n":"3","a":"10000","k":"100","phi":"73","p":"53","error":"ファイル )" + work +
                 R"(/a\u0000b.bmp を作成できません: NUL 文字を含むパスのファイルは存在しえません."})"}));
    EXPECT_EQ(run.status, 1);
    // Nothing was written under the part of the name before the NUL.
    EXPECT_TRUE(scratch.work_files().empty());
}

struct ReadErrorCase {
    std::string name;
    std::string input; // what standard input is opened from
};

void PrintTo(const ReadErrorCase& c, std::ostream* os) {
    *os << c.name;
}

class RenderReadError : public ::testing::TestWithParam<ReadErrorCase> {};

TEST_P(RenderReadError, IsReportedWithStatusOne) {
    Scratch scratch;
    const std::string input = GetParam().input.empty() ? scratch.work().string() : GetParam().input;
    const RunResult run = scratch.run_reading({"--batch", "-"}, input);
    EXPECT_EQ(run.status, 1);
    EXPECT_EQ(run.out, "");
    EXPECT_EQ(run.err, "kestravel-render: error reading the batch\n");
}

INSTANTIATE_TEST_SUITE_P(Inputs, RenderReadError,
                         // A directory reads as EISDIR; this process's memory at offset 0 as EIO.
                         ::testing::Values(ReadErrorCase{"directory", ""},
                                           ReadErrorCase{"unmappedMemory", "/proc/self/mem"}),
                         [](const auto& param) { return param.param.name; });

// A JSON object of exactly `length` bytes: {"k":"K"} padded with spaces.
std::string object_of_length(std::size_t length, const std::string& k) {
    const std::string core = R"({"k":")" + k + "\"";
    return core + std::string(length - core.size() - 1, ' ') + "}";
}

TEST(RenderStream, LinesLongerThanOneMebibyteAreSkippedAndReported) {
    constexpr std::size_t mebibyte = std::size_t{1} << 20;
    Scratch scratch;
    write_text(scratch.work() / "jobs.jsonl",
               lines({object_of_length(mebibyte, "50"), object_of_length(3 * mebibyte, "70"),
                      R"({"k":"60"})"}) +
                   object_of_length(mebibyte + 1, "80")); // the last line has no newline
    const RunResult run = scratch.run({"--batch", "jobs.jsonl"});
    EXPECT_EQ(run.out, lines({run_core(draw_k_based, with({}, &Fields::k, "50")).line,
                              R"({"error":"line 2: longer than 1 MiB."})",
                              run_core(draw_k_based, with({}, &Fields::k, "60")).line,
                              R"({"error":"line 4: longer than 1 MiB."})"}));
    EXPECT_EQ(run.status, 1);
}

// Many jobs, each with its own k and file, so that a signal lands in the middle of the batch.
std::string long_batch(int jobs) {
    std::string text;
    for (int i = 0; i < jobs; ++i) {
        const std::string k = std::to_string(100 + i);
        text += R"({"k":")" + k + R"(","output":"out)" + k + ".bmp\"}\n";
    }
    return text;
}

class RenderSignal : public ::testing::TestWithParam<int> {};

TEST_P(RenderSignal, FinishesTheJobsUnderWayReportsThemAndLeavesNoDebris) {
    constexpr int jobs = 2000;
    const int signal = GetParam();
    Scratch scratch;
    write_text(scratch.work() / "jobs.jsonl", long_batch(jobs));
    LiveRenderer renderer({"--batch", "jobs.jsonl"}, scratch.work());
    std::vector<std::string> printed;
    if (std::optional<std::string> first = renderer.read_line(60000)) printed.push_back(*first);
    ASSERT_EQ(printed.size(), 1u);
    renderer.signal(signal);
    while (std::optional<std::string> line = renderer.read_line(60000))
        printed.push_back(*line);
    EXPECT_EQ(renderer.finish(), 128 + signal);
    EXPECT_LT(printed.size(), std::size_t{jobs}) << "the batch did not stop";

    // Every printed job's file is there and whole; no other file is.
    std::set<std::string> expected_files{"jobs.jsonl"};
    for (const std::string& line : printed) {
        const auto start = line.find(R"("k":")") + 5;
        const std::string k = line.substr(start, line.find('"', start) - start);
        const CoreResult core = run_core(draw_k_based, with({}, &Fields::k, k));
        EXPECT_EQ(line, core.line);
        EXPECT_TRUE(read_bytes(scratch.work() / ("out" + k + ".bmp")) == core.bmp) << k;
        expected_files.insert("out" + k + ".bmp");
    }
    const std::vector<std::string> files = scratch.work_files();
    EXPECT_EQ(std::set<std::string>(files.begin(), files.end()), expected_files);
    EXPECT_TRUE(debris(scratch).empty());
}

INSTANTIATE_TEST_SUITE_P(Signals, RenderSignal, ::testing::Values(SIGINT, SIGTERM),
                         [](const auto& param) {
                             return std::string(param.param == SIGINT ? "interrupt" : "terminate");
                         });

TEST(RenderStream, SignalWakesABatchWaitingOnAnEndlessLine) {
    // /dev/zero is one line that never ends: held to nothing, it waits for the signal.
    Scratch scratch;
    LiveRenderer renderer({"--batch", "/dev/zero"}, scratch.work());
    EXPECT_EQ(renderer.read_line(500), std::nullopt);
    renderer.signal(SIGTERM);
    EXPECT_EQ(renderer.read_line(60000), std::nullopt);
    EXPECT_EQ(renderer.finish(), 128 + SIGTERM);
}

TEST(RenderStream, ClosedStandardOutputEndsTheBatchWithStatusOneAndNoDebris) {
    constexpr int jobs = 2000;
    Scratch scratch;
    write_text(scratch.work() / "jobs.jsonl", long_batch(jobs));
    LiveRenderer renderer({"--batch", "jobs.jsonl"}, scratch.work());
    ASSERT_NE(renderer.read_line(60000), std::nullopt);
    renderer.close_output();
    EXPECT_EQ(renderer.finish(), 1);
    EXPECT_TRUE(debris(scratch).empty());
    EXPECT_LT(scratch.work_files().size(), std::size_t{jobs}) << "the batch did not stop";
}

} // namespace
} // namespace kestravel::render_test
