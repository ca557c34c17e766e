/*
 * Parses the spiral options into a SpiralCommand, then runs it as one job, a replay or a batch.
 * Parsing checks the values given and how --batch, --replay and --force combine, and hands back
 * either the command or an exit status. A single job or a replay gets its StimulusWriter before
 * anything is drawn, so a bad parameter ends with status 2; in a batch, a line with an output file
 * gets a writer of its own and run_batch runs the jobs. Both paths draw through run_spiral, whose
 * JSON lines go to the output stream, while usage errors go to standard error.
 */
#include "render/spiral_command.hpp"

#include "grating/error.hpp"
#include "grating/output/sidecar.hpp"
#include "grating/spiral/parameters.hpp"
#include "grating/spiral/replay.hpp"
#include "render/progress_bar.hpp"
#include "render/usage_words.hpp"

#include <CLI/CLI.hpp>
#include <iostream>
#include <map>
#include <optional>
#include <utility>
#include <vector>

namespace kestravel::render {
namespace {

constexpr const char* description =
    "kestravel-render spiral: draws a spiral stimulus (logarithmic or Archimedean) of any size, "
    "phase, contrast and aperture, anti-aliased, as PNG, BMP, PGM or NPY, with a record of every "
    "parameter beside it.";

// The text --help prints after the options. It states exit statuses and the rules of --batch,
// --replay and --force that the functions below carry out, so a change to either side needs the
// other changed too.
constexpr const char* footer =
    R"(Tightness (logarithmic type): at most one of --k, --phi, --p; none of them is --k 0.1.
The Archimedean type takes --a alone. EDGE of --aperture and --inner: 3 pixels by default.
--sf F@E instead sets the tightness from the local frequency F at eccentricity E.

Units: lengths take px (the default) or deg, frequencies cpp (the default) or cpd, written once at
the end of a value (--size 10x8deg, --aperture 8,0.5deg, --sf 4cpd@5deg); deg and cpd need --ppd
or --display. Angles (--phase, --phi, --wedge) are degrees and take no unit.

Formats, from the extension of FILE:
  .png  8 or 16-bit grey    .pgm  8 or 16-bit grey
  .bmp  24-bit, 8 bits only .npy  float32, shape (H, W); with --frames (N, H, W)

Frames: --frames N --phase-step D draws N images, frame f with phase + f*D degrees; a run of #
in the name becomes the frame number, zero-padded (drift_###.png); a .npy file holds the stack.

Time: --fps F with --duration S (a whole number of frames) or --frames N shows frame f at t = f/F;
--drift HZ advances the phase 360*HZ/F degrees a frame (the rings move inward), --rotate DEG_PER_S
turns the pattern counter-clockwise, --counterphase HZ[,square] and --ramp S shape the contrast.
The record holds every frame's index, time, phase, rotation and contrast.

Output: one JSON line per image on standard output:
  {"k":0.1,"phi":73.30075576600638,"p":53.34880910911032,
   "alias_radius":3.4981608174475856,"min":0,"max":255,"sha256":"...","output":"s.png"}
(k, phi, p null where they do not apply; alias_radius null when the fade is off; min and max of
the values written; sha256 of the values row by row: 1 byte each at 8 bits, 2 little-endian at
16, 4 little-endian float32 bytes for .npy). A failed file gives "error" with the message and
its reason; a picture that is only background (aperture 0, inner radius at or beyond the
aperture, radial bars with no arms, or any parameters whose windows leave no pixel a weight
above 1/2^17) gives "warning", on each frame that is. Files that cannot fit in the free space of
their file system are refused before drawing. At a terminal a bar shows the rows drawn.
Beside each output (or frame set) the record FILE.json, unless --no-sidecar. Its "params" are
the batch keys and values of the job: a valid batch line.

Batch (--batch FILE, "-" for standard input): JSON Lines; keys are the option names without the
dashes ("size", "center", "k", "fade-centre", "output", ...), values JSON numbers, strings as on
the command line, booleans for flags, or null for "not given". The command-line options give
every line's defaults (a line's k, phi or p replaces the others). Bad lines give
{"error":"line N: ..."}. Lines with the same "set" share one centre fade, from the largest alias
radius among them (one size and ppd per set; a batch file, not standard input).

Replay (--replay FILE.json): draws the files of a record again where the record says (its name
without .json), or to -o FILE with a new record; each frame's values must hash to the recorded
sha256, or nothing is written and the job fails naming the file. A first line names every file
the replay writes: {"replay":"FILE.json","files":[...]}. A replay never writes over its record,
and replaces an existing file only when the record made it (its name is the record's and its
bytes are what the record draws), unless --force. A record is read up to 156 MiB.

Exit status: 0 success; 1 a file or batch line failed, or output could not be written;
2 usage error (bad value, contradicting options, values outside [0, 1] without --clip, the
alias radius cannot be met), nothing written; 130, 143 stopped by SIGINT, SIGTERM (a second one
ends the jobs under way at once). No signal leaves a temporary file behind.
)";

} // namespace

std::variant<SpiralCommand, int> parse_spiral_command(int argc, const char* const* argv) {
    CLI::App app(description, "kestravel-render spiral");
    app.footer(footer);
    app.get_formatter()->column_width(26);

    // One option per parameter of the core's table, in its order; flags take no value, or
    // =true/false.
    std::map<std::string, std::string> texts;
    // Pairs each parameter's key with its parser option, so that after parsing the code can ask
    // which ones were given. The texts themselves are in the map above, whose elements stay in
    // place as it grows; the options hold references to them until app.parse has run.
    std::vector<std::pair<std::string_view, CLI::Option*>> given;
    for (const Parameter& parameter : stimulus_parameters()) {
        const std::string key(parameter.key);
        const std::string names = key == "output" ? "-o,--output" : "--" + key;
        CLI::Option* option = parameter.kind == ValueKind::Flag
                                  ? app.add_flag(names, texts[key], help_line(parameter))
                                  : app.add_option(names, texts[key], help_line(parameter))
                                        ->type_name(std::string(parameter.value_name));
        given.emplace_back(parameter.key, option);
    }
    std::string batch;
    CLI::Option* batch_option =
        app.add_option("--batch", batch, "run the jobs of a JSON Lines file, - for stdin")
            ->type_name("FILE");
    bool force = false;
    CLI::Option* force_option = app.add_flag(
        "--force", force, "with --replay: replace existing files the record did not make");
    std::string replay;
    CLI::Option* replay_option =
        app.add_option("--replay", replay,
                       "draw the files of a record FILE.json again, checking their sha256")
            ->type_name("FILE");

    // CallForHelp is itself a kind of ParseError, so it has to be caught first; otherwise --help
    // would be reported as a usage error with status 2. For help, app.exit prints the help text to
    // standard output and returns 0.
    try {
        app.parse(argc, argv);
    } catch (const CLI::CallForHelp& e) {
        return app.exit(e, std::cout, std::cerr);
    } catch (const CLI::ParseError& e) {
        std::cerr << "kestravel-render: " << usage_words(e, app) << "\n";
        return 2;
    }

    SpiralCommand command;
    try {
        // An option that was not given is left alone, so the job keeps its default there. The
        // values are applied in the order of the parameter table, not in the order typed, so with
        // two bad values the one earlier in the table is reported.
        for (const auto& [key, option] : given)
            if (option->count() > 0) set_parameter(command.stimulus, key, texts[std::string(key)]);
    } catch (const Refused& e) {
        std::cerr << "kestravel-render: " << command_line_words(e.refusal()) << "\n";
        return 2;
    }
    // The count, not the text, decides whether the option was given, so command.batch stays empty
    // without --batch and the run takes the single-job path.
    if (batch_option->count() > 0) command.batch = batch;
    if (replay_option->count() > 0) {
        if (command.batch) {
            std::cerr << "kestravel-render: --replay cannot be used with --batch\n";
            return 2;
        }
        // Anything else given here would be lost, because the run takes the job from the record
        // and looks only at output and sidecar in command.stimulus. So --replay r.json --size 256
        // is refused, naming --size.
        for (const auto& [key, option] : given)
            if (option->count() > 0 && key != "output" && key != "no-sidecar") {
                std::cerr << "kestravel-render: --replay takes its parameters from the record; "
                             "only -o and --no-sidecar may be given, not --"
                          << key << "\n";
                return 2;
            }
        command.replay = replay;
        command.force = force;
    } else if (force_option->count() > 0) {
        // This branch is reached whenever there is no --replay, so --force is refused with --batch
        // as well as alone.
        std::cerr << "kestravel-render: --force needs --replay\n";
        return 2;
    }
    return command;
}

namespace {

// The line a replay starts with: every file it writes, before anything is drawn.
std::string replay_files_line(const std::string& record, const StimulusWriter& writer) {
    // The map, mask and record have an empty name when the writer makes none, and are then left
    // out. A record a.json that writes a.png and the mask m.png gives
    // {"replay":"a.json","files":["a.png","m.png"]}.
    std::vector<std::string> files = writer.files();
    if (!writer.sf_map_file().empty()) files.push_back(writer.sf_map_file());
    if (!writer.mask_file().empty()) files.push_back(writer.mask_file());
    if (!writer.record_file().empty()) files.push_back(writer.record_file());
    std::string line = "{\"replay\":" + json_string(record) + ",\"files\":[";
    for (std::size_t i = 0; i < files.size(); ++i)
        line += (i == 0 ? "" : ",") + json_string(files[i]);
    return line + "]}\n";
}

// A single job's writer, or its usage error on standard error.
std::optional<StimulusWriter> prepared(const StimulusJob& stimulus) {
    // Building the writer is what checks the job. Refused has its own handler so that the message
    // names the option as typed on the command line; other errors carry a finished message. Either
    // way the message is printed here and the caller only has to return 2.
    try {
        return StimulusWriter(stimulus);
    } catch (const Refused& e) {
        std::cerr << "kestravel-render: " << command_line_words(e.refusal()) << "\n";
    } catch (const Error& e) {
        std::cerr << "kestravel-render: " << e.message() << "\n";
    }
    return std::nullopt;
}

} // namespace

int run_spiral_command(const SpiralCommand& command, std::ostream& out,
                       const Interruption& interruption) {
    if (command.batch) {
        // The parser below refers to this copy and to the sets by reference. Both live until
        // run_batch has returned, so the parser must not be kept beyond this block.
        const StimulusJob defaults = command.stimulus;
        // The sets have to be known before any line is parsed: lines of one set share a fade taken
        // from the largest alias radius among them, which no line can tell by itself.
        const BatchSets sets = gather_batch_sets(*command.batch, defaults);
        const LineParser parse =
            [&defaults, &sets](std::string_view text,
                               std::size_t number) -> std::variant<BatchJob, std::string> {
            auto parsed = parse_spiral_line(text, number, defaults, &sets);
            // The reason already begins with "line N: ", so it is passed on as it is.
            if (auto* reason = std::get_if<std::string>(&parsed)) return std::move(*reason);
            if (auto* no_file = std::get_if<NoFileLine>(&parsed)) {
                BatchJob job;
                // There is nothing to draw or write: the line was made while parsing, the hook for
                // the moment before writing is ignored, and the job counts as a success with no
                // outputs.
                job.run = [line = std::move(no_file->line)](const std::function<void()>&) {
                    return Outcome{line, true};
                };
                return job;
            }
            auto writer = std::get<0>(std::move(parsed));
            BatchJob job;
            job.outputs = writer->files();
            if (!writer->sf_map_file().empty()) job.outputs.push_back(writer->sf_map_file());
            if (!writer->mask_file().empty()) job.outputs.push_back(writer->mask_file());
            // The job captures the shared pointer by value, so copies of it share one writer,
            // which lives as long as the last of them.
            job.run = [writer](const std::function<void()>& before_write) {
                WriteControl control;
                control.before_write = before_write;
                // The true makes warnings name parameters by their batch keys instead of by
                // options.
                const SpiralResult result = run_spiral(*writer, control, true);
                std::string lines;
                // One job may give several lines, one for each frame. They are joined by line
                // breaks with none at the end: three frames give two breaks.
                for (const std::string& line : result.lines)
                    lines += (lines.empty() ? "" : "\n") + line;
                return Outcome{lines, result.ok};
            };
            return job;
        };
        return run_batch(*command.batch, parse, out, interruption);
    }

    WriteControl control;
    StimulusJob stimulus = command.stimulus;
    if (command.replay) {
        try {
            const std::optional<std::string> output =
                command.stimulus.output ? command.stimulus.output : std::nullopt;
            Replay replay = replay_from_file(*command.replay, output);
            // --no-sidecar counts here only together with -o; without -o the setting that came
            // with the replay stands.
            if (output && !command.stimulus.sidecar) replay.stimulus.sidecar = false;
            stimulus = replay.stimulus;
            // This replaces the whole control, so anything set on it earlier would be lost. That
            // is why stop and progress are filled in after this block.
            control = replay.control;
            // Without --force, a file that the record did not make is kept and the job fails.
            control.keep_other_files = !command.force;
        } catch (const Refused& e) {
            // The parameters come from a record, which uses the batch keys, so the refusal is
            // worded with those keys and not with options. The record's name goes in front.
            std::cerr << "kestravel-render: " << *command.replay << ": " << batch_words(e.refusal())
                      << "\n";
            return 2;
        } catch (const Error& e) {
            std::cerr << "kestravel-render: " << e.message() << "\n";
            return 2;
        }
    }
    const std::optional<StimulusWriter> writer = prepared(stimulus);
    if (!writer) return 2;
    // This comes after the writer has passed its checks, so a usage error leaves the output empty,
    // and it is flushed so that a reader has the file names before a long draw begins.
    if (command.replay) out << replay_files_line(*command.replay, *writer) << std::flush;
    // A single image may take minutes: a signal stops it between rows, leaving nothing; at a
    // terminal a bar shows the rows drawn.
    control.stop = &interruption.signal;
    // The rows as drawn: a size in degrees is in pixels only in the model.
    ProgressBar progress(stderr_is_terminal(),
                         static_cast<std::size_t>(writer->stimulus().frames) *
                             static_cast<std::size_t>(writer->model().params.height),
                         "rows");
    // The second argument is not needed, since the bar has its own total over all frames: 10
    // frames of 480 rows make 4800. The callback refers to the bar, which outlives the run_spiral
    // call below.
    control.progress = [&progress](std::int64_t done, std::int64_t) {
        progress.show(static_cast<std::size_t>(done));
    };
    // Only a replay can be helped by --force, so only a replay passes the hint.
    const SpiralResult result =
        run_spiral(*writer, control, false, command.replay ? " (--force replaces it)" : "");
    // The bar has to go before the lines are printed, since both streams may lead to the same
    // terminal.
    progress.finish();
    for (const std::string& line : result.lines)
        out << line << '\n';
    return result.ok ? 0 : 1;
}

} // namespace kestravel::render
