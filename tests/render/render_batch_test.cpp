// Batches: one output line per job in input order, bad lines reported by number, defaults from the
// command line, files relative to the current directory, the progress bar only at a terminal.

#include "expected_line.hpp"
#include "job_input.hpp"
#include "renderer_process.hpp"

#include <gtest/gtest.h>
#include <sstream>
#include <string>
#include <vector>

namespace kestravel::render_test {
namespace {

// Builds the inputs of a reference draw in the order n, k, phi, p. A member not named here, such
// as a, keeps the value of a default Fields, which is why the lines expected below show a as
// 10000.
Fields fields(std::string n, std::string k, std::string phi, std::string p,
              SpiralType type = SpiralType::Logarithmic) {
    Fields f;
    f.n = std::move(n);
    f.k = std::move(k);
    f.phi = std::move(phi);
    f.p = std::move(p);
    f.type = type;
    return f;
}

TEST(RenderBatch, MixedGoodAndBadLinesKeepTheInputOrder) {
    Scratch scratch;
    write_text(scratch.work() / "jobs.jsonl",
               lines({R"({"output":"first.bmp"})", R"({"n": "3",)", "", R"(["k","50"])",
                      R"({"draw":"phi","n":3,"phi":30,"output":"phi30.bmp"})",
                      R"({"draw":"p","p":"0","output":"never.bmp"})", R"({"n":true})",
                      R"({"draw":"spiral"})",
                      R"({"type":"archimedes","draw":"phi","phi":"30","output":"arch.bmp"})",
                      R"({"phy":"30"})", R"({"n":2.5})", R"({"output":""})"}));
    const RunResult run = scratch.run({"--batch", "jobs.jsonl"});

    const CoreResult first = run_core(draw_k_based, Fields{});
    // The values a job leaves out are spelled out here: n 3, k 100, phi 45, p 80. This job sends n
    // and phi as JSON integers, yet its answer must show them as the strings "3" and "30".
    const CoreResult phi30 = run_core(draw_phi_based, fields("3", "100", "30", "80"));
    const CoreResult p0 = run_core(draw_p_based, fields("3", "100", "45", "0"));
    const CoreResult arch =
        run_core(draw_phi_based, fields("3", "100", "30", "80", SpiralType::Archimedes));
    // Column 11 of the second line is the closing brace, met where another key was due after the
    // comma.
    EXPECT_EQ(run.out, lines({first.line, R"({"error":"line 2: not valid JSON at column 11."})",
                              R"({"error":"line 4: not a JSON object."})", phi30.line, p0.line,
                              R"({"error":"line 7: \"n\" must be a string or an integer."})",
                              R"({"error":"line 8: \"draw\" must be one of k, phi, p."})",
                              arch.line, R"({"error":"line 10: \"phy\" is not a known key."})",
                              R"({"error":"line 11: \"n\" must be a string or an integer."})",
                              R"({"error":"line 12: \"output\" must be a file name or null."})"}));
    // The output was only compared with what run_core gives, so these literals pin the reference
    // itself; a change common to both would otherwise pass.
    EXPECT_EQ(phi30.line, R"({"n":"3","a":"10000","k":"577","phi":"30","p":"3"})");
    EXPECT_EQ(
        p0.line,
        R"({"n":"3","a":"10000","k":"100","phi":"45","p":"0","error":"0 による浮動小数点数除算."})");
    EXPECT_EQ(run.status, 1);
    EXPECT_EQ(run.err, ""); // standard error is no terminal: no progress bar

    // The job with p 0 named never.bmp, and its absence shows that a failed draw leaves no file
    // behind.
    EXPECT_EQ(scratch.work_files(),
              (std::vector<std::string>{"arch.bmp", "first.bmp", "jobs.jsonl", "phi30.bmp"}));
    // Comparing inside EXPECT_TRUE keeps a mismatch from printing whole pictures as bytes.
    EXPECT_TRUE(read_bytes(scratch.work() / "first.bmp") == first.bmp);
    EXPECT_TRUE(read_bytes(scratch.work() / "phi30.bmp") == phi30.bmp);
    EXPECT_TRUE(read_bytes(scratch.work() / "arch.bmp") == arch.bmp);
}

// Each job starts from the command line's draw p, n 4 and archimedes, and its own keys win over
// them. The second job's "bernoulli" must draw as SpiralType::Logarithmic, the default type of
// fields(). A job with no output, or a null one, answers its line without writing a file.
TEST(RenderBatch, CommandLineGivesTheDefaultsAndStandardInputTheJobs) {
    Scratch scratch;
    const RunResult run = scratch.run(
        {"--draw", "p", "--n", "4", "--type", "archimedes", "--batch", "-"},
        lines({R"({"p":"50","output":"p50.bmp"})", R"({"p":120,"n":"3","type":"bernoulli"})",
               R"({"draw":"k","k":"-100","output":null})"}));

    EXPECT_EQ(run.status, 0) << run.err;
    const CoreResult p50 =
        run_core(draw_p_based, fields("4", "100", "45", "50", SpiralType::Archimedes));
    EXPECT_EQ(run.out,
              lines({p50.line, run_core(draw_p_based, fields("3", "100", "45", "120")).line,
                     run_core(draw_k_based, fields("4", "-100", "45", "80", SpiralType::Archimedes))
                         .line}));
    EXPECT_EQ(p50.line, R"({"n":"4","a":"10000","k":"110","phi":"66","p":"50"})");
    // A relative "output" is taken from the current directory.
    EXPECT_EQ(scratch.work_files(), std::vector<std::string>{"p50.bmp"});
    EXPECT_TRUE(read_bytes(scratch.work() / "p50.bmp") == p50.bmp);
}

TEST(RenderBatch, OutputFollowsInputOrderWhenLaterJobsFinishFirst) {
    // Full draws alternate with jobs that fail at once, so later lines are ready long before
    // earlier ones; each job is told apart by its own k.
    Scratch scratch;
    std::vector<std::string> input;
    std::vector<std::string> expected;
    for (int i = 1; i <= 24; ++i) {
        const std::string k = std::to_string(i * 37);
        // Odd i draw in full and even i fail through a = 0. So i = 2 sends {"a":"0","k":"74"} and
        // i = 3 sends {"k":111}; k goes as a string in one and as an integer in the other.
        const bool quick_failure = i % 2 == 0;
        input.push_back(quick_failure ? R"({"a":"0","k":")" + k + "\"}" : R"({"k":)" + k + "}");
        Fields f = fields("3", k, "45", "80");
        if (quick_failure) f.a = "0";
        expected.push_back(run_core(draw_k_based, f).line);
    }
    const RunResult run = scratch.run({"--batch", "-"}, lines(input));

    EXPECT_EQ(run.status, 1);
    EXPECT_EQ(run.out, lines(expected));
}

TEST(RenderBatch, EachLineIsAnsweredBeforeTheInputEnds) {
    // A script may feed jobs one at a time and wait for each answer.
    Scratch scratch;
    // The first answer is read before the second line is sent, so a renderer that kept its output
    // back until the input ended would fail at the first read.
    LiveRenderer renderer({"--batch", "-"}, scratch.work());
    renderer.send(R"({"k":"50"})"
                  "\n");
    EXPECT_EQ(renderer.read_line(20000),
              run_core(draw_k_based, fields("3", "50", "45", "80")).line);
    renderer.send("not json\n");
    // The n could still begin null; the o in column 2 is the first character that cannot fit.
    EXPECT_EQ(renderer.read_line(20000), R"({"error":"line 2: not valid JSON at column 2."})");
    EXPECT_EQ(renderer.finish(), 1);
    EXPECT_EQ(renderer.read_line(1000), std::nullopt);
}

TEST(RenderBatch, ProgressBarOnlyWhenStandardErrorIsATerminal) {
    Scratch scratch;
    // An empty object is a complete job made of the defaults alone.
    write_text(scratch.work() / "jobs.jsonl", lines({"{}", R"({"k":"50"})", R"({"k":"0"})"}));
    const RunResult run = scratch.run_at_terminal({"--batch", "jobs.jsonl"});

    EXPECT_EQ(run.status, 1);
    EXPECT_EQ(run.out, lines({run_core(draw_k_based, Fields{}).line,
                              run_core(draw_k_based, fields("3", "50", "45", "80")).line,
                              run_core(draw_k_based, fields("3", "0", "45", "80")).line}));
    // A full bar is thirty # signs. The check for 0/3 starts at the closing bracket, so it pins
    // the count but not how empty cells are drawn.
    EXPECT_NE(run.err.find("[" + std::string(30, '#') + "] 3/3 jobs"), std::string::npos)
        << run.err;
    EXPECT_NE(run.err.find("] 0/3 jobs"), std::string::npos) << run.err;
    // The bar is erased at the end, leaving the terminal's line clean.
    EXPECT_TRUE(run.err.ends_with("\r\033[K")) << run.err;
}

} // namespace
} // namespace kestravel::render_test
