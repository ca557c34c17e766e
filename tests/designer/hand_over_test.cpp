// Copy as: each text pasted into its front end (a shell running kestravel-render, a batch on its
// standard input, Python, Octave) writes the same bytes as the designer's save of the same form.

#include "app/designer/hand_over.hpp"
#include "designer_fixture.hpp"

#include <QAction>
#include <QApplication>
#include <QClipboard>
#include <QLabel>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>

namespace kestravel::designer::testing {
namespace {

namespace fs = std::filesystem;

// One case of the suite. The name becomes part of the test's name, so it must be unique and hold
// only letters, digits and underscores. The side files default to none, so a form that writes only
// its picture leaves them out.
struct Form {
    const char* name;
    std::vector<std::pair<const char*, std::string>> fields; // set as chosen, not typed
    // Fields naming files the job writes beside the picture (sf-map, mask): each front end
    // writes them under its own prefix, compared byte for byte with the designer's.
    std::vector<const char*> side_files = {};
};

// Kept above the forms: the lut form copies this string while the file's globals are initialised,
// which happens from top to bottom.
const std::string display_lut = std::string(KESTRAVEL_DESIGNER_FIXTURES) + "/display_256.lut";

const Form forms[] = {
    {"plain",
     {{"size", "40x30"},
      {"phi", "20"},
      {"aperture", "12,3"},
      {"contrast", "0.8"},
      {"fade-centre", "off"}}},
    {"units",
     {{"size", "2x1.5deg"},
      {"ppd", "20"},
      {"aperture", "0.7,0.1deg"},
      {"sf", "2cpd@0.4deg"},
      {"wedge", "45,90,10"},
      {"profile", "square"},
      {"duty", "0.3"}}},
    {"sixteen",
     {{"size", "24"},
      {"n", "-2"},
      {"bits", "16"},
      {"gauss", "6"},
      {"phase", "33.3"},
      {"center", "10.5,9"}}},
    {"frames",
     {{"size", "20x16"},
      {"frames", "3"},
      {"phase-step", "45"},
      {"wedge", "0,200"},
      {"wedge-step", "30"}}},
    {"phases", {{"size", "18"}, {"frames", "3"}, {"phase-step", "60"}, {"n", "2"}}},
    // The file's own keys: a measured display, dithered, with the maps beside the picture.
    {"lut",
     {{"size", "30x20"},
      {"lut", display_lut},
      {"dither", "noise,3"},
      {"contrast", "0.6"},
      {"aperture", "9,2"},
      {"sf-map", "map.npy"},
      {"mask", "mask.npy"}},
     {"sf-map", "mask"}},
    {"gamma", {{"size", "24"}, {"gamma", "2.2,0.5,90"}, {"dither", "ordered"}, {"bits", "16"}}},
    // A sequence on a clock: drift, rotation, counterphase and ramp.
    {"clock",
     {{"size", "20"},
      {"fps", "30"},
      {"duration", "0.2"},
      {"drift", "2"},
      {"rotate", "45"},
      {"counterphase", "5,square"},
      {"ramp", "0.05"}}},
    {"norecord", {{"size", "16"}, {"phi", "10"}, {"no-sidecar", "true"}}},
};

// Runs a shell command in `directory`; its exit status.
int run_in(const fs::path& directory, const std::string& command) {
    // The directory is in single quotes so that a space in it does not split the cd. The
    // redirection belongs to the command after &&, so output.log lands in the directory itself,
    // and a later run there overwrites it.
    const std::string line = "cd '" + directory.string() + "' && " + command + " >output.log 2>&1";
    // On POSIX this is the wait status as the system packs it, where an exit code of 1 usually
    // reads 256, so callers compare it with 0 and nothing else.
    return std::system(line.c_str());
}

// Gives an empty string when there is no log to open, for instance when the cd failed.
std::string log_of(const fs::path& directory) {
    std::ifstream in(directory / "output.log");
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// Each test calls save first, since it sets the work directory and the prefix the other helpers
// read. Then the text is copied, run inside that directory, and its files compared with the
// designer's.
class HandOver : public ::testing::TestWithParam<Form> {
  protected:
    DesignerFixture fixture;
    // Declared after the fixture because members are initialised in order and this reference comes
    // out of it.
    DesignerWindow& window = fixture.window();
    fs::path work;

    // The designer's save of the form, and the form naming `name` (relative) as its output and
    // its side files prefixed by the front end's name.
    void save(const std::string& name) {
        for (const auto& [key, text] : GetParam().fields)
            fixture.set(key, text);
        work = fixture.dir.path().toStdString();
        // For the designer's own save the side files take a "designer-" name, as the picture does,
        // so the front end's run cannot overwrite what it is compared with.
        for (const char* key : GetParam().side_files)
            fixture.set(key, fixture.path(("designer-" + side_file(key)).c_str()));
        EXPECT_TRUE(window.check().ok());
        EXPECT_TRUE(
            window.saveTo(QString::fromStdString(fixture.path(("designer-" + name).c_str()))));
        // Set only once the designer has saved, so the copied text carries the bare name; it
        // resolves against the directory run_in changes to.
        fixture.set("output", name);
        // Cuts at the first dot or underscore: "cli.png" and "cli_#.png" both give "cli", and the
        // map becomes "cli-map.npy".
        prefix = name.substr(0, name.find_first_of("._"));
        for (const char* key : GetParam().side_files)
            fixture.set(key, prefix + "-" + side_file(key));
    }

    // Reads the case's own text, not the window's, because save rewrites the window's field with
    // prefixed names.
    std::string side_file(const char* key) const {
        for (const auto& [field, text] : GetParam().fields)
            if (std::string(field) == key) return text;
        return "";
    }
    std::string prefix;

    // The names of the files of `name`: one, or one per frame (a run of one # numbers them).
    std::vector<std::string> files_of(const std::string& name) const {
        const auto hash = name.find('#');
        if (hash == std::string::npos) return {name};
        std::vector<std::string> names;
        // The count comes from the checked job, so a form that gives a duration and no frame count
        // works too. Numbers start at 0 without padding: "cli_#.png" with 3 frames gives
        // cli_0.png, cli_1.png and cli_2.png.
        for (int f = 0; f < window.check().job.frames; ++f)
            names.push_back(name.substr(0, hash) + std::to_string(f) + name.substr(hash + 1));
        return names;
    }

    // Each file the front end wrote is the designer's, byte for byte.
    void expect_same_files(const std::string& name, const QString& pasted) const {
        std::vector<std::pair<std::string, std::string>> pairs; // written, the designer's
        for (const std::string& file : files_of(name))
            pairs.emplace_back(file, "designer-" + file);
        for (const char* key : GetParam().side_files)
            pairs.emplace_back(prefix + "-" + side_file(key), "designer-" + side_file(key));
        for (const auto& [file, designers] : pairs) {
            const auto written = read_bytes((work / file).string());
            // Without this, two empty reads would compare equal and pass.
            EXPECT_FALSE(written.empty()) << file;
            EXPECT_EQ(written, read_bytes((work / designers).string())) << file << "\n"
                                                                        << pasted.toStdString();
        }
        // The record, where the form asks for one.
        const bool record = !window.form()
                                 ->texts()[static_cast<std::size_t>(parameter_index("no-sidecar"))]
                                 .starts_with("t");
        // Checked both ways: a form with no-sidecar must leave no record. The name keeps its #, so
        // a sequence has one record, such as "cli_#.png.json".
        EXPECT_EQ(fs::exists(work / (name + ".json")), record) << pasted.toStdString();
    }

    // The output's name for this form.
    std::string name(const char* front_end) const {
        // A form with several frames needs a # in its output for the frame number; either of these
        // two keys marks one.
        bool frames = false;
        for (const auto& field : GetParam().fields)
            frames = frames || std::string(field.first) == "frames" ||
                     std::string(field.first) == "duration";
        return std::string(front_end) + (frames ? "_#.png" : ".png");
    }

    QString copied(QAction* action) {
        action->trigger();
        return QApplication::clipboard()->text();
    }
};

TEST_P(HandOver, TheCommandLineInAShell) {
    save(name("cli"));
    const QString line = copied(window.copyCommandAction);
    // Holds because every form sets a size; a new form without one would fail here.
    ASSERT_TRUE(line.startsWith("kestravel-render spiral --size ")) << line.toStdString();
    // The pasted line names the program without a path, so the build's directory goes first in
    // PATH for this one command.
    ASSERT_EQ(run_in(work, "PATH='" KESTRAVEL_RENDER_DIR "':$PATH " + line.toStdString()), 0)
        << line.toStdString() << "\n"
        << log_of(work);
    expect_same_files(name("cli"), line);
}

TEST_P(HandOver, TheBatchLineOnTheRenderersInput) {
    save(name("batch"));
    const QString line = copied(window.copyBatchAction);
    // The temporary stream closes at the end of this statement, so the file is complete before the
    // renderer reads it. Going through a file also keeps the JSON's quotes away from the shell.
    std::ofstream(work / "batch.jsonl") << line.toStdString() << "\n";
    ASSERT_EQ(
        run_in(work, "'" KESTRAVEL_RENDER_DIR "/kestravel-render' spiral --batch - <batch.jsonl"),
        0)
        << line.toStdString() << "\n"
        << log_of(work);
    expect_same_files(name("batch"), line);
}

TEST_P(HandOver, ThePythonCall) {
    // Skips before anything is saved, so a build without the package does not count as a failure.
    if (!fs::exists(KESTRAVEL_PYTHON_DIR "/kestravel/__init__.py"))
        GTEST_SKIP() << "the Python package is not built";
    save(name("python"));
    const QString call = copied(window.copyPythonAction);
    std::ofstream(work / "call.py") << call.toStdString() << "\n";
    ASSERT_EQ(run_in(work, "PYTHONPATH='" KESTRAVEL_PYTHON_DIR "' /usr/bin/python3 call.py"), 0)
        << call.toStdString() << "\n"
        << log_of(work);
    expect_same_files(name("python"), call);
}

TEST_P(HandOver, TheOctaveCall) {
    // Needs both the built MEX file and an octave on the PATH; the shell is asked only if the file
    // exists.
    if (!fs::exists(KESTRAVEL_OCTAVE_DIR "/private/kestravel_mex.mex") ||
        std::system("command -v octave >/dev/null") != 0)
        GTEST_SKIP() << "the Octave functions are not built";
    save(name("octave"));
    const QString call = copied(window.copyOctaveAction);
    // The path is added ahead of the call, in the same script, so that Octave can find the
    // functions.
    std::ofstream(work / "call.m") << "addpath('" KESTRAVEL_OCTAVE_DIR "');\n"
                                   << call.toStdString() << "\n";
    ASSERT_EQ(run_in(work, "octave --no-gui --no-window-system --quiet call.m"), 0)
        << call.toStdString() << "\n"
        << log_of(work);
    expect_same_files(name("octave"), call);
}

INSTANTIATE_TEST_SUITE_P(Forms, HandOver, ::testing::ValuesIn(forms),
                         [](const ::testing::TestParamInfo<Form>& form) {
                             // Shows the form in the test's name, as in
                             // Forms/HandOver.ThePythonCall/lut.
                             return std::string(form.param.name);
                         });

// These tests call the text functions directly, with no window and no front end run.
TEST(HandOverText, FramesAndAFlagWithoutAKeyword) {
    FormTexts texts = empty_form();
    texts[static_cast<std::size_t>(parameter_index("frames"))] = "4";
    texts[static_cast<std::size_t>(parameter_index("phase-step"))] = "90";
    texts[static_cast<std::size_t>(parameter_index("output"))] = "d_#.png";
    texts[static_cast<std::size_t>(parameter_index("no-sidecar"))] = "true";
    EXPECT_EQ(python_call(texts), "import kestravel\nkestravel.write(count=4, phase_step=90, "
                                  "path=\"d_#.png\", sidecar=False)");
    // Python turns the flag into sidecar=False, but the Octave text has no such argument, so it
    // deletes the record after writing. The output moves to the front as a positional argument.
    EXPECT_EQ(octave_call(texts), "kestravel_write('d_#.png', 'count', 4, 'phase_step', 90);\n"
                                  "delete('d_#.png.json');");
}

TEST(HandOverText, QuotedForAShellAndWrittenFromTheTable) {
    FormTexts texts = empty_form();
    // Set first yet expected last: the texts follow the parameter table's order, not the order of
    // assignment.
    texts[static_cast<std::size_t>(parameter_index("output"))] = "it's here.png";
    texts[static_cast<std::size_t>(parameter_index("clip"))] = "true";
    texts[static_cast<std::size_t>(parameter_index("aperture"))] = "200,10";
    // Inside single quotes a shell cannot escape a quote, so the text closes them, adds \' and
    // opens them again. The aperture has nothing a shell would treat specially and stays bare.
    EXPECT_EQ(command_line(texts),
              "kestravel-render spiral --clip --aperture 200,10 --output 'it'\\''s here.png'");
    // The flag becomes a JSON boolean while the aperture stays a string; the Python call below
    // writes the same value as a tuple.
    EXPECT_EQ(batch_line(texts), R"({"clip":true,"aperture":"200,10","output":"it's here.png"})");
    EXPECT_EQ(python_call(texts),
              "import kestravel\nkestravel.write(clip=True, aperture=(200, 10), "
              "path=\"it's here.png\")");
}

} // namespace
} // namespace kestravel::designer::testing
