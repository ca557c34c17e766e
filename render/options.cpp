/*
 * Turns the command line into the options of a run, or into an exit status when there is nothing
 * to run. CLI11 writes the parsed values straight into the Options being built, except the draw
 * command and spiral type, which are held as text and converted once parsing has succeeded. Help,
 * version and usage errors all leave the parser as exceptions and end in a status of 0 or 2.
 */
#include "render/options.hpp"

#include "render/version.hpp"

#include <CLI/CLI.hpp>
#include <iostream>

namespace kestravel::render {
namespace {

constexpr const char* description =
    "kestravel-render: draws spiral gratings without a window. It runs the window's draw "
    "commands on the same field texts, shows the fields as the draw leaves them, and writes the "
    "same BMP files as Save.";

// The raw string ends at the first closing parenthesis followed by a double quote, so the help
// text can't contain that pair. Of the two parentheses at its end, the first still belongs to the
// text.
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
  lines are skipped; any other line that is not such an object gives {"error":"line N: ..."}
  and the batch goes on. A progress bar shows on standard error when it is a terminal.

Examples:
  kestravel-render --draw phi --phi 30 -o spiral.bmp
  printf '%s\n' '{"p":"50","output":"p50.bmp"}' '{"p":"120","output":"p120.bmp"}' \
    | kestravel-render --draw p --batch -

Exit status:
  0  every job succeeded
  1  a draw, a file or a batch line failed
  2  usage error (unknown option, bad --draw or --type value, missing batch file))";

// The option keeps a reference to the text, which must therefore outlive the parse.
// capture_default_str reads the value it holds now, so the help shows the field's initial text as
// the default.
void add_field(CLI::App& app, const char* name, std::string& text, const char* help) {
    app.add_option(name, text, help)->capture_default_str()->type_name("TEXT");
}

} // namespace

std::variant<Options, int> parse_options(int argc, const char* const* argv) {
    CLI::App app(description, "kestravel-render");
    app.footer(footer);
    app.set_version_flag("--version", "kestravel-render " + std::string(version));

    Options options;
    Fields& fields = options.job.fields;
    // These start values are the defaults shown in the help, and they must be among the names
    // accepted below.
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
    // Without the option the output stays empty, which means no file; an empty name is refused, so
    // it can't be mistaken for that.
    app.add_option("-o,--output", options.job.output, "write the picture to FILE as BMP")
        ->type_name("FILE")
        ->check(CLI::Validator(
            [](const std::string& path) {
                // For a CLI11 validator an empty return means the value is accepted, and other
                // text is the error message.
                return path.empty() ? std::string("the file name is empty") : std::string();
            },
            "", "non-empty"));
    app.add_option("--batch", options.batch, "run the jobs of a JSON Lines file, - for stdin")
        ->type_name("FILE");

    try {
        app.parse(argc, argv);
    } catch (const CLI::ParseError& e) {
        // exit prints the help, version or error and returns 0 for the first two. CLI11 has its
        // own number for each kind of error; they all become 2 here.
        const int status = app.exit(e, std::cout, std::cerr);
        return status == 0 ? 0 : 2;
    }
    // The checks above admit only known names.
    options.job.draw = *draw_kind_named(draw);
    // Both conversions are dereferenced untested, so a name added to an IsMember list must also be
    // known to its conversion function.
    fields.type = *spiral_type_named(type);
    return options;
}

} // namespace kestravel::render
