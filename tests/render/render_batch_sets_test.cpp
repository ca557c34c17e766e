// Batch sets: lines with the same "set" share one centre fade, from the largest alias radius of
// the set, on every line and record; a set of mixed sizes or ppd is refused, and standard input,
// read once, takes no sets.

#include "grating/spiral/model.hpp"
#include "renderer_process.hpp"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>
#include <sstream>
#include <string>
#include <vector>

namespace kestravel::render_test {
namespace {

using nlohmann::json;

// Expects one JSON value on each line. Other text makes the parser throw, which fails the test.
std::vector<json> lines_of(const std::string& out) {
    std::vector<json> lines;
    std::istringstream in(out);
    for (std::string line; std::getline(in, line);)
        lines.push_back(json::parse(line));
    return lines;
}

// Works out the radius a line would get by itself, with the size and phi that the first test
// passes on the command line, so the two must be changed together.
double own_alias_radius(int n) {
    SpiralParams p;
    p.width = p.height = 40;
    p.n = n;
    p.phi = 45;
    return *resolve(p).alias_radius;
}

TEST(RenderBatchSets, TheLinesOfASetShareTheLargestAliasRadius) {
    Scratch scratch;
    // The fourth line has the same n as the second but no set, so it shows that the sharing stays
    // within the set.
    write_text(scratch.work() / "set.jsonl", R"({"n":1,"set":"phi45","output":"n1.png"}
{"n":6,"set":"phi45","output":"n6.png"}
{"n":14,"set":"phi45","output":"n14.png"}
{"n":6,"output":"alone.png"}
)");
    const RunResult run =
        scratch.run({"spiral", "--size", "40", "--phi", "45", "--batch", "set.jsonl"});
    ASSERT_EQ(run.status, 0) << run.err;
    const std::vector<json> lines = lines_of(run.out);
    ASSERT_EQ(lines.size(), 4u);
    const double shared = own_alias_radius(14);
    // Makes sure the shared radius really differs from the one for n = 6. If they were equal, the
    // checks below could not tell sharing from separate radii.
    EXPECT_GT(shared, own_alias_radius(6));
    for (const char* name : {"n1.png", "n6.png", "n14.png"}) {
        const json record = json::parse(read_text(scratch.work() / (std::string(name) + ".json")));
        // The doubles are compared exactly, so the number in the record must read back without
        // loss.
        EXPECT_EQ(record["model"]["alias_radius"].get<double>(), shared) << name;
        EXPECT_EQ(record["params"]["fade-radius"].get<double>(), shared) << name;
        EXPECT_EQ(record["params"]["set"], "phi45") << name;
    }
    for (std::size_t i = 0; i < 3; ++i)
        EXPECT_EQ(lines[i]["alias_radius"].get<double>(), shared) << i;
    EXPECT_EQ(lines[3]["alias_radius"].get<double>(), own_alias_radius(6));

    // A record of the set replays alone to the same picture.
    const std::vector<std::uint8_t> drawn = read_bytes(scratch.work() / "n6.png");
    // The replay is given one record and no batch file, so the shared radius has to come from what
    // that record stores. The picture's bytes were read beforehand for the comparison.
    const RunResult again = scratch.run({"spiral", "--replay", "n6.png.json", "-o", "r.png"});
    ASSERT_EQ(again.status, 0) << again.err;
    EXPECT_EQ(read_bytes(scratch.work() / "r.png"), drawn);
}

TEST(RenderBatchSets, ASetOfMixedSizesOrPpdIsRefusedOnEachOfItsLines) {
    Scratch scratch;
    write_text(scratch.work() / "mixed.jsonl", R"({"set":"a","output":"a1.png"}
{"set":"a","size":32,"output":"a2.png"}
{"set":"b","ppd":30,"output":"b1.png"}
{"set":"b","ppd":40,"output":"b2.png"}
{"output":"fine.png"}
)");
    const RunResult run = scratch.run({"spiral", "--size", "40", "--batch", "mixed.jsonl"});
    EXPECT_EQ(run.status, 1);
    const std::string sizes = "the set 'a' mixes sizes: 40x40 on line 1, 32x32 on line 2.";
    const std::string ppd = "the set 'b' mixes ppd: 30 on line 3, 40 on line 4.";
    const std::vector<json> lines = lines_of(run.out);
    ASSERT_EQ(lines.size(), 5u);
    // Both lines of a set carry the same description of the conflict, each behind its own line
    // number.
    EXPECT_EQ(lines[0]["error"], "line 1: " + sizes);
    EXPECT_EQ(lines[1]["error"], "line 2: " + sizes);
    EXPECT_EQ(lines[2]["error"], "line 3: " + ppd);
    EXPECT_EQ(lines[3]["error"], "line 4: " + ppd);
    // A refused set does not stop the batch: the unrelated line is still drawn, although the exit
    // status is 1.
    EXPECT_EQ(lines[4]["output"], "fine.png");
    // The listing shows that the refused lines left neither a picture nor a record.
    EXPECT_EQ(scratch.work_files(),
              (std::vector<std::string>{"fine.png", "fine.png.json", "mixed.jsonl"}));
}

TEST(RenderBatchSets, StandardInputTakesNoSets) {
    Scratch scratch;
    const RunResult run = scratch.run({"spiral", "--size", "40", "--batch", "-"},
                                      "{\"set\":\"a\",\"output\":\"a.png\"}\n");
    EXPECT_EQ(run.status, 1);
    EXPECT_EQ(lines_of(run.out).at(0)["error"],
              "line 1: \"set\" needs a batch file, read ahead for the set's other lines: "
              "standard input and pipes are read once.");
    // The line is refused before any output appears in the working directory.
    EXPECT_TRUE(scratch.work_files().empty());
}

} // namespace
} // namespace kestravel::render_test
