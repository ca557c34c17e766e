// Copy as: each text pasted into its front end (a shell running kestravel-render, a batch on its
// standard input, Python, Octave) writes the same bytes as the designer's save of the same form.

#include "app/designer/hand_over.hpp"
#include "designer_fixture.hpp"

#include <QAction>
#include <QApplication>
#include <QClipboard>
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
    std::vector<std::uint8_t> saved(const std::string& name) {
        for (const auto& [key, text] : GetParam().fields)
            fixture.set(key, text);
        EXPECT_TRUE(window.check().ok());
        work = fixture.dir.path().toStdString();
        const std::string file = fixture.path(("designer-" + name).c_str());
        EXPECT_TRUE(window.saveTo(QString::fromStdString(file)));
        fixture.set("output", name);
        return read_bytes(file);
    }

    QString copied(QAction* action) {
        action->trigger();
        return QApplication::clipboard()->text();
    }
};

TEST_P(HandOver, TheCommandLineInAShell) {
    const auto bytes = saved("cli.png");
    const QString line = copied(window.copyCommandAction);
    ASSERT_TRUE(line.startsWith("kestravel-render spiral --size ")) << line.toStdString();
    ASSERT_EQ(run_in(work, "PATH='" KESTRAVEL_RENDER_DIR "':$PATH " + line.toStdString()), 0)
        << line.toStdString() << "\n"
        << log_of(work);
    EXPECT_EQ(read_bytes((work / "cli.png").string()), bytes) << line.toStdString();
}

TEST_P(HandOver, TheBatchLineOnTheRenderersInput) {
    const auto bytes = saved("batch.png");
    const QString line = copied(window.copyBatchAction);
    std::ofstream(work / "batch.jsonl") << line.toStdString() << "\n";
    ASSERT_EQ(
        run_in(work, "'" KESTRAVEL_RENDER_DIR "/kestravel-render' spiral --batch - <batch.jsonl"),
        0)
        << line.toStdString() << "\n"
        << log_of(work);
    EXPECT_EQ(read_bytes((work / "batch.png").string()), bytes) << line.toStdString();
}

TEST_P(HandOver, ThePythonCall) {
    if (!fs::exists(KESTRAVEL_PYTHON_DIR "/kestravel/__init__.py"))
        GTEST_SKIP() << "the Python package is not built";
    const auto bytes = saved("python.png");
    const QString call = copied(window.copyPythonAction);
    std::ofstream(work / "call.py") << call.toStdString() << "\n";
    ASSERT_EQ(run_in(work, "PYTHONPATH='" KESTRAVEL_PYTHON_DIR "' /usr/bin/python3 call.py"), 0)
        << call.toStdString() << "\n"
        << log_of(work);
    EXPECT_EQ(read_bytes((work / "python.png").string()), bytes) << call.toStdString();
}

TEST_P(HandOver, TheOctaveCall) {
    if (!fs::exists(KESTRAVEL_OCTAVE_DIR "/private/kestravel_mex.mex") ||
        std::system("command -v octave >/dev/null") != 0)
        GTEST_SKIP() << "the Octave functions are not built";
    const auto bytes = saved("octave.png");
    const QString call = copied(window.copyOctaveAction);
    std::ofstream(work / "call.m") << "addpath('" KESTRAVEL_OCTAVE_DIR "');\n"
                                   << call.toStdString() << "\n";
    ASSERT_EQ(run_in(work, "octave --no-gui --no-window-system --quiet call.m"), 0)
        << call.toStdString() << "\n"
        << log_of(work);
    EXPECT_EQ(read_bytes((work / "octave.png").string()), bytes) << call.toStdString();
}

INSTANTIATE_TEST_SUITE_P(Forms, HandOver, ::testing::ValuesIn(forms),
                         [](const ::testing::TestParamInfo<Form>& form) {
                             return std::string(form.param.name);
                         });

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
