// Signals and limits end the renderer cleanly: a wait for a pipe's reader is interrupted, a
// second SIGINT or SIGTERM abandons the jobs under way at once, and every terminating signal
// (SIGXFSZ of an exceeded `ulimit -f` among them) leaves no temporary file behind.

#include "renderer_process.hpp"

#include <chrono>
#include <csignal>
#include <fcntl.h>
#include <filesystem>
#include <gtest/gtest.h>
#include <ostream>
#include <string>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace kestravel::render_test {
namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

// Waits until a temporary file (".NAME.XXXXXX") shows in the work directory: the renderer is
// writing. False if none came within a minute.
bool writing(const Scratch& scratch) {
    for (int i = 0; i < 60000; ++i) {
        for (const std::string& name : scratch.work_files())
            if (name.starts_with(".")) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return false;
}

// A single image of many 8 MiB bands: seconds of drawing.
const std::vector<std::string> long_image = {"spiral", "--size", "4096x32768", "--supersample",
                                             "1",      "-o",     "big.png"};

struct FifoCase {
    const char* name;
    std::vector<std::string> args; // writing to "pipe.png", a FIFO
    int signal;
};

void PrintTo(const FifoCase& c, std::ostream* out) {
    *out << c.name;
}

class RenderFifo : public testing::TestWithParam<FifoCase> {};

TEST_P(RenderFifo, WaitingForAReaderEndsAtTheSignal) {
    const FifoCase& c = GetParam();
    Scratch scratch;
    ASSERT_EQ(::mkfifo((scratch.work() / "pipe.png").c_str(), 0644), 0);
    LiveRenderer renderer(c.args, scratch.work());
    std::this_thread::sleep_for(std::chrono::milliseconds(300)); // waiting for a reader
    const auto sent = Clock::now();
    renderer.signal(c.signal);
    const std::optional<std::string> line = renderer.read_line(5000);
    // A renderer still waiting gets a reader that goes away at once, so that the test ends.
    const int reader = ::open((scratch.work() / "pipe.png").c_str(), O_RDONLY | O_NONBLOCK);
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    if (reader >= 0) ::close(reader);
    EXPECT_EQ(renderer.finish(), 128 + c.signal);
    EXPECT_LT(Clock::now() - sent, std::chrono::seconds(1));
    ASSERT_TRUE(line.has_value());
    EXPECT_NE(line->find("\"error\":\"stopped by a signal"), std::string::npos) << *line;
    EXPECT_EQ(scratch.work_files(), std::vector<std::string>{"pipe.png"});
}

INSTANTIATE_TEST_SUITE_P(
    Jobs, RenderFifo,
    testing::Values(FifoCase{"spiral", {"spiral", "--size", "8", "-o", "pipe.png"}, SIGINT},
                    FifoCase{"spiralTerminate",
                             {"spiral", "--size", "8", "--no-sidecar", "-o", "pipe.png"},
                             SIGTERM},
                    FifoCase{"classic", {"-o", "pipe.png"}, SIGINT}),
    [](const auto& param) { return param.param.name; });

TEST(RenderSignals, ASecondSignalAbandonsTheJobsUnderWayAtOnce) {
    for (const int signal : {SIGINT, SIGTERM}) {
        Scratch scratch;
        // Two long jobs: the first signal lets them finish, the second ends them.
        write_text(scratch.work() / "jobs.jsonl", R"({"output":"a.png"})"
                                                  "\n"
                                                  R"({"output":"b.png"})"
                                                  "\n");
        LiveRenderer renderer(
            {"spiral", "--size", "4096x32768", "--supersample", "1", "--batch", "jobs.jsonl"},
            scratch.work());
        ASSERT_TRUE(writing(scratch));
        renderer.signal(signal);
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        const auto sent = Clock::now();
        renderer.signal(signal);
        EXPECT_EQ(renderer.read_line(5000), std::nullopt);
        renderer.finish();
        EXPECT_LT(Clock::now() - sent, std::chrono::milliseconds(500)) << signal;
        EXPECT_EQ(renderer.ended_by(), signal);
        EXPECT_EQ(scratch.work_files(), std::vector<std::string>{"jobs.jsonl"}) << signal;
    }
}

class RenderTerminatingSignal : public testing::TestWithParam<int> {};

TEST_P(RenderTerminatingSignal, LeavesNoTemporaryFile) {
    Scratch scratch;
    LiveRenderer renderer(long_image, scratch.work());
    ASSERT_TRUE(writing(scratch));
    renderer.signal(GetParam());
    renderer.finish();
    EXPECT_EQ(renderer.ended_by(), GetParam());
    EXPECT_TRUE(scratch.work_files().empty());
}

INSTANTIATE_TEST_SUITE_P(Signals, RenderTerminatingSignal,
                         testing::Values(SIGHUP, SIGUSR1, SIGUSR2, SIGALRM, SIGQUIT),
                         [](const auto& param) { return std::string(sigabbrev_np(param.param)); });

TEST(RenderSignals, AnExceededFileSizeLimitLeavesNoTemporaryFile) {
    // 1024 x 1024 floats are 4 MiB; `ulimit -f` lets 1 MiB be written.
    Scratch scratch;
    Confinement limited;
    limited.file_size_limit = std::uint64_t{1} << 20;
    const RunResult run =
        scratch.run_confined({"spiral", "--size", "1024", "-o", "big.npy"}, limited);
    EXPECT_EQ(run.signal, SIGXFSZ) << run.out << run.err;
    EXPECT_TRUE(scratch.work_files().empty());
}

} // namespace
} // namespace kestravel::render_test
