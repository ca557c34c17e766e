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

struct Form {
    const char* name;
    std::vector<std::pair<const char*, const char*>> fields; // set as chosen, not typed
};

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
};

// Runs a shell command in `directory`; its exit status.
int run_in(const fs::path& directory, const std::string& command) {
    const std::string line = "cd '" + directory.string() + "' && " + command + " >output.log 2>&1";
    return std::system(line.c_str());
}

std::string log_of(const fs::path& directory) {
    std::ifstream in(directory / "output.log");
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

class HandOver : public ::testing::TestWithParam<Form> {
  protected:
    DesignerFixture fixture;
    DesignerWindow& window = fixture.window();
    fs::path work;

    // The designer's save of the form, and the form naming `name` (relative) as its output.
    void save(const std::string& name) {
        for (const auto& [key, text] : GetParam().fields)
            fixture.set(key, text);
        EXPECT_TRUE(window.check().ok());
        work = fixture.dir.path().toStdString();
        EXPECT_TRUE(
            window.saveTo(QString::fromStdString(fixture.path(("designer-" + name).c_str()))));
        fixture.set("output", name);
    }

    // The names of the files of `name`: one, or one per frame (a run of one # numbers them).
    std::vector<std::string> files_of(const std::string& name) const {
        const auto hash = name.find('#');
        if (hash == std::string::npos) return {name};
        std::vector<std::string> names;
        for (int f = 0; f < window.check().job.frames; ++f)
            names.push_back(name.substr(0, hash) + std::to_string(f) + name.substr(hash + 1));
        return names;
    }

    // Each file the front end wrote is the designer's, byte for byte.
    void expect_same_files(const std::string& name, const QString& pasted) const {
        for (const std::string& file : files_of(name)) {
            const auto written = read_bytes((work / file).string());
            EXPECT_FALSE(written.empty()) << file;
            EXPECT_EQ(written, read_bytes((work / ("designer-" + file)).string()))
                << file << "\n"
                << pasted.toStdString();
        }
    }

    // The output's name for this form.
    std::string name(const char* front_end) const {
        bool frames = false;
        for (const auto& field : GetParam().fields)
            frames = frames || std::string(field.first) == "frames";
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
    ASSERT_TRUE(line.startsWith("kestravel-render spiral --size ")) << line.toStdString();
    ASSERT_EQ(run_in(work, "PATH='" KESTRAVEL_RENDER_DIR "':$PATH " + line.toStdString()), 0)
        << line.toStdString() << "\n"
        << log_of(work);
    expect_same_files(name("cli"), line);
}

TEST_P(HandOver, TheBatchLineOnTheRenderersInput) {
    save(name("batch"));
    const QString line = copied(window.copyBatchAction);
    std::ofstream(work / "batch.jsonl") << line.toStdString() << "\n";
    ASSERT_EQ(
        run_in(work, "'" KESTRAVEL_RENDER_DIR "/kestravel-render' spiral --batch - <batch.jsonl"),
        0)
        << line.toStdString() << "\n"
        << log_of(work);
    expect_same_files(name("batch"), line);
}

TEST_P(HandOver, ThePythonCall) {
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
    if (!fs::exists(KESTRAVEL_OCTAVE_DIR "/private/kestravel_mex.mex") ||
        std::system("command -v octave >/dev/null") != 0)
        GTEST_SKIP() << "the Octave functions are not built";
    save(name("octave"));
    if (!octave_lacks(window.form()->texts()).empty()) {
        // Octave's frames cannot turn the wedge: the window says so and copies nothing.
        QApplication::clipboard()->setText("before");
        EXPECT_EQ(copied(window.copyOctaveAction), "before");
        EXPECT_EQ(window.statusLabel()->text(),
                  "Octave's kestravel_frames takes no wedge-step: copy this form as a command "
                  "line, a batch line or a Python call.");
        return;
    }
    const QString call = copied(window.copyOctaveAction);
    std::ofstream(work / "call.m") << "addpath('" KESTRAVEL_OCTAVE_DIR "');\n"
                                   << call.toStdString() << "\n";
    ASSERT_EQ(run_in(work, "octave --no-gui --no-window-system --quiet call.m"), 0)
        << call.toStdString() << "\n"
        << log_of(work);
    expect_same_files(name("octave"), call);
}

INSTANTIATE_TEST_SUITE_P(Forms, HandOver, ::testing::ValuesIn(forms),
                         [](const ::testing::TestParamInfo<Form>& form) {
                             return std::string(form.param.name);
                         });

TEST(HandOverText, FramesAndAFlagWithoutAKeyword) {
    FormTexts texts = empty_form();
    texts[static_cast<std::size_t>(parameter_index("frames"))] = "4";
    texts[static_cast<std::size_t>(parameter_index("phase-step"))] = "90";
    texts[static_cast<std::size_t>(parameter_index("output"))] = "d_#.png";
    texts[static_cast<std::size_t>(parameter_index("no-sidecar"))] = "true";
    EXPECT_EQ(python_call(texts), "import kestravel\nkestravel.write(count=4, phase_step=90, "
                                  "path=\"d_#.png\", sidecar=False)");
    EXPECT_EQ(octave_call(texts, SampleFormat::U16),
              "p = {};\nimg = kestravel_frames(4, 90, p{:}, 'class', 'uint16');\n"
              "kestravel_save('d_#.png', img, p{:}, 'count', 4, 'phase_step', 90);");
}

TEST(HandOverText, QuotedForAShellAndWrittenFromTheTable) {
    FormTexts texts = empty_form();
    texts[static_cast<std::size_t>(parameter_index("output"))] = "it's here.png";
    texts[static_cast<std::size_t>(parameter_index("clip"))] = "true";
    texts[static_cast<std::size_t>(parameter_index("aperture"))] = "200,10";
    EXPECT_EQ(command_line(texts),
              "kestravel-render spiral --clip --aperture 200,10 --output 'it'\\''s here.png'");
    EXPECT_EQ(batch_line(texts), R"({"clip":true,"aperture":"200,10","output":"it's here.png"})");
    EXPECT_EQ(python_call(texts),
              "import kestravel\nkestravel.write(clip=True, aperture=(200, 10), "
              "path=\"it's here.png\")");
}

} // namespace
} // namespace kestravel::designer::testing
