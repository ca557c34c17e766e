// Where pictures go: jobs sharing a file, FIFOs, standard output as a file name, long paths and
// names, symbolic-link loops.

#include "expected_line.hpp"
#include "job_input.hpp"
#include "renderer_process.hpp"

#include <dirent.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <ostream>
#include <string>
#include <string_view>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace kestravel::render_test {
namespace {

namespace fs = std::filesystem;

// One way for many jobs to reach the same files. The test passes `args` followed by `--batch -`,
// feeds `input` as the batch lines in order, and makes one link for each entry of `files`, whether
// or not the jobs write through it.
struct SameFileCase {
    std::string name;
    std::vector<std::string> args;
    std::vector<std::string> input;
    std::vector<std::string> files; // each must end with the picture of n = "5"
};

// GoogleTest finds this through the namespace of its argument, so it must stay beside the struct.
// A failure then prints the case's name instead of the bytes of the object.
void PrintTo(const SameFileCase& c, std::ostream* os) {
    *os << c.name;
}

class RenderSameFile : public ::testing::TestWithParam<SameFileCase> {};

TEST_P(RenderSameFile, TheLastJobInInputOrderIsTheOneThatStays) {
    const SameFileCase& c = GetParam();
    Scratch scratch;
    // link<i>.bmp points to file<i>.bmp.
    for (std::size_t i = 0; i < c.files.size(); ++i)
        fs::create_symlink(c.files[i], scratch.work() / ("link" + std::to_string(i) + ".bmp"));
    std::vector<std::string> args = c.args;
    args.insert(args.end(), {"--batch", "-"});
    const RunResult run = scratch.run(args, lines(c.input));
    EXPECT_EQ(run.status, 0) << run.err;
    // The second job of each pair has n = 5, so a file that holds the picture of n = 3 shows that
    // an earlier job finished over a later one.
    const std::vector<std::uint8_t> last = run_core(draw_k_based, with({}, &Fields::n, "5")).bmp;
    for (const std::string& file : c.files)
        EXPECT_TRUE(read_bytes(scratch.work() / file) == last) << file;
    // Writing through a link has to change its target. Renaming a finished picture over the link
    // would turn the link into a plain file and leave n = 3 in the target.
    for (std::size_t i = 0; i < c.files.size(); ++i)
        EXPECT_TRUE(fs::is_symlink(scratch.work() / ("link" + std::to_string(i) + ".bmp")));
}

// job("3", "file0.bmp") gives {"n":"3","output":"file0.bmp"}. An empty output leaves the key out,
// so that the job falls back on the command line's -o. Nothing is escaped: the arguments must not
// hold quotes or backslashes.
std::string job(const std::string& n, const std::string& output) {
    return R"({"n":")" + n + "\"" + (output.empty() ? "" : R"(,"output":")" + output + "\"") + "}";
}

// The numbering must agree with that of pairs(): the test looks for each of these files after the
// run.
std::vector<std::string> file_names(int count) {
    std::vector<std::string> names;
    for (int i = 0; i < count; ++i)
        names.push_back("file" + std::to_string(i) + ".bmp");
    return names;
}

// Pairs of jobs side by side, so that they run at the same time: n = 3 to the first name, then
// n = 5 to the second, which names the same file.
std::vector<std::string> pairs(int count, const std::string& first, const std::string& second) {
    // pairs(1, "file", "link") gives n = 3 to file0.bmp, then n = 5 to link0.bmp. An empty prefix
    // drops the index too, so all such jobs share one file.
    std::vector<std::string> input;
    for (int i = 0; i < count; ++i) {
        const std::string index = std::to_string(i);
        input.push_back(job("3", first.empty() ? "" : first + index + ".bmp"));
        input.push_back(job("5", second.empty() ? "" : second + index + ".bmp"));
    }
    return input;
}

// Each case spells the shared file differently. "../work/file" depends on the scratch directory
// being called "work". In the last case all 32 jobs go to file0.bmp, hence a single expected file.
INSTANTIATE_TEST_SUITE_P(
    Batches, RenderSameFile,
    ::testing::Values(
        SameFileCase{"sameName", {}, pairs(16, "file", "file"), file_names(16)},
        SameFileCase{"throughLinks", {}, pairs(16, "file", "link"), file_names(16)},
        SameFileCase{"throughDots", {}, pairs(16, "./file", "../work/file"), file_names(16)},
        SameFileCase{"commandLine", {"-o", "file0.bmp"}, pairs(16, "", ""), file_names(1)}),
    [](const auto& param) { return param.param.name; });

TEST(RenderOutput, FifoWhoseReaderGoesAwayIsThatJobsWriteError) {
    Scratch scratch;
    const fs::path fifo = scratch.work() / "pipe";
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    // Reads a little, then goes away while the renderer is still writing.
    std::thread reader([&] {
        // Opening a FIFO for reading waits for a writer, so this needs its own thread: on the
        // test's thread the renderer would never be started. Closing after at most 1000 bytes
        // leaves the writer without a reader, and its next write fails.
        const int fd = ::open(fifo.c_str(), O_RDONLY | O_CLOEXEC);
        char buffer[1000];
        [[maybe_unused]] const ssize_t got = ::read(fd, buffer, sizeof buffer);
        ::close(fd);
    });
    const RunResult run = scratch.run(
        {"--batch", "-"}, lines({R"({"output":"pipe"})", R"({"n":"4","output":"after.bmp"})"}));
    // A std::thread destroyed while joinable ends the process, so no ASSERT may stand between its
    // start and this join. The thread also uses `fifo` by reference.
    reader.join();
    const CoreResult after = run_core(draw_k_based, with({}, &Fields::n, "4"));
    // The failed job still gets its line, in input order, and the job after it runs as usual. One
    // failure is enough for exit status 1.
    EXPECT_EQ(
        run.out,
        lines(
            {R"({"n":"3","a":"10000","k":"100","phi":"73","p":"53","error":"ストリームへの書き込みエラー."})",
             after.line}));
    EXPECT_EQ(run.status, 1);
    EXPECT_TRUE(read_bytes(scratch.work() / "after.bmp") == after.bmp);
    // The pipe must still be a pipe: a finished file renamed over it would have replaced it.
    EXPECT_TRUE(fs::is_fifo(fifo));
}

TEST(RenderOutput, StandardOutputAsTheFileIsWrittenIntoTheStream) {
    // The picture goes into the stream at its place, before the line, whatever the stream is.
    const CoreResult core = run_core(draw_k_based, Fields{});
    const std::string expected = std::string(core.bmp.begin(), core.bmp.end()) + core.line + "\n";
    Scratch scratch;
    for (const char* name : {"/dev/stdout", "/proc/self/fd/1", "/dev/fd/1"}) {
        const RunResult piped = scratch.run_piped({"-o", name});
        EXPECT_EQ(piped.status, 0) << name << ": " << piped.out.substr(0, 200);
        // A pipe has no position to seek to, while a redirected file does, so both kinds of stream
        // are tried with each name.
        EXPECT_TRUE(piped.out == expected) << name << " into a pipe";
        const RunResult redirected = scratch.run({"-o", name});
        EXPECT_EQ(redirected.status, 0) << name;
        // Opening such a name afresh on a regular file starts a second offset at 0, and the
        // picture and the line would then overwrite each other. Comparing the whole output rules
        // that out.
        EXPECT_TRUE(redirected.out == expected) << name << " into a file";
    }
    EXPECT_TRUE(scratch.work_files().empty());
}

// Makes the directories `names` one inside the other below `base`, never naming a path longer
// than one name; the descriptors of `base` and of each directory, outermost first.
std::vector<int> make_nested(const fs::path& base, const std::vector<std::string>& names) {
    // The result starts with `base`, so complete success gives names.size() + 1 descriptors. A
    // failed mkdirat leaves fewer, and a failed openat leaves -1 at the end. The caller checks for
    // both and closes the descriptors.
    std::vector<int> dirs{::open(base.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC)};
    for (const std::string& name : names) {
        if (dirs.back() < 0 || ::mkdirat(dirs.back(), name.c_str(), 0755) != 0) break;
        dirs.push_back(::openat(dirs.back(), name.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC));
    }
    return dirs;
}

std::vector<std::uint8_t> read_all(int fd) {
    std::vector<std::uint8_t> bytes;
    std::uint8_t buffer[65536];
    // Both end of file (0) and an error (-1) end the loop, and the bytes read so far are returned
    // either way. The caller notices a short read by comparing the contents.
    for (ssize_t got; (got = ::read(fd, buffer, sizeof buffer)) > 0;)
        bytes.insert(bytes.end(), buffer, buffer + got);
    return bytes;
}

TEST(RenderOutput, LongRelativePathIsOpenedFromTheCurrentDirectory) {
    // 4,080 bytes: fine relative to the current directory, too long once made absolute.
    Scratch scratch;
    // Sixteen directories of 250 letters and a slash take 4,016 bytes, and the 64-byte file name
    // brings that to 4,080. Linux allows 4,096 with the final null, which leaves little room for a
    // work directory in front.
    const std::vector<std::string> directories(16, std::string(250, 'd'));
    const std::string name = std::string(60, 'x') + ".bmp";
    std::string relative;
    for (const std::string& directory : directories)
        relative += directory + "/";
    relative += name;
    ASSERT_EQ(relative.size(), 4080u);
    const std::vector<int> dirs = make_nested(scratch.work(), directories);
    // A failure part of the way down leaves the list short, which this catches. Only a failed open
    // of the last directory keeps the full length, and the next check is for that.
    ASSERT_EQ(dirs.size(), directories.size() + 1);
    ASSERT_GE(dirs.back(), 0);
    const int innermost = dirs.back();

    const RunResult run = scratch.run({"-o", relative});
    const CoreResult core = run_core(draw_k_based, Fields{});
    EXPECT_EQ(run.out, core.line + "\n");
    EXPECT_EQ(run.status, 0);
    // The file is opened from its directory's descriptor, since its absolute path is too long for
    // the test as well.
    const int file = ::openat(innermost, name.c_str(), O_RDONLY | O_CLOEXEC);
    EXPECT_TRUE(file >= 0 && read_all(file) == core.bmp);
    if (file >= 0) ::close(file);
    // Only the file is left beside it: no temporary file.
    std::vector<std::string> beside;
    // An O_PATH descriptor cannot be listed, so "." is opened again for reading. closedir closes
    // that second descriptor, and `innermost` stays usable for the removal below.
    if (DIR* listing = ::fdopendir(::openat(innermost, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC))) {
        while (const dirent* entry = ::readdir(listing))
            if (std::string_view(entry->d_name) != "." && std::string_view(entry->d_name) != "..")
                beside.push_back(entry->d_name);
        ::closedir(listing);
    }
    EXPECT_EQ(beside, std::vector<std::string>{name});
    // Taken down from the inside, since no full path can name it.
    ::unlinkat(innermost, name.c_str(), 0);
    // dirs[0] is the work directory, so directories[i - 1] is an entry of dirs[i - 1]. A directory
    // must be empty to be removed, hence the count down from 16.
    for (std::size_t i = directories.size(); i > 0; --i) {
        ::unlinkat(dirs[i - 1], directories[i - 1].c_str(), AT_REMOVEDIR);
        ::close(dirs[i]);
    }
    ::close(dirs[0]);
}

TEST(RenderOutput, LongNameGetsAShortenedTemporaryName) {
    Scratch scratch;
    // The name is 250 bytes long, which leaves 5 below the usual limit of 255 for anything a
    // temporary name adds.
    const std::string name = std::string(246, 'n') + ".bmp";
    const RunResult run = scratch.run({"-o", name});
    EXPECT_EQ(run.status, 0) << run.out;
    EXPECT_EQ(scratch.work_files(), std::vector<std::string>{name});
    EXPECT_TRUE(read_bytes(scratch.work() / name) == run_core(draw_k_based, Fields{}).bmp);
}

TEST(RenderOutput, SymbolicLinkLoopCannotBeCreated) {
    Scratch scratch;
    // The expected error holds the resolved path, and the scratch directory may itself be reached
    // through a link.
    const std::string work = fs::canonical(scratch.work()).string();
    fs::create_symlink("self.bmp", scratch.work() / "self.bmp");
    fs::create_symlink("b.bmp", scratch.work() / "a.bmp");
    fs::create_symlink("a.bmp", scratch.work() / "b.bmp");
    // The first name is a link to itself; the second goes round through b.bmp and back.
    for (const std::string name : {"self.bmp", "a.bmp"}) {
        const RunResult run = scratch.run({"-o", name});
        EXPECT_EQ(run.status, 1) << name;
        EXPECT_EQ(run.out,
                  R"({"n":"3","a":"10000","k":"100","phi":"73","p":"53","error":"ファイル )" +
                      work + "/" + name + " を作成できません.\"}\n");
    }
    // The links are all that may be in the directory: no temporary file, and, by the loop below,
    // no link replaced by a picture.
    EXPECT_EQ(scratch.work_files(), (std::vector<std::string>{"a.bmp", "b.bmp", "self.bmp"}));
    for (const char* name : {"self.bmp", "a.bmp", "b.bmp"})
        EXPECT_TRUE(fs::is_symlink(scratch.work() / name)) << name;
}

} // namespace
} // namespace kestravel::render_test
