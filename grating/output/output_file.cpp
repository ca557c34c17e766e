#include "grating/output/output_file.hpp"

#include "grating/classic/messages.hpp"
#include "grating/error.hpp"
#include "grating/output/temporary_files.hpp"

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <climits>
#include <cstddef>
#include <cstring>
#include <fcntl.h>
#include <functional>
#include <optional>
#include <poll.h>
#include <random>
#include <string_view>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace kestravel {
namespace {

// Closes a descriptor on every path out.
class Descriptor {
  public:
    Descriptor() = default;
    explicit Descriptor(int fd) : fd_(fd) {}
    Descriptor(const Descriptor&) = delete;
    Descriptor& operator=(const Descriptor&) = delete;
    ~Descriptor() {
        if (fd_ >= 0) ::close(fd_);
    }
    void reset(int fd) {
        if (fd_ >= 0) ::close(fd_);
        fd_ = fd;
    }
    int get() const { return fd_; }
    // Closing can report a deferred write error, so it is part of writing.
    bool close() {
        const int fd = fd_;
        fd_ = -1;
        return ::close(fd) == 0;
    }

  private:
    int fd_ = -1;
};

bool write_all(int fd, std::span<const std::uint8_t> bytes) {
    while (!bytes.empty()) {
        const ssize_t written = ::write(fd, bytes.data(), bytes.size());
        if (written < 0 && errno == EINTR) continue;
        if (written <= 0) return false;
        bytes = bytes.subspan(static_cast<std::size_t>(written));
    }
    return true;
}

// A pipe opened without blocking: written as the reader takes it, waiting in short steps so that
// a stop is seen.
bool write_all_watching(int fd, std::span<const std::uint8_t> bytes, const std::atomic<int>* stop) {
    while (!bytes.empty()) {
        const ssize_t written = ::write(fd, bytes.data(), bytes.size());
        if (written < 0 && errno == EINTR) continue;
        if (written < 0 && errno == EAGAIN) {
            if (stop != nullptr && stop->load() != 0) throw Stopped();
            pollfd ready{fd, POLLOUT, 0};
            ::poll(&ready, 1, 20);
            continue;
        }
        if (written <= 0) return false;
        bytes = bytes.subspan(static_cast<std::size_t>(written));
    }
    return true;
}

// Opens a FIFO for writing once it has a reader; without one, waits in short steps so that a stop
// is seen. -1 with errno on failure.
int open_fifo(const std::string& path, const std::atomic<int>* stop) {
    for (;;) {
        const int fd = ::open(path.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
        if (fd >= 0 || (errno != ENXIO && errno != EINTR)) return fd;
        if (stop != nullptr && stop->load() != 0) throw Stopped();
        ::poll(nullptr, 0, 20);
    }
}

bool write_all_at(int fd, std::span<const std::uint8_t> bytes) {
    off_t offset = 0;
    while (!bytes.empty()) {
        const ssize_t written = ::pwrite(fd, bytes.data(), bytes.size(), offset);
        if (written < 0 && errno == EINTR) continue;
        if (written <= 0) return false;
        bytes = bytes.subspan(static_cast<std::size_t>(written));
        offset += written;
    }
    return true;
}

// The descriptor a path names through /dev/stdout, /dev/fd/N or /proc/self/fd/N: such a path
// means the stream already open there, at its current position, not the file behind it.
std::optional<int> descriptor_named(const std::string& path) {
    if (path == "/dev/stdin") return 0;
    if (path == "/dev/stdout") return 1;
    if (path == "/dev/stderr") return 2;
    for (const std::string_view prefix : {"/dev/fd/", "/proc/self/fd/", "/proc/thread-self/fd/"}) {
        if (!path.starts_with(prefix)) continue;
        const std::string_view digits = std::string_view(path).substr(prefix.size());
        if (digits.empty() || digits.size() > 9) return std::nullopt;
        int fd = 0;
        for (const char c : digits) {
            if (c < '0' || c > '9') return std::nullopt;
            fd = fd * 10 + (c - '0');
        }
        return fd;
    }
    return std::nullopt;
}

struct Followed {
    std::string path;          // where the chain of links ends
    std::optional<int> stream; // an open descriptor it names, see descriptor_named
    bool loop = false;         // too many links: a loop, as the kernel counts
};

// The path a chain of symbolic links ends at (the path itself when it is no link). A link that
// points nowhere yet names the file to create.
Followed follow_links(std::string path) {
    for (int hops = 0; hops <= 40; ++hops) {
        if (const auto fd = descriptor_named(path)) return {path, fd, false};
        struct stat st {};
        if (::lstat(path.c_str(), &st) != 0 || !S_ISLNK(st.st_mode)) return {path, {}, false};
        std::vector<char> target(PATH_MAX + 1);
        const ssize_t length = ::readlink(path.c_str(), target.data(), PATH_MAX);
        if (length <= 0) return {path, {}, false};
        std::string next(target.data(), static_cast<std::size_t>(length));
        path = next.starts_with('/') ? next : directory_of(path) + "/" + next;
    }
    return {path, {}, true};
}

// The umask can only be read by setting it, which would race with another thread saving at the
// same moment (leaving the process with umask 0); read it once, under the static's init guard.
mode_t process_umask() {
    static const mode_t mask = [] {
        const mode_t current = ::umask(0);
        ::umask(current);
        return current;
    }();
    return mask;
}

// ".NAME.XXXXXX", with NAME cut short (at a character boundary) so that the whole fits NAME_MAX.
std::string temporary_name(const std::string& name, std::mt19937_64& random) {
    constexpr std::size_t room = NAME_MAX - 8;
    std::size_t length = std::min(name.size(), room);
    // Never split a UTF-8 character: back off over continuation bytes.
    while (length < name.size() && length > 0 &&
           (static_cast<unsigned char>(name[length]) & 0xC0) == 0x80)
        --length;
    static constexpr char letters[] =
        "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
    std::string temp = "." + name.substr(0, length) + ".";
    for (int i = 0; i < 6; ++i)
        temp += letters[random() % (sizeof letters - 1)];
    return temp;
}

} // namespace

std::string directory_of(const std::string& path) {
    const auto slash = path.find_last_of('/');
    if (slash == std::string::npos) return ".";
    if (slash == 0) return "/";
    return path.substr(0, slash);
}

std::string name_of(const std::string& path) {
    const auto slash = path.find_last_of('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

struct OutputFile::State {
    enum class Mode { Replace, InPlace, Direct };
    Mode mode = Mode::Replace;
    Descriptor directory;              // Replace: the target's directory
    Descriptor fd;                     // the temporary file, the target itself, or the stream
    std::string temp;                  // Replace: the temporary file's name in `directory`
    std::string target;                // Replace: the target's name in `directory`
    std::vector<std::uint8_t> pending; // InPlace: the whole file, written at commit
    bool done = false;                 // committed, or the temporary file already removed
    bool parked = false;               // Replace: written and closed; `directory` closed too
    std::string directory_path;        // Replace: where to find `directory` again
    std::string shown_path;
    TemporaryFile* noted = nullptr; // Replace: the temporary file, for a signal's handler
    const std::atomic<int>* stop = nullptr;
    bool watched = false; // Direct: a FIFO opened without blocking
    // Replace: bytes written so far, and from where the disk writes have not been started.
    std::uint64_t written = 0, written_back = 0;

    // Starts the disk writes of each further MiB written, so that the fsync before the commit
    // finds little left to wait for. Advisory: a failure of the writes shows at that fsync.
    void start_writeback(std::size_t count) {
        written += count;
        constexpr std::uint64_t step = std::uint64_t{1} << 20;
        if (written - written_back < step) return;
        (void)::sync_file_range(fd.get(), static_cast<off_t>(written_back),
                                static_cast<off_t>(written - written_back), SYNC_FILE_RANGE_WRITE);
        written_back = written;
    }

    void discard() {
        if (mode == Mode::Replace && !done) {
            if (parked)
                ::unlink((directory_path + "/" + temp).c_str());
            else
                ::unlinkat(directory.get(), temp.c_str(), 0);
        }
        forgotten();
        done = true;
    }
    void forgotten() {
        forget_temporary(noted);
        noted = nullptr;
    }
    [[noreturn]] void fail_write(int error_number = errno) {
        discard();
        throw FileError(std::string(messages::write_failed), error_number);
    }
    [[noreturn]] void fail_create(int error_number = errno) const {
        throw FileError(messages::cannot_create(shown_path), error_number);
    }
};

OutputFile::OutputFile(const std::string& path, const std::string& shown_path,
                       const std::atomic<int>* stop)
    : state_(std::make_unique<State>()) {
    State& s = *state_;
    s.shown_path = shown_path;
    s.stop = stop;
    // No file name holds a NUL byte: the system would cut the name there and write elsewhere.
    if (path.find('\0') != std::string::npos)
        throw FileError(messages::cannot_create(shown_path) +
                            ": NUL 文字を含むパスのファイルは存在しえません",
                        0);
    if (path.empty()) s.fail_create(ENOENT);

    const Followed followed = follow_links(path);
    if (followed.loop) s.fail_create(ELOOP);
    if (followed.stream) {
        s.mode = State::Mode::Direct;
        s.fd.reset(::fcntl(*followed.stream, F_DUPFD_CLOEXEC, 0));
        if (s.fd.get() < 0) s.fail_create();
        return;
    }

    struct stat st {};
    const bool exists = ::stat(path.c_str(), &st) == 0;
    if (!exists && errno != ENOENT) s.fail_create(); // a loop, a name too long, no access
    if (exists && S_ISDIR(st.st_mode)) s.fail_create(EISDIR);
    if (exists && !S_ISREG(st.st_mode)) {
        // A device or a pipe: written as it is. No O_TRUNC, which a device may not take.
        s.mode = State::Mode::Direct;
        s.watched = S_ISFIFO(st.st_mode);
        s.fd.reset(s.watched ? open_fifo(path, stop)
                             : ::open(path.c_str(), O_WRONLY | O_CLOEXEC | O_NOCTTY));
        if (s.fd.get() < 0) s.fail_create();
        return;
    }
    // A file its owner protected from writing stays as it is, though its directory would let a
    // new file take its name.
    if (exists && ::faccessat(AT_FDCWD, path.c_str(), W_OK, AT_EACCESS) != 0 &&
        (errno == EACCES || errno == EPERM))
        s.fail_create(EACCES);

    s.directory_path = directory_of(followed.path);
    s.directory.reset(::open(s.directory_path.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC));
    if (s.directory.get() < 0) s.fail_create();
    s.target = name_of(followed.path);

    std::mt19937_64 random(std::random_device{}());
    int error = 0;
    for (int attempt = 0; attempt < 100; ++attempt) {
        s.temp = temporary_name(s.target, random);
        // Noted before it exists: a signal that ends the process (on any thread) once it is
        // created finds it. A name taken already is forgotten at once (its file is not ours).
        s.noted = note_temporary(s.directory_path + "/" + s.temp);
        s.fd.reset(::openat(s.directory.get(), s.temp.c_str(),
                            O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600));
        error = s.fd.get() < 0 ? errno : 0;
        if (error != 0) s.forgotten();
        if (error != EEXIST) break;
    }
    if (error == 0) {
        // A replaced file keeps its permissions; a new one gets the usual ones.
        const mode_t mode = exists ? st.st_mode & 07777 : 0666 & ~process_umask();
        if (::fchmod(s.fd.get(), mode) != 0) s.fail_write();
        return;
    }
    s.done = true; // no temporary file to remove
    // A writable file in a directory the user cannot write to: written in place.
    if (exists && (error == EACCES || error == EPERM || error == EROFS)) {
        s.mode = State::Mode::InPlace;
        s.fd.reset(::openat(s.directory.get(), s.target.c_str(), O_WRONLY | O_CLOEXEC | O_NOCTTY));
        if (s.fd.get() >= 0) return;
        error = errno;
    }
    s.fail_create(error);
}

namespace {

// Whether the file at `path` holds exactly the bytes that `next` hands out, chunk by chunk.
bool file_holds(const std::string& path,
                const std::function<std::size_t(std::span<std::uint8_t>)>& next) {
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY);
    if (fd < 0) return false;
    const Descriptor closing(fd);
    std::vector<std::uint8_t> theirs(1 << 16), ours(1 << 16);
    for (;;) {
        const std::size_t wanted = next(ours);
        std::size_t got = 0;
        while (got < wanted) {
            const ssize_t n = ::read(fd, theirs.data() + got, wanted - got);
            if (n < 0 && errno == EINTR) continue;
            if (n <= 0) return false;
            got += static_cast<std::size_t>(n);
        }
        if (!std::equal(ours.begin(), ours.begin() + static_cast<std::ptrdiff_t>(wanted),
                        theirs.begin()))
            return false;
        if (wanted == 0) {
            std::uint8_t extra = 0;
            return ::read(fd, &extra, 1) == 0;
        }
    }
}

} // namespace

bool OutputFile::replaces_other_bytes() const {
    const State& s = *state_;
    if (s.mode == State::Mode::Direct) return false;
    const std::string target = s.directory_path + "/" + s.target;
    struct stat st {};
    if (::stat(target.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return false;
    if (s.mode == State::Mode::InPlace) {
        std::size_t at = 0;
        return !file_holds(target, [&](std::span<std::uint8_t> chunk) {
            const std::size_t count = std::min(chunk.size(), s.pending.size() - at);
            std::copy_n(s.pending.begin() + static_cast<std::ptrdiff_t>(at), count, chunk.begin());
            at += count;
            return count;
        });
    }
    const int fd = ::open((s.directory_path + "/" + s.temp).c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return true;
    const Descriptor written(fd);
    return !file_holds(target, [&](std::span<std::uint8_t> chunk) -> std::size_t {
        for (;;) {
            const ssize_t n = ::read(fd, chunk.data(), chunk.size());
            if (n < 0 && errno == EINTR) continue;
            return n > 0 ? static_cast<std::size_t>(n) : 0;
        }
    });
}

OutputFile::~OutputFile() {
    state_->discard();
}

void OutputFile::write(std::span<const std::uint8_t> bytes) {
    State& s = *state_;
    if (s.done && s.mode == State::Mode::Replace) s.fail_write();
    if (s.mode == State::Mode::InPlace) {
        // Kept until commit, so that an abandoned file leaves the target as it was.
        s.pending.insert(s.pending.end(), bytes.begin(), bytes.end());
        return;
    }
    const bool written =
        s.watched ? write_all_watching(s.fd.get(), bytes, s.stop) : write_all(s.fd.get(), bytes);
    if (!written) s.fail_write();
    if (s.mode == State::Mode::Replace) s.start_writeback(bytes.size());
}

void OutputFile::park() {
    State& s = *state_;
    if (s.mode != State::Mode::Replace || s.parked) return;
    if (s.done) s.fail_write();
    if (::fsync(s.fd.get()) != 0 || !s.fd.close()) s.fail_write();
    s.directory.reset(-1);
    s.parked = true;
}

void OutputFile::commit() {
    State& s = *state_;
    if (s.parked) {
        s.directory.reset(::open(s.directory_path.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC));
        if (s.directory.get() < 0) {
            const int error = errno;
            s.discard();
            s.fail_create(error);
        }
        s.parked = false;
        if (::renameat(s.directory.get(), s.temp.c_str(), s.directory.get(), s.target.c_str()) !=
            0) {
            const int error = errno;
            s.discard();
            s.fail_create(error);
        }
        s.directory.reset(-1);
        s.forgotten();
        s.done = true;
        return;
    }
    switch (s.mode) {
    case State::Mode::Direct:
        if (!s.fd.close()) s.fail_write();
        break;
    case State::Mode::InPlace:
        // Written over the old bytes, then cut to length: a failure part way leaves the new bytes
        // up to that point and the old ones after them.
        if (!write_all_at(s.fd.get(), s.pending) ||
            ::ftruncate(s.fd.get(), static_cast<off_t>(s.pending.size())) != 0 ||
            ::fsync(s.fd.get()) != 0 || !s.fd.close())
            s.fail_write();
        break;
    case State::Mode::Replace:
        if (s.done) s.fail_write();
        if (::fsync(s.fd.get()) != 0 || !s.fd.close()) s.fail_write();
        if (::renameat(s.directory.get(), s.temp.c_str(), s.directory.get(), s.target.c_str()) !=
            0) {
            const int error = errno;
            s.discard();
            s.fail_create(error);
        }
        s.forgotten();
        break;
    }
    s.done = true;
}

std::string file_error_reason(int error_number) {
    switch (error_number) {
    case 0:
        return "";
    case ENOENT:
        return "no such directory";
    case ENOTDIR:
        return "a component of the path is not a directory";
    case EISDIR:
        return "is a directory";
    case EACCES:
    case EPERM:
        return "permission denied";
    case EROFS:
        return "read-only file system";
    case EMFILE:
    case ENFILE:
        return "too many open files";
    case ENAMETOOLONG:
        return "name too long";
    case ELOOP:
        return "too many symbolic links";
    case ENOSPC:
        return "no space left on the device";
    case EDQUOT:
        return "disk quota exceeded";
    case EFBIG:
        return "file too large";
    case EPIPE:
        return "the reader went away";
    default: {
        std::string text = std::strerror(error_number);
        if (!text.empty()) text[0] = static_cast<char>(std::tolower(text[0]));
        return text;
    }
    }
}

std::string written_path(const std::string& path) {
    const Followed followed = follow_links(path);
    return followed.stream || followed.loop ? path : followed.path;
}

// Its device and inode when the file exists, else its directory's real path and its name.
std::string file_identity(const std::string& path) {
    const std::string followed = written_path(path);
    struct stat st {};
    if (::stat(followed.c_str(), &st) == 0)
        return "#" + std::to_string(st.st_dev) + ":" + std::to_string(st.st_ino);
    std::vector<char> real(PATH_MAX + 1);
    if (::realpath(directory_of(followed).c_str(), real.data()) == nullptr) return followed;
    return std::string(real.data()) + "/" + name_of(followed);
}

std::string full_path(const std::string& path) {
    std::string absolute = path;
    if (!path.starts_with('/')) {
        std::vector<char> cwd(PATH_MAX + 1);
        // No current directory to resolve against: name it as given.
        if (::getcwd(cwd.data(), cwd.size()) == nullptr) return path;
        absolute = std::string(cwd.data()) + "/" + path;
    }
    std::string cleaned;
    std::size_t start = 0;
    bool ends_with_directory = false;
    while (start <= absolute.size()) {
        std::size_t end = absolute.find('/', start);
        if (end == std::string::npos) end = absolute.size();
        const std::string_view part(absolute.data() + start, end - start);
        ends_with_directory = part.empty() || part == ".";
        if (!ends_with_directory) {
            cleaned += '/';
            cleaned += part;
        }
        start = end + 1;
    }
    // A trailing "/" or "/." names a directory: keep its slash.
    if (ends_with_directory || cleaned.empty()) cleaned += '/';
    return cleaned;
}

} // namespace kestravel
