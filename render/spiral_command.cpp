#include "render/spiral_command.hpp"

#include "grating/error.hpp"

#include <CLI/CLI.hpp>
#include <iostream>
#include <map>
#include <utility>
#include <vector>

namespace kestravel::render {
namespace {

constexpr const char* description =
    "kestravel-render spiral: draws a spiral stimulus (logarithmic or Archimedean) of any size, "
    "phase, contrast and aperture, anti-aliased, as PNG, BMP, PGM or NPY, with a record of every "
    "parameter beside it.";

constexpr const char* footer =
    R"(Tightness (logarithmic type): at most one of --k, --phi, --p; none of them is --k 0.1.
The Archimedean type takes --a alone. EDGE of --aperture and --inner: 3 pixels by default.

Formats, from the extension of FILE:
  .png  8 or 16-bit grey    .pgm  8 or 16-bit grey
  .bmp  24-bit, 8 bits only .npy  float32, shape (H, W); with --frames (N, H, W)

Frames: --frames N --phase-step D draws N images, frame f with phase + f*D degrees; a run of #
in the name becomes the frame number, zero-padded (drift_###.png); a .npy file holds the stack.

Output: one JSON line per image on standard output:
  {"k":0.1,"phi":73.30075576600638,"p":53.34880910911032,
   "alias_radius":3.4981608174475856,"min":0,"max":255,"sha256":"...","output":"s.png"}
(k, phi, p null where they do not apply; alias_radius null when the fade is off; min and max of
the values written; sha256 of the values row by row: 1 byte each at 8 bits, 2 little-endian at
16, 4 little-endian float32 bytes for .npy). A failed file gives "error" with the message.
Beside each output (or frame set) the record FILE.json, unless --no-sidecar.

Batch (--batch FILE, "-" for standard input): JSON Lines; keys are the option names without the
dashes ("size", "center", "k", "fade-centre", "output", ...), values JSON numbers, strings as on
the command line, or booleans for flags. The command-line options give every line's defaults
(a line's k, phi or p replaces the others). Bad lines give {"error":"line N: ..."}.

Exit status: 0 success; 1 a file or batch line failed, or output could not be written;
2 usage error (bad value, contradicting options, values outside [0, 1] without --clip, the
alias radius cannot be met), nothing written; 130, 143 stopped by SIGINT, SIGTERM.
)";

struct OptionHelp {
    const char* name; // without dashes
    const char* type;
    const char* help;
};

// In the order the help lists them, and the order they are applied in.
constexpr OptionHelp options_help[] = {
    {"type", "log|archimedes", "spiral type (default log)"},
    {"size", "W[xH]", "image size in pixels; W alone is W x W (default 1024)"},
    {"center", "X,Y", "centre, pixels from the top left (default floor(W/2),floor(H/2))"},
    {"n", "N", "number of arms; negative turns the other way (default 3)"},
    {"a", "PIXELS", "radial scale (default 10)"},
    {"k", "K", "growth constant (default 0.1)"},
    {"phi", "DEG", "pitch angle, degrees (instead of --k)"},
    {"p", "PERCENT", "ring ratio, percent (instead of --k)"},
    {"phase", "DEG", "phase, degrees (default 0)"},
    {"mean", "M", "mean luminance m (default 0.5)"},
    {"contrast", "C", "Michelson contrast c (default 1)"},
    {"background", "B", "value outside the windows (default: the mean)"},
    {"aperture", "R[,EDGE]",
     "outer radius where the aperture reaches 0, edge width (default none; EDGE 3)"},
    {"inner", "R[,EDGE]", "inner radius of an annulus, edge width (default none; EDGE 3)"},
    {"fade-centre", "on|off", "fade out where the arms alias near the centre (default on)"},
    {"fade-edge", "PIXELS", "width of the centre fade's edge (default 3)"},
    {"max-frequency", "F", "highest frequency kept, cycles per pixel (default 0.475)"},
    {"supersample", "S", "S x S samples per pixel, 1 to 16 (default 4)"},
    {"bits", "8|16", "bits per value for .png and .pgm (default 8)"},
    {"frames", "N", "number of frames (default 1)"},
    {"phase-step", "DEG", "phase added from one frame to the next, degrees"},
};

} // namespace

std::variant<SpiralCommand, int> parse_spiral_command(int argc, const char* const* argv) {
    CLI::App app(description, "kestravel-render spiral");
    app.footer(footer);
    app.get_formatter()->column_width(26);

    std::map<std::string, std::string> texts;
    std::vector<std::pair<std::string, CLI::Option*>> given;
    for (const OptionHelp& o : options_help)
        given.emplace_back(
            o.name,
            app.add_option("--" + std::string(o.name), texts[o.name], o.help)->type_name(o.type));
    bool clip = false;
    bool no_sidecar = false;
    CLI::Option* clip_option =
        app.add_flag("--clip", clip, "clip values to [0, 1] instead of refusing m and c outside");
    CLI::Option* output =
        app.add_option("-o,--output", texts["output"], "the file; its extension gives the format")
            ->type_name("FILE");
    CLI::Option* sidecar_option =
        app.add_flag("--no-sidecar", no_sidecar, "write no record FILE.json beside the output");
    std::string batch;
    CLI::Option* batch_option =
        app.add_option("--batch", batch, "run the jobs of a JSON Lines file, - for stdin")
            ->type_name("FILE");

    try {
        app.parse(argc, argv);
    } catch (const CLI::CallForHelp& e) {
        return app.exit(e, std::cout, std::cerr);
    } catch (const CLI::ParseError& e) {
        std::cerr << "kestravel-render: " << e.what() << "\n";
        return 2;
    }

    SpiralCommand command;
    try {
        for (const auto& [name, option] : given)
            if (option->count() > 0) set_spiral_option(command.job, name, texts[name]);
        if (clip_option->count() > 0) set_spiral_option(command.job, "clip", "true");
        if (sidecar_option->count() > 0) set_spiral_option(command.job, "no-sidecar", "true");
        if (output->count() > 0) set_spiral_option(command.job, "output", texts["output"]);
    } catch (const Error& e) {
        std::cerr << "kestravel-render: " << e.message() << "\n";
        return 2;
    }
    if (batch_option->count() > 0) command.batch = batch;
    return command;
}

int run_spiral_command(const SpiralCommand& command, std::ostream& out,
                       const Interruption& interruption) {
    if (command.batch) {
        const SpiralJob defaults = command.job;
        const LineParser parse =
            [&defaults](std::string_view text,
                        std::size_t number) -> std::variant<BatchJob, std::string> {
            auto parsed = parse_spiral_line(text, number, defaults);
            if (auto* reason = std::get_if<std::string>(&parsed)) return std::move(*reason);
            auto prepared = std::make_shared<PreparedSpiral>(std::move(std::get<0>(parsed)));
            BatchJob job;
            job.outputs = prepared->files;
            job.run = [prepared](const std::function<void()>& before_write) {
                const SpiralResult result = run_spiral(*prepared, before_write);
                std::string lines;
                for (const std::string& line : result.lines)
                    lines += (lines.empty() ? "" : "\n") + line;
                return Outcome{lines, result.ok};
            };
            return job;
        };
        return run_batch(*command.batch, parse, out, interruption);
    }

    PreparedSpiral prepared;
    try {
        prepared = prepare_spiral(command.job);
    } catch (const Error& e) {
        std::cerr << "kestravel-render: " << e.message() << "\n";
        return 2;
    }
    // A single image may take minutes: a signal stops it between bands, leaving nothing.
    const SpiralResult result = run_spiral(prepared, {}, &interruption.signal);
    for (const std::string& line : result.lines)
        out << line << '\n';
    return result.ok ? 0 : 1;
}

} // namespace kestravel::render
