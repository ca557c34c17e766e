// Writing the picture file: replacing, links, devices and pipes, and the two failures, with an
// existing file surviving a failed write untouched.

#include "grating/classic/commands.hpp"
#include "grating/classic/picture_file.hpp"
#include "grating/error.hpp"
#include "grating/output/bmp.hpp"
#include "grating/output/output_file.hpp"

#include <csignal>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <functional>
#include <grp.h>
#include <gtest/gtest.h>
#include <iterator>
#include <string>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace kestravel {
namespace {

namespace fs = std::filesystem;

// A path that cannot be opened gives an empty vector rather than an exception, so a missing file
// shows up as a failed comparison with the expected bytes. On a named pipe the open waits for a
// writer, and the read goes on until the writer closes its end.
std::vector<std::uint8_t> read_bytes(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// Turns the outcome into text that tests can compare: an empty string means the write finished
// without an Error. Exceptions of other types pass through and fail the test.
std::string error_of(const std::string& path, const Picture& picture) {
    try {
        write_picture_file(path, picture);
    } catch (const Error& e) {
        return e.what();
    }
    return "";
}

class PictureFile : public ::testing::Test {
  protected:
    // mkdtemp overwrites the XXXXXX in place, so it needs a writable buffer, and pattern holds the
    // real directory name afterwards. The directory is created with mode 0700, which is why tests
    // that switch to another user widen it first.
    void SetUp() override {
        std::string pattern = (fs::temp_directory_path() / "kestravel-file-XXXXXX").string();
        ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
        dir_ = pattern;
        Fields fields;
        // The picture comes from the default field values, and its encoding in bytes_ is what the
        // tests expect to find in a successfully written file.
        draw_k_based(fields, picture_);
        bytes_ = encode_bmp(picture_);
    }
    void TearDown() override { fs::remove_all(dir_); }

    // Directory iteration has no defined order, so the names are sorted before they are compared
    // with a fixed list. Hidden names are listed too, so a leftover temporary file beside the
    // target makes the comparison fail.
    std::vector<std::string> entries() const {
        std::vector<std::string> names;
        for (const auto& e : fs::directory_iterator(dir_))
            names.push_back(e.path().filename());
        std::sort(names.begin(), names.end());
        return names;
    }

    fs::path dir_;
    Picture picture_;
    std::vector<std::uint8_t> bytes_;
};

TEST_F(PictureFile, WritesTheBmpBytesUnderTheNameAsGiven) {
    const fs::path path = dir_ / "spiral"; // no extension is added
    ASSERT_EQ(error_of(path, picture_), "");
    EXPECT_EQ(read_bytes(path), bytes_);
    EXPECT_EQ(entries(), std::vector<std::string>{"spiral"});
}

TEST_F(PictureFile, ReplacesAnExistingFileKeepingItsPermissions) {
    const fs::path path = dir_ / "old.bmp";
    std::ofstream(path) << "previous contents";
    // This is mode 0640. A file newly created under the common umask 022 would get at most 0644,
    // so the later check can tell kept permissions from default ones.
    fs::permissions(path, fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read);
    ASSERT_EQ(error_of(path, picture_), "");
    EXPECT_EQ(read_bytes(path), bytes_);
    EXPECT_EQ(fs::status(path).permissions(),
              fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read);
    EXPECT_EQ(entries(), std::vector<std::string>{"old.bmp"});
}

TEST_F(PictureFile, MissingDirectoryCannotBeCreated) {
    const std::string path = (dir_ / "missing" / "x.bmp").string();
    EXPECT_EQ(error_of(path, picture_), "ファイル " + path + " を作成できません");
    EXPECT_TRUE(entries().empty());
}

TEST_F(PictureFile, DirectoryCannotBeCreated) {
    fs::create_directory(dir_ / "folder");
    const std::string path = (dir_ / "folder").string();
    EXPECT_EQ(error_of(path, picture_), "ファイル " + path + " を作成できません");
    EXPECT_TRUE(fs::is_directory(path));
}

TEST_F(PictureFile, SymbolicLinkWritesTheFileItPointsTo) {
    fs::create_directory(dir_ / "real");
    std::ofstream(dir_ / "real" / "target.bmp") << "old";
    // The link text is relative, so it resolves against the link's own directory and not against
    // the working directory of the test run.
    fs::create_symlink("real/target.bmp", dir_ / "link.bmp");
    ASSERT_EQ(error_of(dir_ / "link.bmp", picture_), "");
    // Renaming a finished file over the link's name would replace the link with a regular file, so
    // the link must still be there as well as the new contents behind it.
    EXPECT_TRUE(fs::is_symlink(dir_ / "link.bmp"));
    EXPECT_EQ(read_bytes(dir_ / "real" / "target.bmp"), bytes_);
    EXPECT_EQ(read_bytes(dir_ / "link.bmp"), bytes_);
}

TEST_F(PictureFile, PipeIsWrittenDirectly) {
    const fs::path fifo = dir_ / "pipe";
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    std::vector<std::uint8_t> received;
    // Opening a pipe for reading blocks until someone opens it for writing, and the other way
    // round, so the two ends need separate threads.
    std::thread reader([&] { received = read_bytes(fifo); });
    const std::string error = error_of(fifo, picture_);
    // The join comes before received is examined: it waits for end of file and makes the reader's
    // assignment visible to this thread.
    reader.join();
    EXPECT_EQ(error, "");
    EXPECT_EQ(received, bytes_);
    EXPECT_TRUE(fs::is_fifo(fifo));
    EXPECT_EQ(entries(), std::vector<std::string>{"pipe"});
}

TEST_F(PictureFile, FullDeviceGivesTheWriteErrorAndStaysADevice) {
    // Opening /dev/full succeeds and writing to it fails for lack of space, so this case reaches
    // the write error and not the creation error.
    ASSERT_TRUE(fs::is_character_file("/dev/full"));
    EXPECT_EQ(error_of("/dev/full", picture_), "ストリームへの書き込みエラー");
    EXPECT_TRUE(fs::is_character_file("/dev/full"));
}

// A file size limit makes the write fail part way, as a full disk would.
class FileSizeLimit {
  public:
    explicit FileSizeLimit(rlim_t bytes) {
        ::getrlimit(RLIMIT_FSIZE, &saved_);
        // The default action of SIGXFSZ ends the process, so it is ignored before the limit is
        // lowered. A write beyond the limit then returns an error that the code under test can
        // report.
        previous_ = std::signal(SIGXFSZ, SIG_IGN);
        rlimit limited = saved_;
        // Lowering just the soft limit lets the destructor raise it again without privileges. The
        // limit holds for the whole process, so the tests keep this object in a narrow scope.
        limited.rlim_cur = bytes;
        ::setrlimit(RLIMIT_FSIZE, &limited);
    }
    // Undoes the constructor in reverse: the limit goes back first, while the signal is still
    // ignored, and then the earlier handler returns.
    ~FileSizeLimit() {
        ::setrlimit(RLIMIT_FSIZE, &saved_);
        std::signal(SIGXFSZ, previous_);
    }
    FileSizeLimit(const FileSizeLimit&) = delete;
    FileSizeLimit& operator=(const FileSizeLimit&) = delete;

  private:
    rlimit saved_{};
    void (*previous_)(int) = nullptr;
};

TEST_F(PictureFile, FailedWriteKeepsTheOldFileAndLeavesNoPartialFile) {
    const fs::path path = dir_ / "kept.bmp";
    const std::string old_contents = "the picture saved before";
    std::ofstream(path) << old_contents;
    std::string error;
    {
        // The encoded picture is longer than 100000 bytes, so the write starts normally and fails
        // part way. The old contents are far shorter, so finding them intact shows that the target
        // was not touched.
        FileSizeLimit limit(100000);
        error = error_of(path, picture_);
    }
    EXPECT_EQ(error, "ストリームへの書き込みエラー");
    const std::vector<std::uint8_t> kept = read_bytes(path);
    EXPECT_EQ(std::string(kept.begin(), kept.end()), old_contents);
    EXPECT_EQ(entries(), std::vector<std::string>{"kept.bmp"});
}

TEST_F(PictureFile, FailedWriteOfANewFileLeavesNothing) {
    {
        FileSizeLimit limit(1000);
        EXPECT_EQ(error_of(dir_ / "new.bmp", picture_), "ストリームへの書き込みエラー");
    }
    EXPECT_TRUE(entries().empty());
}

TEST_F(PictureFile, AbandonedOutputFileLeavesTheTargetAndNoTemporaryFile) {
    const fs::path path = dir_ / "kept.bmp";
    std::ofstream(path) << "before";
    {
        // Nothing completes the file after the write, so leaving the scope destroys it unfinished.
        // The target must then keep its old contents and the second directory entry must be gone.
        OutputFile file(path, path);
        file.write(bytes_);
        EXPECT_EQ(entries().size(), 2u); // the target and the temporary file beside it
    }
    const std::vector<std::uint8_t> kept = read_bytes(path);
    EXPECT_EQ(std::string(kept.begin(), kept.end()), "before");
    EXPECT_EQ(entries(), std::vector<std::string>{"kept.bmp"});
}

// Runs `body` as a user who may not write to directories root made, in a child process when
// this one is root (root writes everywhere); what it returns comes back as the result.
std::string as_other_user(const std::function<std::string()>& body) {
    // Without root the body runs directly in this process, under the current user. In the forked
    // case the body sees a copy of memory, so changes to captured variables are lost and just the
    // returned string comes back.
    if (::geteuid() != 0) return body();
    int result[2];
    if (::pipe(result) != 0) return "no pipe";
    const pid_t child = ::fork();
    if (child == 0) {
        ::close(result[0]);
        constexpr uid_t nobody = 65534;
        std::string text = "cannot change user";
        // Groups are dropped before the user id, because a process that has given up root may no
        // longer change them. If a step fails, the text stays "cannot change user", which matches
        // no expected result and so fails the test.
        if (::setgroups(0, nullptr) == 0 && ::setresgid(nobody, nobody, nobody) == 0 &&
            ::setresuid(nobody, nobody, nobody) == 0)
            text = body();
        [[maybe_unused]] const ssize_t sent = ::write(result[1], text.data(), text.size());
        ::_exit(0);
    }
    ::close(result[1]);
    std::string text;
    char buffer[4096];
    // The parent has closed its own write end, otherwise this loop would wait for an end of file
    // that cannot come. Reading before waitpid also keeps a child with a long text from blocking
    // on a full pipe.
    for (ssize_t got; (got = ::read(result[0], buffer, sizeof buffer)) > 0;)
        text.append(buffer, static_cast<std::size_t>(got));
    ::close(result[0]);
    int status = 0;
    ::waitpid(child, &status, 0);
    return text;
}

// The window's save: a file its user may not write is refused although its directory would let a
// new file take its name (as QSaveFile refuses it), and stays as it was.
TEST_F(PictureFile, FileItsUserMayNotWriteIsRefusedInAWritableDirectory) {
    // Opening the directory to everyone leaves the file's own mode as the sole reason for a
    // refusal. The file is also handed to the user who will try to write it, so ownership alone
    // must not be enough.
    fs::permissions(dir_, fs::perms::all);
    const fs::path path = dir_ / "protected.bmp";
    std::ofstream(path) << "kept";
    if (::geteuid() == 0) {
        ASSERT_EQ(::chown(path.c_str(), 65534, 65534), 0);
    }
    fs::permissions(path, fs::perms::owner_read | fs::perms::group_read | fs::perms::others_read);
    EXPECT_EQ(as_other_user([&] { return error_of(path, picture_); }),
              "ファイル " + path.string() + " を作成できません");
    const std::vector<std::uint8_t> kept = read_bytes(path);
    EXPECT_EQ(std::string(kept.begin(), kept.end()), "kept");
    EXPECT_EQ(entries(), std::vector<std::string>{"protected.bmp"});
}

// Adds a subdirectory in which no entry can be created, renamed or removed by the writing user, so
// an existing file there can be changed solely through its own contents.
class ReadOnlyDirectory : public PictureFile {
  protected:
    void SetUp() override {
        PictureFile::SetUp();
        fs::permissions(dir_, fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec |
                                  fs::perms::others_read | fs::perms::others_exec);
        locked_ = dir_ / "locked";
        fs::create_directory(locked_);
        // The old file is longer than the picture, so bytes left behind its end would be noticed.
        // Both files are made before the directory loses its write permission, since a user other
        // than root could not add them later.
        std::ofstream(locked_ / "open.bmp") << std::string(800000, 'x');
        std::ofstream(locked_ / "closed.bmp") << "closed";
        fs::permissions(locked_ / "open.bmp", fs::perms::all & ~fs::perms::owner_exec &
                                                  ~fs::perms::group_exec & ~fs::perms::others_exec);
        // Mode 0404 denies writing both to the owner, when the tests run without root, and to the
        // other user that root switches to.
        fs::permissions(locked_ / "closed.bmp", fs::perms::owner_read | fs::perms::others_read);
        fs::permissions(locked_, fs::perms::owner_read | fs::perms::owner_exec |
                                     fs::perms::others_read | fs::perms::others_exec);
    }
    void TearDown() override {
        // Removing the files inside needs write permission on their directory, so it is restored
        // before the base class deletes the tree.
        fs::permissions(locked_, fs::perms::owner_all);
        PictureFile::TearDown();
    }

    std::vector<std::string> locked_entries() const {
        std::vector<std::string> names;
        for (const auto& e : fs::directory_iterator(locked_))
            names.push_back(e.path().filename());
        std::sort(names.begin(), names.end());
        return names;
    }

    fs::path locked_;
};

TEST_F(ReadOnlyDirectory, WritableFileIsWrittenInPlace) {
    const std::string path = locked_ / "open.bmp";
    EXPECT_EQ(as_other_user([&] { return error_of(path, picture_); }), "");
    // Cut to the picture's length: nothing of the longer old file is left after it.
    EXPECT_EQ(read_bytes(path), bytes_);
    EXPECT_EQ(locked_entries(), (std::vector<std::string>{"closed.bmp", "open.bmp"}));
}

TEST_F(ReadOnlyDirectory, FailedInPlaceWriteLeavesTheNewBytesUpToTheFailureThenTheOld) {
    const std::string path = locked_ / "open.bmp";
    // The limit is created inside the body so that it applies in the process that writes, which is
    // the child when the tests run as root.
    EXPECT_EQ(as_other_user([&] {
                  FileSizeLimit limit(100000);
                  return error_of(path, picture_);
              }),
              "ストリームへの書き込みエラー");
    // The first 100000 bytes are new and the remaining 700000 are still 'x'. The length stays
    // 800000, so a failed write must not shorten the file.
    std::vector<std::uint8_t> expected(bytes_.begin(), bytes_.begin() + 100000);
    expected.resize(800000, 'x');
    // Comparing inside EXPECT_TRUE keeps a failure from printing the contents of two long vectors.
    EXPECT_TRUE(read_bytes(path) == expected);
    EXPECT_EQ(locked_entries(), (std::vector<std::string>{"closed.bmp", "open.bmp"}));
}

TEST_F(ReadOnlyDirectory, FileThatIsNotWritableCannotBeCreated) {
    const std::string missing = locked_ / "new.bmp";
    const std::string closed = locked_ / "closed.bmp";
    EXPECT_EQ(as_other_user([&] { return error_of(missing, picture_); }),
              "ファイル " + missing + " を作成できません");
    EXPECT_EQ(as_other_user([&] { return error_of(closed, picture_); }),
              "ファイル " + closed + " を作成できません");
    const std::vector<std::uint8_t> kept = read_bytes(closed);
    EXPECT_EQ(std::string(kept.begin(), kept.end()), "closed");
    EXPECT_EQ(locked_entries(), (std::vector<std::string>{"closed.bmp", "open.bmp"}));
}

} // namespace
} // namespace kestravel
