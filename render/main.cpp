// kestravel-render: the window's draw commands from the command line, one job or a batch.

#include "grating/output/temporary_files.hpp"
#include "render/batch.hpp"
#include "render/job.hpp"
#include "render/spiral_command.hpp"
#include "render/usage_words.hpp"
#include "render/version.hpp"

#include <CLI/CLI.hpp>
#include <atomic>
#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <iostream>
#include <optional>
#include <string>
#include <string_view>
#include <unistd.h>
#include <variant>

namespace kestravel::render {
namespace {

// ---- The command line.

struct Options {
    Job job;                          // the one job, or every batch job's defaults
    std::optional<std::string> batch; // the batch file, "-" for standard input
};

constexpr const char* description =
    "kestravel-render: draws spiral gratings without a window. It runs the window's draw "
    "commands on the same field texts, shows the fields as the draw leaves them, and writes the "
    "same BMP files as Save. Stimuli for experiments (any size, phase, contrast, aperture; PNG, "
    "PGM, BMP or NPY with a record) are drawn by its spiral command: kestravel-render spiral "
    "--help lists its options.";

constexpr const char* footer = R"(Output:
  One line per job on standard output, a JSON object with the five field texts as the draw
  left them, and "error" with the error message when the job failed:
    {"n":"3","a":"10000","k":"577","phi":"30","p":"3"}
    {"n":"3","a":"10000","k":"0","phi":"90","p":"100","error":"0 による浮動小数点数除算."}
  Texts are UTF-8. A failed draw writes no file; a file is replaced through a temporary file.

Batch (--batch FILE, "-" for standard input):
  JSON Lines, one job per line: an object with any of the keys "draw", "type", "n", "a", "k",
  "phi", "p" and "output". Field texts are strings ("n":"3") or integers ("n":3); "output" is a
  file name (relative to the current directory) or null for no file. The command-line options
  give the defaults of every job. Jobs run on all cores; the output keeps the input order. Blank
  lines are skipped; any other line that is not such an object, or is longer than 1 MiB,
  gives {"error":"line N: ..."} and the batch goes on. Jobs aimed at the same file write it in
  input order. A progress bar shows on standard error when it is a terminal.

Examples:
  kestravel-render --draw phi --phi 30 -o spiral.bmp
  printf '%s\n' '{"p":"50","output":"p50.bmp"}' '{"p":"120","output":"p120.bmp"}' \
    | kestravel-render --draw p --batch -

Exit status:
  0  every job succeeded
  1  a draw, a file or a batch line failed, the batch could not be read, or output
     could not be written
  2  usage error (unknown option, bad --draw or --type value, missing batch file)
  130, 143  stopped by SIGINT, SIGTERM: jobs under way finish and are reported; a second
            SIGINT or SIGTERM ends it at once, leaving no temporary file)";

void add_field(CLI::App& app, const char* name, std::string& text, const char* help) {
    app.add_option(name, text, help)->capture_default_str()->type_name("TEXT");
}

// The options, or the exit status to end with at once: 0 after --help or --version, 2 after a
// usage error. Help and version go to standard output, usage errors to standard error.
std::variant<Options, int> parse_options(int argc, const char* const* argv) {
    CLI::App app(description, "kestravel-render");
    app.footer(footer);
    app.set_version_flag("--version", "kestravel-render " + std::string(version));

    Options options;
    Fields& fields = options.job.fields;
    std::string draw = "k";
    std::string type = "bernoulli";
    app.add_option("--draw", draw, "draw command: k-based, phi-based or p-based")
        ->capture_default_str()
        ->check(CLI::IsMember({"k", "phi", "p"}));
    app.add_option("--type", type, "spiral type: bernoulli (logarithmic) or archimedes")
        ->capture_default_str()
        ->check(CLI::IsMember({"bernoulli", "archimedes"}));
    add_field(app, "--n", fields.n, "number of arms");
    add_field(app, "--a", fields.a, "radial scale, thousandths of a pixel");
    add_field(app, "--k", fields.k, "growth constant, thousandths");
    add_field(app, "--phi", fields.phi, "angle between the arms and the radius, degrees");
    add_field(app, "--p", fields.p, "ring ratio, percent");
    app.add_option("-o,--output", options.job.output, "write the picture to FILE as BMP")
        ->type_name("FILE")
        ->check(CLI::Validator(
            [](const std::string& path) {
                return path.empty() ? std::string("the file name is empty") : std::string();
            },
            "", "non-empty"));
    app.add_option("--batch", options.batch, "run the jobs of a JSON Lines file, - for stdin")
        ->type_name("FILE");

    try {
        app.parse(argc, argv);
    } catch (const CLI::Success& e) { // --help, --version
        return app.exit(e, std::cout, std::cerr);
    } catch (const CLI::ParseError& e) {
        std::cerr << "kestravel-render: " << usage_words(e, app) << "\n";
        return 2;
    }
    // The checks above admit only known names.
    options.job.draw = *draw_kind_named(draw);
    fields.type = *spiral_type_named(type);
    return options;
}

// ---- Signals: the first SIGINT or SIGTERM stops the batch between jobs (a single job at once);
// the second ends the process at once, as every other terminating signal does, after removing the
// temporary files of the jobs under way.

std::atomic<int> caught_signal{0};
int wake_pipe[2] = {-1, -1};

extern "C" void on_stop_signal(int signal) {
    // Only async-signal-safe steps: a lock-free atomic, a write to a non-blocking pipe, unlink.
    const int saved_errno = errno;
    int none = 0;
    if (!caught_signal.compare_exchange_strong(none, signal)) remove_temporaries_and_die(signal);
    [[maybe_unused]] const ssize_t ignored = ::write(wake_pipe[1], "!", 1);
    errno = saved_errno;
}

void catch_stop_signals() {
    // A closed pipe, standard output or a FIFO, is a write error like any other.
    std::signal(SIGPIPE, SIG_IGN);
    if (::pipe2(wake_pipe, O_CLOEXEC | O_NONBLOCK) != 0) return; // then the defaults stay
    struct sigaction action {};
    action.sa_handler = on_stop_signal;
    sigemptyset(&action.sa_mask);
    // Restarted calls keep a signal from failing a write to standard output; the batch's reading
    // is woken through the pipe instead.
    action.sa_flags = SA_RESTART;
    ::sigaction(SIGINT, &action, nullptr);
    ::sigaction(SIGTERM, &action, nullptr);
    remove_temporaries_on_fatal_signals();
}

int run_one(const Job& job) {
    const JobResult result = run_job(job, {}, &caught_signal);
    std::cout << result_line(result) << '\n';
    return result.error ? 1 : 0;
}

// Everything written must arrive: a failed write of any output, help and version included, is a
// failure of the run.
int with_output_checked(int status) {
    std::cout.flush();
    if (!std::cout) {
        std::cerr << "kestravel-render: cannot write to standard output\n";
        return status == 0 ? 1 : status;
    }
    return status;
}

} // namespace
} // namespace kestravel::render

namespace kestravel::render {
namespace {

int spiral_main(int argc, const char* const* argv) {
    auto parsed = parse_spiral_command(argc, argv);
    if (const int* status = std::get_if<int>(&parsed)) return with_output_checked(*status);
    catch_stop_signals();
    const int status = with_output_checked(run_spiral_command(
        std::get<SpiralCommand>(parsed), std::cout, Interruption{caught_signal, wake_pipe[0]}));
    if (const int signal = caught_signal.load()) return 128 + signal;
    return status;
}

} // namespace
} // namespace kestravel::render

int main(int argc, char** argv) {
    using namespace kestravel::render;
    // The spiral stimuli have a command line of their own; without it, the classic one.
    if (argc > 1 && std::string_view(argv[1]) == "spiral") return spiral_main(argc - 1, argv + 1);
    auto parsed = parse_options(argc, argv);
    if (const int* status = std::get_if<int>(&parsed)) return with_output_checked(*status);
    const auto& options = std::get<Options>(parsed);

    catch_stop_signals();
    int status = options.batch ? run_batch(*options.batch, options.job, std::cout,
                                           Interruption{caught_signal, wake_pipe[0]})
                               : run_one(options.job);
    status = with_output_checked(status);
    // Stopped by a signal: the jobs under way were finished and reported; the status says why.
    if (const int signal = caught_signal.load()) return 128 + signal;
    return status;
}
