// Usage errors end with status 2 and a short message, before any job runs; --help and --version.

#include "renderer_process.hpp"

#include <gtest/gtest.h>
#include <ostream>
#include <string>
#include <vector>

namespace kestravel::render_test {
namespace {

// GoogleTest appends this to the test's name. It must be unique in the suite and hold letters,
// digits or underscores, hence the names written as one word.
template <typename Case> std::string case_name(const ::testing::TestParamInfo<Case>& param) {
    return param.param.name;
}

struct UsageCase {
    std::string name;
    std::vector<std::string> args;
    std::string said; // part of the message on standard error
};

// GoogleTest finds this function by the argument's namespace, so it must stay beside UsageCase.
// Without it a failure would print the object as raw bytes.
void PrintTo(const UsageCase& c, std::ostream* os) {
    *os << c.name;
}

class RenderUsage : public ::testing::TestWithParam<UsageCase> {};

TEST_P(RenderUsage, ExitsTwoWithAShortMessageAndDrawsNothing) {
    const UsageCase& c = GetParam();
    Scratch scratch;
    // The arguments go to the program as they stand, without the spiral helper that the record
    // tests use.
    const RunResult run = scratch.run(c.args);

    EXPECT_EQ(run.status, 2);
    EXPECT_EQ(run.out, "");
    // A partial match lets a case give just the word that matters, or the whole line with its line
    // break where the exact wording counts.
    EXPECT_NE(run.err.find(c.said), std::string::npos) << run.err;
    // Two line breaks at most: a usage error must not print the whole help text.
    EXPECT_LE(std::count(run.err.begin(), run.err.end(), '\n'), 2) << run.err;
    EXPECT_TRUE(scratch.work_files().empty());
}

INSTANTIATE_TEST_SUITE_P(
    Errors, RenderUsage,
    ::testing::Values(
        UsageCase{"unknownOption", {"--colour", "red", "-o", "x.bmp"}, "--colour"},
        UsageCase{"positional", {"x.bmp"}, "x.bmp"},
        UsageCase{"badDraw",
                  {"--draw", "q", "-o", "x.bmp"},
                  "kestravel-render: --draw must be one of k, phi, p, not 'q'\n"},
        UsageCase{"drawNamesAreLowerCase",
                  {"--draw", "K", "-o", "x.bmp"},
                  "kestravel-render: --draw must be one of k, phi, p, not 'K'\n"},
        UsageCase{"unknownOptionWords",
                  {"--colour", "red", "-o", "x.bmp"},
                  "kestravel-render: --colour is not an option (--help lists them)\n"},
        UsageCase{"givenTwice",
                  {"-o", "x.bmp", "-o", "y.bmp"},
                  "kestravel-render: --output is given more than once\n"},
        UsageCase{"noValueWords", {"-o", "x.bmp", "--n"}, "kestravel-render: --n needs a value\n"},
        UsageCase{"badType",
                  {"--type", "spiral", "-o", "x.bmp"},
                  "kestravel-render: --type must be one of bernoulli, archimedes, not 'spiral'\n"},
        UsageCase{"missingValue", {"-o", "x.bmp", "--n"}, "--n"},
        UsageCase{"emptyOutput", {"-o", ""}, "--output"},
        UsageCase{"missingBatch", {"--batch", "missing.jsonl"}, "missing.jsonl"},
        UsageCase{"batchIsADirectory", {"--batch", "."}, "directory"}),
    case_name<UsageCase>);

TEST(RenderUsage, VersionIsTheProjects) {
    Scratch scratch;
    // KESTRAVEL_VERSION must be a string literal, because the check below joins it to its
    // neighbours at compile time.
    const RunResult run = scratch.run({"--version"});
    EXPECT_EQ(run.status, 0);
    EXPECT_EQ(run.out, "kestravel-render " KESTRAVEL_VERSION "\n");
}

TEST(RenderUsage, HelpDocumentsBatchesOutputAndExitStatus) {
    Scratch scratch;
    const RunResult run = scratch.run({"--help"});
    EXPECT_EQ(run.status, 0);
    EXPECT_EQ(run.err, "");
    // Samples from each part of the help, the options, an example command, an error line and the
    // exit statuses, so a lost section is noticed while other wording may change. The non-ASCII
    // text is compared byte by byte.
    for (const char* text : {"--draw", "--type", "--batch", "-o,--output", "\"output\"",
                             "kestravel-render --draw phi --phi 30 -o spiral.bmp",
                             "\"error\":\"0 による浮動小数点数除算.\"", "Exit status",
                             "2  usage error", "kestravel-render spiral --help lists its options"})
        EXPECT_NE(run.out.find(text), std::string::npos) << text;
    EXPECT_TRUE(scratch.work_files().empty());
}

TEST(RenderUsage, AFailedWriteOfAnyOutputIsStatusOne) {
    Scratch scratch;
    for (const std::vector<std::string>& args :
         {std::vector<std::string>{"--help"}, {"--version"}, {"--k", "50"}}) {
        // On Linux every write to /dev/full fails as if the disk were full. Buffered output may
        // meet that failure only when it is flushed, so the program has to check its stream at the
        // end before it reports success.
        const RunResult run = scratch.run_writing(args, "/dev/full");
        EXPECT_EQ(run.status, 1) << args.front();
        EXPECT_EQ(run.err, "kestravel-render: cannot write to standard output\n") << args.front();
    }
}

} // namespace
} // namespace kestravel::render_test
