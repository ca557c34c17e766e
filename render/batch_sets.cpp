/*
 * Collects the jobs of a batch file that belong to sets, so that a single job can later be joined
 * with its set. gather_batch_sets comes first: it passes the file through each_line and adds the
 * parsed jobs with their line numbers. in_its_set then takes that result and one job, and
 * read_ahead tells it whether the file was opened for collecting.
 */
#include "render/batch_sets.hpp"

#include "render/batch.hpp" // max_line

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace kestravel::render {
namespace {

// Calls `take` with each line of the file and its number from 1; a line over max_line is passed
// over.
template <typename Take> void each_line(int fd, Take take) {
    std::vector<char> buffer(std::size_t{1} << 16);
    std::string line;
    bool skipping = false;
    std::size_t number = 0;
    const auto finish = [&] {
        // Lines passed over count too, so later numbers still match the file.
        ++number;
        if (!skipping) take(line, number);
        line.clear();
        skipping = false;
    };
    for (;;) {
        const ssize_t got = ::read(fd, buffer.data(), buffer.size());
        if (got < 0 && errno == EINTR) continue;
        if (got <= 0) break;
        for (const char c : std::string_view(buffer.data(), static_cast<std::size_t>(got))) {
            if (c == '\n') {
                finish();
            } else if (!skipping) {
                line += c;
                // Tested after the append: a line of exactly 1048576 bytes is kept, and one byte
                // more drops it.
                if (line.size() > max_line) {
                    skipping = true;
                    line.clear();
                }
            }
        }
    }
    // A last line without a newline still counts; input that ends in a newline leaves nothing
    // here.
    if (!line.empty() || skipping) finish();
}

} // namespace

BatchSets gather_batch_sets(const std::string& path, const StimulusJob& defaults) {
    BatchSets found;
    struct stat st {};
    // Checked before open, which would block on a FIFO with no writer.
    if (path == "-" || ::stat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return found;
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return found;
    found.read_ahead = true;
    each_line(fd, [&](const std::string& line, std::size_t number) {
        // A cheap text test that spares lines without a set the JSON parsing.
        if (line.find("\"set\"") == std::string::npos) return;
        try {
            found.sets.add(job_from_json(line, defaults), number);
        } catch (const Refused&) {
            // the line is refused when it runs
        }
    });
    ::close(fd);
    return found;
}

StimulusJob in_its_set(const BatchSets& sets, StimulusJob stimulus) {
    if (!stimulus.set) return stimulus;
    if (!sets.read_ahead)
        refuse("set", RefusalKind::Unreachable,
               "{set} needs a batch file, read ahead for the set's other lines: standard input "
               "and pipes are read once");
    return sets.sets.joined(std::move(stimulus));
}

} // namespace kestravel::render
