#include "render/batch.hpp"

#include "render/ordered_runner.hpp"
#include "render/progress_bar.hpp"

#include <algorithm>
#include <cerrno>
#include <condition_variable>
#include <cstring>
#include <deque>
#include <fcntl.h>
#include <iostream>
#include <map>
#include <memory>
#include <mutex>
#include <nlohmann/json.hpp>
#include <optional>
#include <poll.h>
#include <span>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

namespace kestravel::render {
namespace {

// ---- The lines of the batch, read one at a time as the jobs are taken.

struct BatchLine {
    std::size_t number;    // from 1, counting every line of the input
    std::string text;      // empty when too long
    bool too_long = false; // longer than the cap: skipped, never stored
};

bool is_blank(std::string_view line) {
    return line.find_first_not_of(" \t\r") == std::string_view::npos;
}

// Reads the batch with read(2), so that every error is seen, into a buffer of its own; a line
// is held only up to the cap, the rest of a longer one is passed over.
class BatchSource {
  public:
    BatchSource(int fd, const Interruption& interruption) : fd_(fd), interruption_(interruption) {}

    // The next line that is not blank (blank lines are no jobs), or nothing at the end, after a
    // read error, or once a signal came.
    std::optional<BatchLine> next() {
        for (;;) {
            if (begin_ == end_ && !fill()) {
                // The last line may lack its newline; a line cut off by an error or a signal is
                // no line.
                if (!at_end_ || (line_.empty() && !skipping_)) return std::nullopt;
                at_end_ = false;
                finished_ = true;
                if (std::optional<BatchLine> last = take_line()) return last;
                return std::nullopt;
            }
            const char* start = buffer_.data() + begin_;
            const auto* newline = static_cast<const char*>(std::memchr(start, '\n', end_ - begin_));
            const std::size_t length = newline ? std::size_t(newline - start) : end_ - begin_;
            if (!skipping_) {
                if (line_.size() + length > max_line) {
                    skipping_ = true;
                    line_.clear();
                } else {
                    line_.append(start, length);
                }
            }
            begin_ += length;
            if (newline) {
                ++begin_;
                if (std::optional<BatchLine> line = take_line()) return line;
            }
        }
    }

    // Reading stopped on an input error rather than at the end of the input.
    bool failed() const { return failed_; }

  private:
    std::optional<BatchLine> take_line() {
        ++number_;
        const bool too_long = skipping_;
        skipping_ = false;
        if (too_long) return BatchLine{number_, {}, true};
        if (is_blank(line_)) {
            line_.clear();
            return std::nullopt;
        }
        BatchLine line{number_, std::move(line_), false};
        line_.clear();
        return line;
    }

    // More input into the buffer: false at the end, after an error, or when a signal came.
    bool fill() {
        begin_ = end_ = 0;
        while (!finished_) {
            if (interruption_.signal.load() != 0) return false;
            pollfd ready[2] = {{fd_, POLLIN, 0}, {interruption_.wake_fd, POLLIN, 0}};
            const nfds_t count = interruption_.wake_fd >= 0 ? 2 : 1;
            if (::poll(ready, count, -1) < 0) {
                if (errno == EINTR) continue;
                failed_ = finished_ = true;
                return false;
            }
            if (count == 2 && ready[1].revents != 0) return false;
            const ssize_t got = ::read(fd_, buffer_.data(), buffer_.size());
            if (got > 0) {
                end_ = static_cast<std::size_t>(got);
                return true;
            }
            if (got < 0 && (errno == EINTR || errno == EAGAIN)) continue;
            finished_ = true;
            if (got < 0) {
                failed_ = true;
            } else {
                at_end_ = true;
            }
        }
        return false;
    }

    int fd_;
    const Interruption& interruption_;
    std::vector<char> buffer_ = std::vector<char>(std::size_t{1} << 16);
    std::size_t begin_ = 0;
    std::size_t end_ = 0;
    std::string line_;
    bool skipping_ = false;
    bool finished_ = false; // no more reads: the end, or an error
    bool at_end_ = false;   // the end was reached and the last line not yet given
    bool failed_ = false;
    std::size_t number_ = 0;
};

// The number of jobs in a batch file, for the progress bar; nothing when it cannot be known
// up front (standard input, or a file that is not a regular file). Counted without holding lines.
std::optional<std::size_t> count_jobs(const std::string& path) {
    struct stat st {};
    // A FIFO would block here, and what it gives is read only once.
    if (path == "-" || ::stat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return std::nullopt;
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return std::nullopt;
    std::optional<std::size_t> jobs;
    if (::fstat(fd, &st) == 0 && S_ISREG(st.st_mode)) {
        jobs = 0;
        bool blank = true;
        std::vector<char> buffer(std::size_t{1} << 16);
        for (;;) {
            const ssize_t got = ::read(fd, buffer.data(), buffer.size());
            if (got < 0 && errno == EINTR) continue;
            if (got <= 0) break;
            for (const char c : std::span(buffer.data(), static_cast<std::size_t>(got))) {
                if (c == '\n') {
                    if (!blank) ++*jobs;
                    blank = true;
                } else if (c != ' ' && c != '\t' && c != '\r') {
                    blank = false;
                }
            }
        }
        if (!blank) ++*jobs;
    }
    ::close(fd);
    return jobs;
}

// ---- Jobs aimed at the same file write it in input order.

// Each job with a file takes a place in its file's queue as it is taken (in input order), and
// writes only at the head of that queue, so the last job for a file is the one that stays.
class FileQueues {
  public:
    class Place {
      public:
        Place(FileQueues& queues, std::string file, std::size_t index)
            : queues_(queues), file_(std::move(file)), index_(index) {}
        Place(const Place&) = delete;
        Place& operator=(const Place&) = delete;
        ~Place() { queues_.leave(file_, index_); }
        void wait_turn() { queues_.wait_for_head(file_, index_); }

      private:
        FileQueues& queues_;
        std::string file_;
        std::size_t index_;
    };

    std::shared_ptr<Place> join(std::string file) {
        const std::size_t index = next_index_++;
        {
            std::lock_guard lock(mutex_);
            queues_[file].push_back(index);
        }
        return std::make_shared<Place>(*this, std::move(file), index);
    }

  private:
    void wait_for_head(const std::string& file, std::size_t index) {
        std::unique_lock lock(mutex_);
        turn_.wait(lock, [&] { return queues_[file].front() == index; });
    }
    void leave(const std::string& file, std::size_t index) {
        std::lock_guard lock(mutex_);
        std::deque<std::size_t>& queue = queues_[file];
        queue.erase(std::find(queue.begin(), queue.end(), index));
        if (queue.empty()) queues_.erase(file);
        turn_.notify_all();
    }

    std::mutex mutex_;
    std::condition_variable turn_;
    std::map<std::string, std::deque<std::size_t>> queues_;
    std::size_t next_index_ = 0; // only the one taking jobs counts
};

// ---- One line as a job.

using nlohmann::json;

// Thrown inside this file only: the reason a line gives no job.
struct BadLine {
    std::string reason;
};

std::string in_quotes(std::string_view key) {
    return "\"" + std::string(key) + "\"";
}

std::string choices(std::span<const std::string_view> names) {
    std::string text;
    for (const std::string_view name : names) {
        if (!text.empty()) text += ", ";
        text += name;
    }
    return text;
}

std::string field_text(const std::string& key, const json& value) {
    if (value.is_string()) return value.get<std::string>();
    // A number typed without quotes is what the user meant as the field's text.
    if (value.is_number_integer()) return value.dump();
    throw BadLine{in_quotes(key) + " must be a string or an integer"};
}

template <typename Lookup>
auto named(const std::string& key, const json& value, Lookup lookup,
           std::span<const std::string_view> names) {
    const auto found = value.is_string() ? lookup(value.get<std::string>()) : std::nullopt;
    if (!found) throw BadLine{in_quotes(key) + " must be one of " + choices(names)};
    return *found;
}

std::optional<std::string> output_path(const json& value) {
    if (value.is_null()) return std::nullopt;
    if (!value.is_string() || value.get<std::string>().empty())
        throw BadLine{"\"output\" must be a file name or null"};
    return value.get<std::string>();
}

void apply(Job& job, const std::string& key, const json& value) {
    if (key == "draw")
        job.draw = named(key, value, draw_kind_named, draw_kind_names);
    else if (key == "type")
        job.fields.type = named(key, value, spiral_type_named, spiral_type_names);
    else if (key == "n")
        job.fields.n = field_text(key, value);
    else if (key == "a")
        job.fields.a = field_text(key, value);
    else if (key == "k")
        job.fields.k = field_text(key, value);
    else if (key == "phi")
        job.fields.phi = field_text(key, value);
    else if (key == "p")
        job.fields.p = field_text(key, value);
    else if (key == "output")
        job.output = output_path(value);
    // A misspelt key would otherwise silently draw the defaults.
    else
        throw BadLine{in_quotes(key) + " is not a known key"};
}

} // namespace

std::variant<Job, std::string> parse_batch_line(std::string_view text, std::size_t line_number,
                                                const Job& defaults) {
    const std::string where = "line " + std::to_string(line_number) + ": ";
    try {
        json object;
        try {
            object = json::parse(text);
        } catch (const json::parse_error& e) {
            return where + "not valid JSON at column " + std::to_string(e.byte);
        } catch (const json::out_of_range&) {
            // A number beyond a double's range, wherever it stands.
            return where + "a number is out of range";
        }
        if (!object.is_object()) return where + "not a JSON object";

        Job job = defaults;
        for (const auto& [key, value] : object.items())
            apply(job, key, value);
        return job;
    } catch (const BadLine& bad) {
        return where + bad.reason;
    } catch (const std::exception& e) {
        return where + e.what();
    }
}

namespace {

// ---- Running the jobs.

int run_stream(int fd, const LineParser& parse, std::ostream& out, ProgressBar& progress,
               const Interruption& interruption) {
    BatchSource source(fd, interruption);
    FileQueues files;
    std::atomic<bool> output_failed{false};
    // Parsing is cheap and happens as a task is taken; the draw is the task.
    const auto next_task = [&]() -> std::optional<Task> {
        if (interruption.signal.load() != 0 || output_failed.load()) return std::nullopt;
        std::optional<BatchLine> line = source.next();
        if (!line) return std::nullopt;
        if (line->too_long)
            return [number = line->number] {
                return Outcome{
                    line_error_line("line " + std::to_string(number) + ": longer than 1 MiB"),
                    false};
            };
        auto parsed = parse(line->text, line->number);
        if (auto* reason = std::get_if<std::string>(&parsed))
            return [reason = std::move(*reason)] {
                return Outcome{line_error_line(reason), false};
            };
        BatchJob job = std::move(std::get<BatchJob>(parsed));
        std::vector<std::shared_ptr<FileQueues::Place>> places;
        for (const std::string& output : job.outputs)
            places.push_back(files.join(output_identity(output)));
        return [run = std::move(job.run), places, number = line->number]() -> Outcome {
            try {
                // Places are taken in input order, so the oldest waiting job is at the head
                // of every queue it is in: waiting for them one by one cannot deadlock.
                return run([&] {
                    for (const auto& place : places)
                        place->wait_turn();
                });
            } catch (...) {
                return {line_error_line("line " + std::to_string(number) + ": unexpected failure"),
                        false};
            }
        };
    };

    bool all_ok = true;
    std::size_t done = 0;
    progress.show(done);
    const auto deliver = [&](const Outcome& outcome) {
        if (output_failed.load()) return;
        progress.clear();
        out << outcome.line << '\n' << std::flush;
        // Standard output closed: nobody reads the answers, so no more jobs are started.
        if (!out) output_failed.store(true);
        all_ok = all_ok && outcome.ok;
        progress.show(++done);
    };
    run_in_order(next_task, deliver, std::max(std::thread::hardware_concurrency(), 1u));
    progress.finish();

    if (source.failed()) {
        std::cerr << "kestravel-render: error reading the batch\n";
        return 1;
    }
    return all_ok && !output_failed.load() ? 0 : 1;
}

} // namespace

int run_batch(const std::string& path, const Job& defaults, std::ostream& out,
              const Interruption& interruption) {
    const LineParser parse =
        [&defaults](std::string_view text,
                    std::size_t number) -> std::variant<BatchJob, std::string> {
        auto parsed = parse_batch_line(text, number, defaults);
        if (auto* reason = std::get_if<std::string>(&parsed)) return std::move(*reason);
        Job job = std::move(std::get<Job>(parsed));
        BatchJob ready;
        if (job.output) ready.outputs.push_back(*job.output);
        ready.run = [job = std::move(job)](const std::function<void()>& before_write) {
            const JobResult result = run_job(job, before_write);
            return Outcome{result_line(result), !result.error};
        };
        return ready;
    };
    return run_batch(path, parse, out, interruption);
}

int run_batch(const std::string& path, const LineParser& parse, std::ostream& out,
              const Interruption& interruption) {
    const bool terminal = stderr_is_terminal();
    if (path == "-") {
        ProgressBar progress(terminal, std::nullopt);
        return run_stream(STDIN_FILENO, parse, out, progress, interruption);
    }
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        std::cerr << "kestravel-render: cannot open the batch file " << path << ": "
                  << std::strerror(errno) << "\n";
        return 2;
    }
    struct stat st {};
    if (::fstat(fd, &st) == 0 && S_ISDIR(st.st_mode)) {
        ::close(fd);
        std::cerr << "kestravel-render: the batch file " << path << " is a directory\n";
        return 2;
    }
    ProgressBar progress(terminal, terminal ? count_jobs(path) : std::nullopt);
    const int status = run_stream(fd, parse, out, progress, interruption);
    ::close(fd);
    return status;
}

} // namespace kestravel::render
