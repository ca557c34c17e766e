/*
 * Starts the renderer as a child process on chosen descriptors, waits for it and gathers its exit
 * status and output. Scratch makes complete runs, most of them through run_with, and keeps the
 * captured streams in files beside the work directory. LiveRenderer instead keeps one child
 * running, with pipes for an exchange in both directions. Both rely on close-on-exec descriptors:
 * the child keeps just the three streams that dup2 put in place, so closing a pipe in the parent
 * really ends it.
 */
#include "renderer_process.hpp"

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <fcntl.h>
#include <fstream>
#include <grp.h>
#include <iterator>
#include <poll.h>
#include <spawn.h>
#include <stdexcept>
#include <string_view>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace kestravel::render_test {
namespace fs = std::filesystem;
namespace {

// The renderer under test: the one built beside the tests, unless KESTRAVEL_RENDER names
// another build of it (to see a test fail on an older one).
const char* renderer_path() {
    const char* other = std::getenv("KESTRAVEL_RENDER");
    return other != nullptr && *other != '\0' ? other : KESTRAVEL_RENDER_PATH;
}

// Starts the renderer in `cwd` with its three streams on the given descriptors.
pid_t spawn(const std::vector<std::string>& args, const fs::path& cwd, int in, int out, int err) {
    std::vector<std::string> argv_text{renderer_path()};
    argv_text.insert(argv_text.end(), args.begin(), args.end());
    // These pointers lead into the strings of argv_text, which must therefore be complete before
    // the first is taken and must outlive the spawn.
    std::vector<char*> argv;
    for (std::string& arg : argv_text)
        argv.push_back(arg.data());
    argv.push_back(nullptr);

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // A descriptor made by dup2 does not inherit close-on-exec, so the three copies survive the
    // exec while their originals close.
    posix_spawn_file_actions_adddup2(&actions, in, STDIN_FILENO);
    posix_spawn_file_actions_adddup2(&actions, out, STDOUT_FILENO);
    posix_spawn_file_actions_adddup2(&actions, err, STDERR_FILENO);
    // The directory changes before the program is loaded, so a relative renderer path would be
    // looked up from `cwd`.
    posix_spawn_file_actions_addchdir_np(&actions, cwd.c_str());
    pid_t pid = 0;
    const int spawned = posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    if (spawned != 0) throw std::runtime_error(std::string("cannot start ") + renderer_path());
    return pid;
}

// The same, confined: fork and exec, since posix_spawn changes neither the user nor the limits.
// Everything the child needs is prepared before the fork.
pid_t spawn_confined(const std::vector<std::string>& args, const fs::path& cwd, int in, int out,
                     int err, const Confinement& confinement) {
    std::vector<std::string> argv_text{renderer_path()};
    argv_text.insert(argv_text.end(), args.begin(), args.end());
    std::vector<char*> argv;
    for (std::string& arg : argv_text)
        argv.push_back(arg.data());
    argv.push_back(nullptr);
    // Made before the fork because allocating in the child could hang: another thread may have
    // held the heap's lock at that moment, and that thread does not exist in the child.
    const std::string directory = cwd.string();
    // Changing user takes root's rights; for anyone else the calls would fail, so the child keeps
    // the current user.
    const bool drop = confinement.unprivileged && ::geteuid() == 0;
    constexpr uid_t nobody = 65534;
    rlimit limit{};
    if (confinement.file_size_limit) {
        // With the soft and hard limits equal, a process without root's rights cannot raise its
        // limit again.
        limit.rlim_cur = static_cast<rlim_t>(*confinement.file_size_limit);
        limit.rlim_max = limit.rlim_cur;
    }
    rlimit memory{};
    if (confinement.memory_limit) {
        memory.rlim_cur = static_cast<rlim_t>(*confinement.memory_limit);
        memory.rlim_max = memory.rlim_cur;
    }
    const pid_t pid = ::fork();
    if (pid < 0) throw std::runtime_error("cannot fork");
    if (pid > 0) return pid;
    // The child: only async-signal-safe calls until exec.
    if (::dup2(in, STDIN_FILENO) < 0 || ::dup2(out, STDOUT_FILENO) < 0 ||
        ::dup2(err, STDERR_FILENO) < 0 || ::chdir(directory.c_str()) != 0)
        ::_exit(127);
    // A failed setup step shows up in the parent as exit status 127. _exit is used so that the
    // child neither runs the test program's exit handlers nor flushes its copy of buffered output.
    if (confinement.file_size_limit && ::setrlimit(RLIMIT_FSIZE, &limit) != 0) ::_exit(127);
    if (confinement.memory_limit && ::setrlimit(RLIMIT_AS, &memory) != 0) ::_exit(127);
    // The user goes last: once it is no longer root, the process may not change its groups.
    if (drop && (::setgroups(0, nullptr) != 0 || ::setgid(nobody) != 0 || ::setuid(nobody) != 0))
        ::_exit(127);
    ::execve(argv[0], argv.data(), environ);
    ::_exit(127);
}

// The exit status (-1 when it did not exit normally), and the signal that ended it (0: none).
int wait_for(pid_t pid, int* ended_by = nullptr) {
    int status = 0;
    while (waitpid(pid, &status, 0) < 0) {
    }
    // An exit with status 3 returns 3 and sets the signal to 0; a death by SIGKILL returns -1 and
    // sets it to 9.
    if (ended_by != nullptr) *ended_by = WIFSIGNALED(status) ? WTERMSIG(status) : 0;
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

int open_or_throw(const fs::path& path, int flags) {
    // The mode matters only when `flags` has O_CREAT, and the umask may narrow it.
    const int fd = ::open(path.c_str(), flags | O_CLOEXEC, 0644);
    if (fd < 0) throw std::runtime_error("cannot open " + path.string());
    return fd;
}

} // namespace

LiveRenderer::LiveRenderer(const std::vector<std::string>& args, const fs::path& cwd) {
    int to_child[2];
    int from_child[2];
    // Close-on-exec matters here: a child that inherited to_child[1] would hold its own input open
    // and never see it end.
    if (::pipe2(to_child, O_CLOEXEC) != 0 || ::pipe2(from_child, O_CLOEXEC) != 0)
        throw std::runtime_error("no pipes");
    const int err = open_or_throw("/dev/null", O_WRONLY);
    // Once the child has its copies, the parent gives up its own. If it kept from_child[1],
    // reading would never reach end of file after the child exits.
    pid_ = spawn(args, cwd, to_child[0], from_child[1], err);
    ::close(err);
    ::close(to_child[0]);
    ::close(from_child[1]);
    in_ = to_child[1];
    out_ = from_child[0];
}

LiveRenderer::~LiveRenderer() {
    // Collects a child that the test did not finish itself; this waits until the renderer exits.
    if (pid_ > 0) finish();
    if (out_ >= 0) ::close(out_);
}

void LiveRenderer::send(const std::string& text) {
    std::string_view rest = text;
    while (!rest.empty()) {
        // A pipe may take only part of the text: if 4 of 10 bytes go through, the next turn sends
        // the other 6.
        const ssize_t sent = ::write(in_, rest.data(), rest.size());
        if (sent <= 0) throw std::runtime_error("cannot write to the renderer");
        rest.remove_prefix(static_cast<std::size_t>(sent));
    }
}

// One read may bring several lines or part of one, so `pending_` carries the surplus between
// calls: after "a\nb" arrives, "a" is returned and "b" waits for its newline. The timeout applies
// to each wait for data, not to the whole call. When it expires, a partial line is kept for the
// next call.
std::optional<std::string> LiveRenderer::read_line(int timeout_ms) {
    for (;;) {
        if (const auto end = pending_.find('\n'); end != std::string::npos) {
            std::string line = pending_.substr(0, end);
            pending_.erase(0, end + 1);
            return line;
        }
        pollfd ready{out_, POLLIN, 0};
        if (::poll(&ready, 1, timeout_ms) <= 0) return std::nullopt;
        char buffer[4096];
        const ssize_t got = ::read(out_, buffer, sizeof buffer);
        // At end of file, text without a final newline stays in `pending_` and is not returned.
        if (got <= 0) return std::nullopt;
        pending_.append(buffer, static_cast<std::size_t>(got));
    }
}

// The input must close before the wait, since a renderer still reading it would otherwise not
// exit. Setting `pid_` to -1 keeps the destructor from waiting a second time.
int LiveRenderer::finish() {
    if (in_ >= 0) ::close(in_);
    in_ = -1;
    const int status = wait_for(pid_, &ended_by_);
    pid_ = -1;
    return status;
}

void LiveRenderer::signal(int number) const {
    ::kill(pid_, number);
}

void LiveRenderer::close_output() {
    if (out_ >= 0) ::close(out_);
    // Marks it as closed, so that the destructor does not close a number that may since belong to
    // another file.
    out_ = -1;
}

Scratch::Scratch() {
    // mkdtemp replaces the X's in place, so it needs a writable string, which then holds the real
    // path.
    std::string pattern = (fs::temp_directory_path() / "kestravel-render-test.XXXXXX").string();
    if (::mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("mkdtemp failed");
    root_ = pattern;
    work_ = root_ / "work";
    fs::create_directory(work_);
}

Scratch::~Scratch() {
    // With an error code remove_all reports failure without throwing a filesystem error out of the
    // destructor.
    std::error_code ignored;
    fs::remove_all(root_, ignored);
}

RunResult Scratch::run(const std::vector<std::string>& args,
                       const std::optional<std::string>& input) const {
    // Passing the input through a file lets the renderer read at its own pace, with no pipe for
    // the parent to feed meanwhile.
    write_text(root_ / "stdin", input.value_or(""));
    return run_with(args, root_ / "stdin", Output::Captured, root_ / "stdout");
}

RunResult Scratch::run_confined(const std::vector<std::string>& args,
                                const Confinement& confinement) const {
    if (confinement.unprivileged) {
        // mkdtemp gives access to the owner alone. Mode 0711 lets other users pass through the
        // root without listing it, and the work directory is opened fully so that they can create
        // files there.
        fs::permissions(root_,
                        fs::perms::owner_all | fs::perms::others_exec | fs::perms::group_exec);
        fs::permissions(work_, fs::perms::all);
    }
    const int in = open_or_throw("/dev/null", O_RDONLY);
    // The parent opens these before the child changes user, so the child can write to them
    // although "nobody" could not open them for writing. As regular files they also fall under the
    // file size limit.
    const int out = open_or_throw(root_ / "stdout", O_WRONLY | O_CREAT | O_TRUNC);
    const int err = open_or_throw(root_ / "stderr", O_WRONLY | O_CREAT | O_TRUNC);
    const pid_t pid = spawn_confined(args, work_, in, out, err, confinement);
    ::close(in);
    ::close(out);
    ::close(err);
    RunResult result;
    // The signal is kept here because exceeding a limit can end the renderer that way, for
    // instance with SIGXFSZ for the file size.
    result.status = wait_for(pid, &result.signal);
    result.out = read_text(root_ / "stdout");
    result.err = read_text(root_ / "stderr");
    return result;
}

RunResult Scratch::run_reading(const std::vector<std::string>& args, const fs::path& input) const {
    return run_with(args, input, Output::Captured, root_ / "stdout");
}

RunResult Scratch::run_writing(const std::vector<std::string>& args, const fs::path& output) const {
    return run_with(args, "/dev/null", Output::Given, output);
}

RunResult Scratch::run_piped(const std::vector<std::string>& args) const {
    return run_with(args, "/dev/null", Output::Pipe, {});
}

RunResult Scratch::run_with(const std::vector<std::string>& args, const fs::path& input,
                            Output output, const fs::path& output_path) const {
    int pipe_ends[2] = {-1, -1};
    if (output == Output::Pipe && ::pipe2(pipe_ends, O_CLOEXEC) != 0)
        throw std::runtime_error("no pipe");
    const int in = open_or_throw(input, O_RDONLY);
    int out = pipe_ends[1];
    if (output == Output::Captured) out = open_or_throw(output_path, O_WRONLY | O_CREAT | O_TRUNC);
    // Neither created nor truncated: the output must already exist, and a device is used as it
    // stands.
    if (output == Output::Given) out = open_or_throw(output_path, O_WRONLY);
    const int err = open_or_throw(root_ / "stderr", O_WRONLY | O_CREAT | O_TRUNC);
    const pid_t pid = spawn(args, work_, in, out, err);
    ::close(in);
    ::close(out);
    ::close(err);
    RunResult result;
    if (output == Output::Pipe) {
        char buffer[65536];
        // The pipe is drained before the wait. A renderer that fills it blocks until someone
        // reads, so waiting first could hang both sides. End of file arrives because the parent
        // has closed its own writing end.
        for (;;) {
            const ssize_t got = ::read(pipe_ends[0], buffer, sizeof buffer);
            if (got < 0 && errno == EINTR) continue;
            if (got <= 0) break;
            result.out.append(buffer, static_cast<std::size_t>(got));
        }
        ::close(pipe_ends[0]);
    }
    result.status = wait_for(pid);
    if (output == Output::Captured) result.out = read_text(output_path);
    result.err = read_text(root_ / "stderr");
    return result;
}

RunResult Scratch::run_at_terminal(const std::vector<std::string>& args) const {
    // O_NOCTTY keeps the pseudo-terminal from becoming the test process's controlling terminal.
    // The other end can be opened only after unlockpt.
    const int master = ::posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
    if (master < 0 || ::grantpt(master) != 0 || ::unlockpt(master) != 0)
        throw std::runtime_error("no pseudo-terminal");
    // The parent keeps the terminal's other end open, so that nothing written is lost when the
    // renderer exits before it is read.
    const int terminal = open_or_throw(::ptsname(master), O_RDWR | O_NOCTTY);
    const int in = open_or_throw("/dev/null", O_RDONLY);
    const int out = open_or_throw(root_ / "stdout", O_WRONLY | O_CREAT | O_TRUNC);
    RunResult result;
    result.status = wait_for(spawn(args, work_, in, out, terminal));
    ::close(in);
    ::close(out);
    result.out = read_text(root_ / "stdout");

    pollfd ready{master, POLLIN, 0};
    char buffer[4096];
    // While the parent holds the other end open, no end of file comes, so 200 ms of silence counts
    // as the end.
    while (::poll(&ready, 1, 200) > 0 && (ready.revents & POLLIN) != 0) {
        const ssize_t got = ::read(master, buffer, sizeof buffer);
        if (got <= 0) break;
        result.err.append(buffer, static_cast<std::size_t>(got));
    }
    ::close(terminal);
    ::close(master);
    return result;
}

std::vector<std::string> Scratch::work_files() const {
    std::vector<std::string> names;
    for (const fs::directory_entry& entry : fs::directory_iterator(work_))
        names.push_back(entry.path().filename().string());
    // Directory iteration has no specified order; sorting lets tests compare against a fixed list.
    std::sort(names.begin(), names.end());
    return names;
}

std::vector<std::uint8_t> read_bytes(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    // Stream buffer iterators copy every byte, whitespace included. A file that cannot be opened
    // gives an empty result.
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

std::string read_text(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

void write_text(const fs::path& path, const std::string& text) {
    // The temporary stream closes at the end of this statement, so the text is written out before
    // a renderer is started on it. Earlier content is replaced.
    std::ofstream(path, std::ios::binary) << text;
}

} // namespace kestravel::render_test
