// Records replayed: `kestravel-render spiral --replay FILE.json` draws the recorded files again
// byte for byte, refuses values that do not hash to the record, reads 0.1.0's records, and a
// record's params are a batch line of the same job.

#include "grating/output/sha256.hpp"
#include "grating/spiral/parameters.hpp"
#include "renderer_process.hpp"

#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <map>
#include <nlohmann/json.hpp>
#include <string>
#include <sys/resource.h>
#include <vector>

namespace kestravel::render_test {
namespace {

namespace fs = std::filesystem;
using Bytes = std::vector<std::uint8_t>;

// Every file of the directory but the records, by name.
std::map<std::string, Bytes> pictures(const fs::path& dir) {
    // A map keyed by name makes two listings comparable whatever order the directory gives them
    // in. Masks and frequency maps count as pictures here, because only the .json extension is
    // left out.
    std::map<std::string, Bytes> out;
    for (const auto& entry : fs::directory_iterator(dir))
        if (entry.path().extension() != ".json")
            out[entry.path().filename().string()] = read_bytes(entry.path());
    return out;
}

// The names come from a finished listing, so the directory is not being read while its files go.
// The records stay, since a replay needs them.
void remove_pictures(const fs::path& dir) {
    for (const auto& [name, bytes] : pictures(dir))
        fs::remove(dir / name);
}

// One job to draw and replay. `name` becomes part of the test's name, so it holds letters and
// digits only. `record` is the -o value with .json added, with the # signs of a frame pattern kept
// as they are.
struct Job {
    const char* name;
    std::vector<std::string> args;
    const char* record;
};

class RenderReplay : public ::testing::TestWithParam<Job> {};

// The job is drawn, its files, its output and its record are kept in memory, the pictures are
// deleted, and the record alone is used to draw them again. The pictures have to go first, or
// files left from the first run would pass for redrawn ones.
TEST_P(RenderReplay, RedrawsTheSameFilesAndLinesAndLeavesTheRecord) {
    const Job& job = GetParam();
    Scratch scratch;
    const RunResult first = scratch.run(spiral(job.args));
    ASSERT_EQ(first.status, 0) << first.err;
    const auto written = pictures(scratch.work());
    const std::string record = read_text(scratch.work() / job.record);
    remove_pictures(scratch.work());

    const RunResult again = scratch.run(spiral({"--replay", job.record}));
    ASSERT_EQ(again.status, 0) << again.err;
    EXPECT_EQ(again.err, "");
    // A first line names the files; then the lines of the first run.
    const auto named = again.out.find('\n') + 1;
    EXPECT_TRUE(again.out.starts_with("{\"replay\":")) << again.out;
    // Only the line naming the files is cut off. If there were no newline, npos + 1 would wrap to
    // 0 and the whole output would be compared.
    EXPECT_EQ(again.out.substr(named), first.out);
    // The maps hold names and bytes, so a missing or extra file fails as surely as a changed one.
    EXPECT_EQ(pictures(scratch.work()), written);
    EXPECT_EQ(read_text(scratch.work() / job.record), record);
}

// The jobs spread over the output formats, single images, numbered frames and stacks, and over
// values that could be lost on the way through a record: a negative zero phase, fractional
// centres, sizes in degrees, and files written beside the picture, such as a map and a mask.
INSTANTIATE_TEST_SUITE_P(
    Jobs, RenderReplay,
    ::testing::Values(
        Job{"Png16Frames",
            {"--size", "40x30", "--n", "-4", "--phi", "60", "--aperture", "15,4", "--bits", "16",
             "--frames", "3", "--phase-step", "45", "-o", "d_##.png"},
            "d_##.png.json"},
        Job{"NpyStack",
            {"--type", "archimedes", "--size", "24", "--a", "3", "--inner", "4,2", "--frames", "2",
             "--phase-step", "90", "--supersample", "2", "-o", "s.npy"},
            "s.npy.json"},
        Job{"BmpClipped",
            {"--size", "33x17", "--center", "3.25,-2", "--contrast", "1.5", "--clip",
             "--background", "0.25", "--fade-centre", "off", "-o", "c.bmp"},
            "c.bmp.json"},
        Job{"PgmRadialBars",
            {"--size", "20", "--phi", "0", "--n", "7", "--phase", "-0", "-o", "r.pgm"},
            "r.pgm.json"},
        Job{"Png16SquareDuty",
            {"--size", "36x28", "--profile", "square", "--duty", "0.3", "--aperture", "13,3",
             "--bits", "16", "-o", "q.png"},
            "q.png.json"},
        Job{"NpySawtoothAtThePoint",
            {"--size", "24", "--profile", "sawtooth", "--antialias", "none", "--frames", "2",
             "--phase-step", "30", "--supersample", "3", "-o", "w.npy"},
            "w.npy.json"},
        Job{"DegreesSfWedgeStepAndMap",
            {"--display",    "52,1920,57", "--size",      "1.2x1deg", "--aperture",
             "0.5,0.05deg",  "--sf",       "3cpd@0.3deg", "--wedge",  "90,90,10",
             "--wedge-step", "30",         "--frames",    "3",        "--sf-map",
             "w_map.npy",    "--mask",     "w_mask.npy",  "-o",       "w_#.png"},
            "w_#.png.json"},
        Job{"ArchimedesSfGaussNpy",
            {"--type", "archimedes", "--ppd", "25", "--size", "32", "--sf", "0.08@10", "--gauss",
             "0.5deg", "--max-frequency", "10cpd", "--center", "0.7,0.6deg", "-o", "g.npy"},
            "g.npy.json"},
        Job{"ClockDriftRotateCounterphaseRamp",
            {"--size", "25", "--wedge", "0,120,10", "--fps", "30", "--duration", "0.2", "--drift",
             "2", "--rotate", "45", "--counterphase", "5,square", "--ramp", "0.05", "-o",
             "t_#.png"},
            "t_#.png.json"}),
    [](const auto& job) { return std::string(job.param.name); });

TEST(RenderReplay, ToAnotherFileWritesANewRecordWithThatOutput) {
    Scratch scratch;
    ASSERT_EQ(scratch.run(spiral({"--size", "16", "--k", "0.2", "-o", "a.png"})).status, 0);
    fs::create_directory(scratch.work() / "copy");
    // The replay does not create the directory for this test; it is made above. The new record
    // goes beside the new picture, and the old one is read again below.
    const RunResult run = scratch.run(spiral({"--replay", "a.png.json", "-o", "copy/b.png"}));
    ASSERT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(read_bytes(scratch.work() / "copy/b.png"), read_bytes(scratch.work() / "a.png"));
    auto original = nlohmann::json::parse(read_text(scratch.work() / "a.png.json"));
    auto copy = nlohmann::json::parse(read_text(scratch.work() / "copy/b.png.json"));
    EXPECT_EQ(copy["params"]["output"], "copy/b.png");
    // The output's name is in two places, the parameters and the single frame's entry. With both
    // changed in the original, the two records must be equal as a whole, which covers the hash and
    // every other field without listing them.
    original["params"]["output"] = "copy/b.png";
    original["frames"][0]["file"] = "copy/b.png";
    EXPECT_EQ(copy, original);
}

TEST(RenderReplay, AHashThatDoesNotMatchNamesTheFileAndWritesNothing) {
    Scratch scratch;
    ASSERT_EQ(
        scratch
            .run(spiral({"--size", "12", "--frames", "3", "--phase-step", "30", "-o", "f_#.pgm"}))
            .status,
        0);
    auto record = nlohmann::json::parse(read_text(scratch.work() / "f_#.pgm.json"));
    // The middle frame of three gets the wrong hash, so there is a matching frame before it and
    // another after it. The value keeps the 64 hex digits of a SHA-256, so it differs from the
    // real one in content and not in form.
    record["frames"][1]["sha256"] = std::string(64, '0');
    write_text(scratch.work() / "f_#.pgm.json", record.dump());
    remove_pictures(scratch.work());

    const RunResult run = scratch.run(spiral({"--replay", "f_#.pgm.json"}));
    EXPECT_EQ(run.status, 1);
    // The first line of a replay names its files, so the error is read from what follows the first
    // newline. It names the frame that failed, f_1.pgm, not the pattern.
    const auto line = nlohmann::json::parse(run.out.substr(run.out.find('\n') + 1));
    EXPECT_EQ(line["output"], "f_1.pgm");
    EXPECT_TRUE(line["error"].get<std::string>().starts_with(
        "the values drawn do not match the record's sha256 0000"))
        << run.out;
    // Frame 0 matched its hash and still must not be left behind: a replay delivers all of its
    // frames or none.
    EXPECT_EQ(scratch.work_files(), std::vector<std::string>{"f_#.pgm.json"});
}

// A record before schema 3 was drawn with the machine's own elementary functions: a value that sat
// at a rounding tie may now come out otherwise, and the refusal says so. A schema 3 record's
// mismatch (the test above) is only the mismatch.
TEST(RenderReplay, AnOlderRecordThatDoesNotMatchSaysWhy) {
    Scratch scratch;
    ASSERT_EQ(scratch.run(spiral({"--size", "12", "-o", "a.pgm"})).status, 0);
    auto record = nlohmann::json::parse(read_text(scratch.work() / "a.pgm.json"));
    // This pins the schema number that new records carry. When it changes, the wording expected
    // for older records has to be looked at too.
    EXPECT_EQ(record["schema"], 3);
    // The two edits do different work: the lower schema selects the longer explanation, and the
    // changed hash brings about the mismatch that it explains.
    record["schema"] = 2;
    record["frames"][0]["sha256"] = std::string(64, '0');
    write_text(scratch.work() / "a.pgm.json", record.dump());
    remove_pictures(scratch.work());

    const RunResult run = scratch.run(spiral({"--replay", "a.pgm.json"}));
    EXPECT_EQ(run.status, 1);
    const auto line = nlohmann::json::parse(run.out.substr(run.out.find('\n') + 1));
    const std::string error = line["error"].get<std::string>();
    // The message also gives the hash of what was drawn, so that the two can be compared without
    // another run.
    EXPECT_NE(error.find("(drawn: "), std::string::npos) << error;
    EXPECT_NE(error.find("the record (schema 2) was drawn before every elementary function was "
                         "correctly rounded"),
              std::string::npos)
        << error;
}

TEST(RenderReplay, RecordsOfVersion010DrawTheirFilesAgain) {
    Scratch scratch;
    // KESTRAVEL_TEST_RECORDS is a macro that must expand to the path of the stored records; the
    // build has to define it.
    const fs::path records = fs::path(KESTRAVEL_TEST_RECORDS) / "v0.1.0";
    std::map<std::string, std::string> expected; // file -> sha256 of its bytes, as 0.1.0 wrote it
    std::ifstream list(records / "files.sha256");
    // Each line is a hash, white space and a name, so names may not contain spaces. A list that
    // cannot be opened gives no entries at all, and the count below catches that before the last
    // loop could pass without checking anything.
    for (std::string hash, name; list >> hash >> name;)
        expected[name] = hash;
    ASSERT_EQ(expected.size(), 4U);
    // Each record is copied into the scratch directory and replayed there, so the stored ones are
    // only read.
    for (const char* record : {"drift_##.png.json", "stack.npy.json"}) {
        fs::copy_file(records / record, scratch.work() / record);
        const RunResult run = scratch.run(spiral({"--replay", record}));
        EXPECT_EQ(run.status, 0) << record << ": " << run.out << run.err;
    }
    // These hashes are of the whole files, headers and compression included. That is stricter than
    // the replay's own check, which is on the values drawn.
    for (const auto& [name, hash] : expected) {
        // A new hasher for each file, because update() adds to what it has already been given.
        kestravel::Sha256 sha;
        sha.update(read_bytes(scratch.work() / name));
        EXPECT_EQ(kestravel::Sha256::hex(sha.finish()), hash) << name;
    }
}

TEST(RenderReplay, ARecordsParamsAreABatchLineOfTheSameJob) {
    Scratch scratch;
    ASSERT_EQ(scratch
                  .run(spiral({"--size", "30x20", "--p", "80", "--aperture", "9", "--bits", "16",
                               "--mean", "0.4", "--contrast", "0.5", "-o", "one.png"}))
                  .status,
              0);
    const auto record = nlohmann::json::parse(read_text(scratch.work() / "one.png.json"));
    // The parameters go back in as they stand, with only the output changed so that the first
    // picture survives for the comparison. Bit depth, mean and contrast are set on the first
    // command line alone, so they can reach the second run only through the record.
    auto line = record["params"];
    line["output"] = "two.png";
    const RunResult run = scratch.run(spiral({"--batch", "-"}), line.dump() + "\n");
    ASSERT_EQ(run.status, 0) << run.out << run.err;
    EXPECT_EQ(read_bytes(scratch.work() / "two.png"), read_bytes(scratch.work() / "one.png"));
}

TEST(RenderReplay, RefusesWhatIsNotARecordAndOptionsBesideIt) {
    Scratch scratch;
    // This is well-formed JSON, so the refusal is about its content and not about parsing.
    write_text(scratch.work() / "x.json", "{\"program\":\"other\"}");
    struct Case {
        std::vector<std::string> args;
        std::string err;
    };
    // In the second and third cases the file is still not a record, yet the message is about the
    // options: a wrong combination is reported before the file's content is. The last case shows
    // that --force means nothing without --replay.
    const Case cases[] = {
        {{"--replay", "x.json"},
         "kestravel-render: x.json: not a Kestravel record: no \"program\": \"Kestravel\"\n"},
        {{"--replay", "x.json", "--n", "4"},
         "kestravel-render: --replay takes its parameters from the record; only -o and "
         "--no-sidecar may be given, not --n\n"},
        {{"--replay", "x.json", "--batch", "-"},
         "kestravel-render: --replay cannot be used with --batch\n"},
        {{"--size", "8", "--force", "-o", "f.png"}, "kestravel-render: --force needs --replay\n"},
    };
    for (const Case& c : cases) {
        const RunResult run = scratch.run(spiral(c.args));
        EXPECT_EQ(run.status, 2);
        EXPECT_EQ(run.err, c.err);
    }
    // The runs share one directory, so this also shows that f.png was not drawn.
    EXPECT_EQ(scratch.work_files(), std::vector<std::string>{"x.json"});
}

} // namespace
} // namespace kestravel::render_test

namespace kestravel::render_test {
namespace {

// The help text is checked against the parameter table itself, so a parameter added to the table
// is covered without touching this test.
TEST(RenderSpiralHelp, ListsEveryParameterOfTheTableWithItsHelpLine) {
    Scratch scratch;
    const RunResult run = scratch.run(spiral({"--help"}));
    ASSERT_EQ(run.status, 0);
    for (const Parameter& p : stimulus_parameters()) {
        // The space at the end keeps a short key from matching a longer option: "--n " is not
        // found in "--no-sidecar".
        const std::string option = "--" + std::string(p.key) + " ";
        const auto at = run.out.find(option);
        // substr throws when given npos, so a missing option has to stop the test here.
        ASSERT_NE(at, std::string::npos) << option;
        const auto line_end = run.out.find('\n', at);
        // The search is limited to the option's own line, so a help text printed beside another
        // option does not count. On a last line without a newline, substr simply stops at the end
        // of the text.
        EXPECT_NE(run.out.substr(at, line_end - at).find(help_line(p)), std::string::npos)
            << option << ": " << run.out.substr(at, line_end - at);
    }
}

} // namespace
} // namespace kestravel::render_test

namespace kestravel::render_test {
namespace {

// The phase is reduced by whole turns before it becomes radians: 1e300 draws its remainder,
// not a flat image.
TEST(RenderSpiralPhase, PhasesBeyondATurnDrawTheirRemainder) {
    Scratch scratch;
    // Draws one phase and returns the parsed output line, whose hash and value range the checks
    // below compare. Each call overwrites p.pgm. The status check is an EXPECT because an ASSERT
    // returns without a value, which a lambda returning JSON cannot do.
    const auto sha = [&](const std::string& phase) {
        const RunResult run = scratch.run(spiral({"--size", "24x16", "--phase=" + phase, "--bits",
                                                  "16", "--no-sidecar", "-o", "p.pgm"}));
        EXPECT_EQ(run.status, 0) << run.err;
        return nlohmann::json::parse(run.out);
    };
    char remainder[32];
    // fmod is exact, and 17 significant digits are enough for a double to be read back unchanged,
    // so the renderer receives precisely the remainder computed here.
    std::snprintf(remainder, sizeof remainder, "%.17g", std::fmod(1e300, 360.0));
    const auto huge = sha("1e300");
    EXPECT_EQ(huge["sha256"], sha(remainder)["sha256"]);
    // Equal hashes would also come from two flat images, so the picture must be shown to vary.
    EXPECT_LT(huge["min"], huge["max"]);
    // The remainder keeps the sign of the phase: -370 is one whole turn beyond -10.
    EXPECT_EQ(sha("-370")["sha256"], sha("-10")["sha256"]);
    // 277,777 turns are 99,999,720 degrees, so 1e8 leaves 280. That is a whole number, and the six
    // decimals of to_string lose nothing.
    EXPECT_EQ(sha("1e8")["sha256"], sha(std::to_string(std::fmod(1e8, 360.0)))["sha256"]);
}

} // namespace
} // namespace kestravel::render_test

namespace kestravel::render_test {
namespace {

// Two files of one job that are one file would overwrite each other: refused before anything is
// written; a record goes beside the file a link leads to.
TEST(RenderSpiralFiles, ARecordThatIsItsPictureIsRefusedAndNothingIsWritten) {
    // A job whose files collide through links that are made before the run, and the error its
    // output line must carry.
    struct Case {
        const char* name;
        std::vector<std::pair<std::string, std::string>> links; // link -> target
        std::vector<std::string> args;
        std::string error;
    };
    // In the first case the record's name leads to the picture. The second turns the record off,
    // so that the two frames are the only files that can collide.
    const Case cases[] = {
        {"record links to the picture",
         {{"img.png.json", "img.png"}},
         {"-o", "img.png"},
         "img.png and img.png.json are the same file"},
        {"a frame links to another",
         {{"f_1.png", "f_0.png"}},
         {"--frames", "2", "--phase-step", "9", "--no-sidecar", "-o", "f_#.png"},
         "f_0.png and f_1.png are the same file"},
    };
    for (const Case& c : cases) {
        Scratch scratch;
        // The targets do not exist yet, so the collision has to be found from where the names lead
        // and not by comparing two existing files.
        for (const auto& [link, target] : c.links)
            fs::create_symlink(target, scratch.work() / link);
        const auto before = scratch.work_files();
        std::vector<std::string> args = {"--size", "8"};
        args.insert(args.end(), c.args.begin(), c.args.end());
        const RunResult run = scratch.run(spiral(args));
        // The command line itself is valid here, so this is a failed job: status 1 with the error
        // in a JSON line on standard output, unlike the status 2 of a refused option.
        EXPECT_EQ(run.status, 1) << c.name;
        EXPECT_EQ(nlohmann::json::parse(run.out)["error"], c.error) << c.name;
        // `before` holds the links, so the directory must contain them and nothing else, not even
        // a temporary file.
        EXPECT_EQ(scratch.work_files(), before) << c.name;
    }
}

TEST(RenderSpiralFiles, TheRecordGoesBesideTheFileALinkLeadsTo) {
    Scratch scratch;
    fs::create_directory(scratch.work() / "real");
    // A relative target is resolved from the link's own directory. It does not exist until the
    // renderer writes the picture through the link.
    fs::create_symlink("real/a.png", scratch.work() / "b.png");
    const RunResult run = scratch.run(spiral({"--size", "8", "-o", "b.png"}));
    ASSERT_EQ(run.status, 0) << run.out << run.err;
    // The record takes its name from the target as well as its place: a.png.json in real/, with
    // nothing named after b.png.
    EXPECT_TRUE(fs::exists(scratch.work() / "real/a.png.json"));
    EXPECT_FALSE(fs::exists(scratch.work() / "b.png.json"));
    EXPECT_TRUE(fs::is_symlink(scratch.work() / "b.png"));
}

} // namespace
} // namespace kestravel::render_test

namespace kestravel::render_test {
namespace {

// A sequence keeps names, not open files, until its commit: any number of frames fits in 64
// descriptors.
TEST(RenderSpiralFiles, ALongSequenceFitsIn64Descriptors) {
    Scratch scratch;
    rlimit saved{};
    ASSERT_EQ(::getrlimit(RLIMIT_NOFILE, &saved), 0);
    rlimit low = saved;
    // Only the soft limit is lowered. The hard limit stays, so the process may raise the soft one
    // again afterwards without privileges.
    low.rlim_cur = 64;
    ASSERT_EQ(::setrlimit(RLIMIT_NOFILE, &low), 0); // the renderer inherits it
    // The limit holds for the test process too, so it is put back straight after this run and
    // before any check: an ASSERT in between could leave later tests with 64 descriptors.
    const RunResult run = scratch.run(spiral({"--size", "4", "--supersample", "1", "--frames",
                                              "300", "--phase-step", "1", "-o", "f_###.png"}));
    ::setrlimit(RLIMIT_NOFILE, &saved);
    EXPECT_EQ(run.status, 0) << run.out.substr(run.out.rfind('{'));
    // 300 frames and one record.
    EXPECT_EQ(scratch.work_files().size(), 301U);
}

} // namespace
} // namespace kestravel::render_test

namespace kestravel::render_test {
namespace {

// A flag takes no value, or a boolean word that it honours.
TEST(RenderSpiralFlags, FlagValuesAreHonoured) {
    struct Case {
        std::string flag;
        bool record;  // whether FILE.json is written
        bool clipped; // whether --mean 0.9 is accepted (clipped)
    };
    // With a mean of 0.9 and no clipping the job is refused, so the rows with clipped = false stop
    // at that message and their `record` value is not looked at. They show that --clip=false and
    // --clip=0 really leave clipping off, and that the --no-sidecar forms do not turn it on.
    const Case cases[] = {
        {"--no-sidecar", false, false},
        {"--no-sidecar=true", false, false},
        {"--no-sidecar=false", true, false},
        {"--no-sidecar=0", true, false},
        {"--no-sidecar=no", true, false},
        {"--no-sidecar=off", true, false},
        {"--clip", true, true},
        {"--clip=yes", true, true},
        {"--clip=false", true, false},
        {"--clip=0", true, false},
    };
    for (const Case& c : cases) {
        Scratch scratch;
        const RunResult run =
            scratch.run(spiral({"--size", "8", "--mean", "0.9", c.flag, "-o", "f.png"}));
        if (!c.clipped) {
            EXPECT_EQ(run.status, 2) << c.flag;
            EXPECT_NE(run.err.find("use --clip to clip them"), std::string::npos) << run.err;
            continue;
        }
        EXPECT_EQ(run.status, 0) << c.flag << ": " << run.err;
        EXPECT_EQ(fs::exists(scratch.work() / "f.png.json"), c.record) << c.flag;
    }
    // Without the high mean these jobs are accepted, so here the forms of --no-sidecar are judged
    // by whether the record appears. Only the bare flag may suppress it.
    for (const std::string flag : {"--no-sidecar=false", "--no-sidecar=0", "--no-sidecar"}) {
        Scratch scratch;
        ASSERT_EQ(scratch.run(spiral({"--size", "8", flag, "-o", "f.png"})).status, 0);
        EXPECT_EQ(fs::exists(scratch.work() / "f.png.json"), flag != "--no-sidecar") << flag;
    }
    Scratch scratch;
    // A word that is not a boolean is an error of its own, not quietly taken as either value.
    const RunResult bad = scratch.run(spiral({"--size", "8", "--clip=maybe", "-o", "f.png"}));
    EXPECT_EQ(bad.status, 2);
    EXPECT_EQ(bad.err, "kestravel-render: --clip must be true or false, not 'maybe'\n");
}

} // namespace
} // namespace kestravel::render_test
