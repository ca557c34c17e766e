/*
 * Loads a record file into memory under a fixed size cap, and measures the nesting and value count
 * of JSON text without parsing it. read_record_text checks the file's type and size, then reads to
 * the end through the same descriptor. json_shape is an independent single pass whose caller
 * compares the result with the limits.
 */
#include "grating/spiral/record_text.hpp"

#include "grating/output/output_file.hpp"

#include <algorithm>
#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace kestravel {
namespace {

[[noreturn]] void unreadable(const std::string& path, int error_number) {
    const std::string reason =
        error_number == ENOENT ? "no such file" : file_error_reason(error_number);
    throw FileError("cannot read the record " + path + ": " + reason, error_number);
}

// Owns the descriptor, so the throwing paths close it too; a copy would close it twice.
class Closing {
  public:
    explicit Closing(int fd) : fd_(fd) {}
    ~Closing() { ::close(fd_); }
    Closing(const Closing&) = delete;
    Closing& operator=(const Closing&) = delete;

  private:
    int fd_;
};

} // namespace

std::string read_record_text(const std::string& path) {
    // Non-blocking: a FIFO named as a record must not hang the open.
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0) unreadable(path, errno);
    const Closing closing(fd);
    struct stat st {};
    if (::fstat(fd, &st) != 0) unreadable(path, errno);
    if (S_ISDIR(st.st_mode)) unreadable(path, EISDIR);
    if (!S_ISREG(st.st_mode))
        throw FileError("cannot read the record " + path + ": not a regular file", EINVAL);
    const auto too_large = [&] {
        throw Error("the record " + path + " is larger than " +
                    std::to_string(max_record_bytes >> 20) + " MiB, the most a record holds");
    };
    if (static_cast<std::size_t>(st.st_size) > max_record_bytes) too_large();
    // The size may change under us: read no more than the cap and one byte to tell.
    std::string text(static_cast<std::size_t>(st.st_size) + 1, '\0');
    std::size_t filled = 0;
    for (;;) {
        // A full buffer means the file grew after fstat. It must be enlarged before reading, since
        // a zero-length read returns 0 and would pass for end of file.
        if (filled == text.size()) {
            if (text.size() > max_record_bytes) too_large();
            text.resize(std::min(text.size() * 2, max_record_bytes + 1));
        }
        const ssize_t got = ::read(fd, text.data() + filled, text.size() - filled);
        if (got < 0 && errno == EINTR) continue;
        if (got < 0) unreadable(path, errno);
        if (got == 0) break;
        filled += static_cast<std::size_t>(got);
    }
    text.resize(filled);
    return text;
}

JsonShape json_shape(std::string_view text, int depth_limit, std::size_t value_limit) {
    // Starting at one makes up for the first element having no comma: [1,2] counts 3, the array
    // and two numbers.
    JsonShape shape{0, 1};
    int depth = 0;
    bool in_string = false;
    bool escaped = false;
    for (const char c : text) {
        if (in_string) {
            // An escaped quote must not end the string, or brackets after it would be counted.
            if (escaped)
                escaped = false;
            else if (c == '\\')
                escaped = true;
            else if (c == '"')
                in_string = false;
        } else if (c == '"') {
            in_string = true;
        } else if (c == '[' || c == '{' || c == ',') {
            ++shape.values;
            if (c != ',') shape.depth = std::max(shape.depth, ++depth);
            // Returns with the limit already exceeded, which is how the caller can tell.
            if (shape.depth > depth_limit || shape.values > value_limit) return shape;
        } else if (c == ']' || c == '}') {
            --depth;
        }
    }
    return shape;
}

} // namespace kestravel
