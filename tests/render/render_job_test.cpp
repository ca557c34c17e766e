// One job from the command line: the line it prints, the file it writes, and how it fails.

#include "expected_line.hpp"
#include "job_input.hpp"
#include "renderer_process.hpp"

#include <filesystem>
#include <gtest/gtest.h>
#include <ostream>
#include <string>
#include <vector>

namespace kestravel::render_test {
namespace {

// Runs the renderer as a separate process in a fresh scratch directory and checks its exit status,
// its printed JSON line and the files left behind. Successful draws are compared byte for byte
// with a picture the core draws in the test process from the same fields. Failed draws are
// compared with fixed lines, and an existing output file has to survive them. Each table row
// supplies arguments and an expected line, and its name becomes the test name through the template
// below, so names must be unique and alphanumeric.
template <typename Case> std::string case_name(const ::testing::TestParamInfo<Case>& param) {
    return param.param.name;
}

TEST(RenderJob, DefaultJobPrintsTheWindowsStartFieldsAndWritesTheCoresBmp) {
    Scratch scratch;
    const RunResult run = scratch.run({"-o", "out.bmp"});

    EXPECT_EQ(run.status, 0);
    // phi and p are results of the draw: a job that stops before deriving them prints 45 and 80,
    // as the nEmpty case shows.
    EXPECT_EQ(run.out, "{\"n\":\"3\",\"a\":\"10000\",\"k\":\"100\",\"phi\":\"73\",\"p\":\"53\"}\n");
    EXPECT_EQ(run.err, "");
    // Only the file itself: no temporary file is left beside it.
    EXPECT_EQ(scratch.work_files(), std::vector<std::string>{"out.bmp"});
    const CoreResult core = run_core(draw_k_based, Fields{});
    const std::vector<std::uint8_t> written = read_bytes(scratch.work() / "out.bmp");
    EXPECT_EQ(written.size(), bmp_file_size);
    // Compared inside EXPECT_TRUE so that a mismatch prints one sentence instead of a listing of
    // bytes.
    EXPECT_TRUE(written == core.bmp) << "the file differs from the core's encoding";
}

// args and fields state the same settings twice, once for the process and once for the core, so a
// change to one needs the same change in the other.
struct DrawCase {
    std::string name;
    std::vector<std::string> args;
    Draw draw;
    Fields fields; // the fields the arguments set, for the core's own draw
    std::string line;
};

// GoogleTest finds this by argument-dependent lookup, so it must stay in the namespace of
// DrawCase; without it a failure would show the parameter as raw bytes.
void PrintTo(const DrawCase& c, std::ostream* os) {
    *os << c.name;
}

class RenderDraw : public ::testing::TestWithParam<DrawCase> {};

TEST_P(RenderDraw, PrintsTheDerivedFieldsAndWritesTheCoresPicture) {
    const DrawCase& c = GetParam();
    Scratch scratch;
    std::vector<std::string> args = c.args;
    args.insert(args.end(), {"--output", "grating.bmp"});
    const RunResult run = scratch.run(args);

    EXPECT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(run.out, c.line + "\n");
    const CoreResult core = run_core(c.draw, c.fields);
    EXPECT_EQ(core.line, c.line); // the arguments reached the fields they name
    EXPECT_TRUE(read_bytes(scratch.work() / "grating.bmp") == core.bmp)
        << "the file differs from the core's encoding";
}

// The type is not part of the printed line, so only the picture comparison can tell whether --type
// took effect.
Fields archimedean(Fields f) {
    f.type = SpiralType::Archimedes;
    return f;
}

// The expected numbers fit k = 1000 / (n tan phi) and p = 100 exp(-2 pi k / 1000), rounded. With n
// = 3, phi = 30 gives k = 577 and p = 3; p = 120 gives k = -29 and phi = -85. At phi = 90 the line
// instead reports n = 0 and leaves k at 100. The $3 case shows that n is read as hexadecimal but
// printed as it was typed.
INSTANTIATE_TEST_SUITE_P(
    Draws, RenderDraw,
    ::testing::Values(DrawCase{"phi30",
                               {"--draw", "phi", "--phi", "30"},
                               draw_phi_based,
                               with({}, &Fields::phi, "30"),
                               R"({"n":"3","a":"10000","k":"577","phi":"30","p":"3"})"},
                      DrawCase{"phiMinus45",
                               {"--draw", "phi", "--phi", "-45"},
                               draw_phi_based,
                               with({}, &Fields::phi, "-45"),
                               R"({"n":"3","a":"10000","k":"-333","phi":"-45","p":"812"})"},
                      DrawCase{"phi90Rings",
                               {"--draw", "phi", "--phi", "90"},
                               draw_phi_based,
                               with({}, &Fields::phi, "90"),
                               R"({"n":"0","a":"10000","k":"100","phi":"90","p":"53"})"},
                      DrawCase{"p120",
                               {"--draw", "p", "--p", "120"},
                               draw_p_based,
                               with({}, &Fields::p, "120"),
                               R"({"n":"3","a":"10000","k":"-29","phi":"-85","p":"120"})"},
                      DrawCase{"p50HexN",
                               {"--draw", "p", "--p", "50", "--n", "$3"},
                               draw_p_based,
                               with(with({}, &Fields::p, "50"), &Fields::n, "$3"),
                               R"({"n":"$3","a":"10000","k":"110","phi":"72","p":"50"})"},
                      DrawCase{"kNegativeArchimedes",
                               {"--type", "archimedes", "--k=-100"},
                               draw_k_based,
                               archimedean(with({}, &Fields::k, "-100")),
                               R"({"n":"3","a":"10000","k":"-100","phi":"-73","p":"187"})"}),
    case_name<DrawCase>);

struct FailureCase {
    std::string name;
    std::vector<std::string> args;
    std::string line; // fields as the draw left them, then the error box's text
};

void PrintTo(const FailureCase& c, std::ostream* os) {
    *os << c.name;
}

class RenderFailure : public ::testing::TestWithParam<FailureCase> {};

TEST_P(RenderFailure, PrintsTheErrorExitsOneAndLeavesTheFileAlone) {
    const FailureCase& c = GetParam();
    Scratch scratch;
    // An earlier picture under the output name shows that a failed draw neither truncates nor
    // replaces it.
    write_text(scratch.work() / "kept.bmp", "the previous picture");
    std::vector<std::string> args = c.args;
    args.insert(args.end(), {"-o", "kept.bmp"});
    const RunResult run = scratch.run(args);

    EXPECT_EQ(run.status, 1);
    EXPECT_EQ(run.out, c.line + "\n");
    // A failed draw reports its error in the JSON on standard output, so standard error stays
    // empty.
    EXPECT_EQ(run.err, "");
    EXPECT_EQ(scratch.work_files(), std::vector<std::string>{"kept.bmp"});
    const std::vector<std::uint8_t> kept = read_bytes(scratch.work() / "kept.bmp");
    EXPECT_EQ(std::string(kept.begin(), kept.end()), "the previous picture");
}

// The fields show how far each draw got. A bad n stops it before anything is derived, leaving phi
// 45 and p 80. A huge negative k still writes phi 0, but p overflows and keeps 80. A negative a
// fails only after phi 73 and p 53 are written.
INSTANTIATE_TEST_SUITE_P(
    Failures, RenderFailure,
    ::testing::Values(
        // Fields written before the failure stay written.
        FailureCase{
            "kZeroLogarithmic",
            {"--k", "0"},
            R"({"n":"3","a":"10000","k":"0","phi":"90","p":"100","error":"0 による浮動小数点数除算."})"},
        FailureCase{
            "aNegative",
            {"--a", "-1000"},
            R"({"n":"3","a":"-1000","k":"100","phi":"73","p":"53","error":"不正な浮動小数点数演算命令."})"},
        FailureCase{
            "kHugeNegative",
            {"--k", "-10000000"},
            R"({"n":"3","a":"10000","k":"-10000000","phi":"0","p":"80","error":"浮動小数点数のオーバーフロー."})"},
        FailureCase{
            "pZero",
            {"--draw", "p", "--p", "0"},
            R"({"n":"3","a":"10000","k":"100","phi":"45","p":"0","error":"0 による浮動小数点数除算."})"},
        FailureCase{
            "nNotANumber",
            {"--n", "3.0"},
            R"({"n":"3.0","a":"10000","k":"100","phi":"45","p":"80","error":"'3.0' は数値ではありません."})"},
        FailureCase{
            "nEmpty",
            {"--n", ""},
            R"({"n":"","a":"10000","k":"100","phi":"45","p":"80","error":"'' は数値ではありません."})"},
        // Japanese text stays UTF-8 in the line, never \u escapes.
        FailureCase{
            "nFullWidthDigit",
            {"--n", "３"},
            R"({"n":"３","a":"10000","k":"100","phi":"45","p":"80","error":"'３' は数値ではありません."})"},
        // A byte that is not UTF-8 cannot go into JSON as it is: it shows as U+FFFD.
        FailureCase{
            "nNotUtf8",
            {"--n", "\xff"},
            R"({"n":"�","a":"10000","k":"100","phi":"45","p":"80","error":"'�' は数値ではありません."})"}),
    case_name<FailureCase>);

TEST(RenderJob, FileErrorsNameTheFullPath) {
    Scratch scratch;
    // The temporary directory may be reached through a symbolic link; resolving it first lets the
    // expected text match the full path in the message.
    const std::string work = std::filesystem::canonical(scratch.work()).string();
    // These equal the fields of a successful default job, because the draw has finished by the
    // time the file cannot be created.
    const std::string fields = R"("n":"3","a":"10000","k":"100","phi":"73","p":"53")";
    struct Case {
        std::string output;
        std::string shown;
    };
    // A relative path, one with a redundant ./ and a doubled slash, and an absolute one must all
    // be reported as the same normalized path.
    for (const Case& c : {Case{"missing/out.bmp", work + "/missing/out.bmp"},
                          Case{"./missing//out.bmp", work + "/missing/out.bmp"},
                          Case{work + "/missing/out.bmp", work + "/missing/out.bmp"}}) {
        const RunResult run = scratch.run({"-o", c.output});
        EXPECT_EQ(run.status, 1) << c.output;
        EXPECT_EQ(run.out,
                  "{" + fields + ",\"error\":\"ファイル " + c.shown + " を作成できません.\"}\n")
            << c.output;
    }
    // The missing directory is not created on the way to the error either.
    EXPECT_TRUE(scratch.work_files().empty());
}

} // namespace
} // namespace kestravel::render_test
