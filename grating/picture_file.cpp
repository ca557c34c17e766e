#include "grating/picture_file.hpp"

#include "grating/output/bmp.hpp"
#include "grating/error.hpp"
#include "grating/messages.hpp"

#include <cerrno>
#include <climits>
#include <cstdint>
#include <fcntl.h>
#include <span>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace kestravel {
namespace {

// Closes a descriptor on every path out.
class Descriptor {
public:
    explicit Descriptor(int fd) : fd_(fd) {}
    Descriptor(const Descriptor&) = delete;
    Descriptor& operator=(const Descriptor&) = delete;
    ~Descriptor() {
        if (fd_ >= 0) ::close(fd_);
    }
    int get() const { return fd_; }
    // Closing can report a deferred write error, so it is part of writing.
    bool close() {
        const int fd = fd_;
        fd_ = -1;
        return ::close(fd) == 0;
    }

private:
    int fd_;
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

std::string directory_of(const std::string& path) {
    const auto slash = path.find_last_of('/');
    if (slash == std::string::npos) return ".";
    if (slash == 0) return "/";
    return path.substr(0, slash);
}

// The path a chain of symbolic links ends at (the path itself when it is no link). A link that
// points nowhere yet names the file to create.
std::string follow_links(std::string path) {
    for (int hops = 0; hops < 40; ++hops) {
        struct stat st {};
        if (::lstat(path.c_str(), &st) != 0 || !S_ISLNK(st.st_mode)) return path;
        std::vector<char> target(PATH_MAX + 1);
        const ssize_t length = ::readlink(path.c_str(), target.data(), PATH_MAX);
        if (length <= 0) return path;
        std::string next(target.data(), static_cast<std::size_t>(length));
        path = next.starts_with('/') ? next : directory_of(path) + "/" + next;
    }
    return path;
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

void write_in_place(const std::string& target, const std::string& shown_path,
                    std::span<const std::uint8_t> bytes) {
    Descriptor fd(::open(target.c_str(), O_WRONLY | O_CLOEXEC));
    if (fd.get() < 0) throw Error(messages::cannot_create(shown_path));
    if (!write_all(fd.get(), bytes) || !fd.close())
        throw Error(std::string(messages::write_failed));
}

void write_by_rename(const std::string& target, const std::string& shown_path,
                     std::span<const std::uint8_t> bytes, const struct stat* existing) {
    const auto slash = target.find_last_of('/');
    const std::string base = slash == std::string::npos ? target : target.substr(slash + 1);
    std::string temp = directory_of(target) + "/." + base + ".XXXXXX";
    Descriptor fd(::mkstemp(temp.data()));
    if (fd.get() < 0) throw Error(messages::cannot_create(shown_path));

    // A replaced file keeps its permissions; a new one gets the usual ones.
    mode_t mode = 0666;
    if (existing != nullptr) {
        mode = existing->st_mode & 07777;
    } else {
        mode &= ~process_umask();
    }
    const bool written = ::fchmod(fd.get(), mode) == 0 && write_all(fd.get(), bytes) &&
                         ::fsync(fd.get()) == 0 && fd.close();
    if (!written) {
        ::unlink(temp.c_str());
        throw Error(std::string(messages::write_failed));
    }
    if (::rename(temp.c_str(), target.c_str()) != 0) {
        ::unlink(temp.c_str());
        throw Error(messages::cannot_create(shown_path));
    }
}

} // namespace

void write_picture_file(const std::string& full_path, const Picture& picture) {
    const std::vector<std::uint8_t> bytes = encode_bmp(picture);
    const std::string target = follow_links(full_path);
    struct stat st {};
    if (::stat(target.c_str(), &st) != 0) {
        write_by_rename(target, full_path, bytes, nullptr);
    } else if (S_ISREG(st.st_mode)) {
        write_by_rename(target, full_path, bytes, &st);
    } else if (S_ISDIR(st.st_mode)) {
        throw Error(messages::cannot_create(full_path));
    } else {
        write_in_place(target, full_path, bytes);
    }
}

} // namespace kestravel
