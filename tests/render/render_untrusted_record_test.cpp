// A record is a file people pass around: `--replay` reads it as untrusted input. It never writes
// over the record, names every file before drawing, replaces only what the record made, refuses
// wrong types, deep nesting and oversized files with a message, and stops at the first frame
// whose values do not match.

#include "grating/output/sidecar.hpp"
#include "renderer_process.hpp"

#include <algorithm>
#include <cctype>
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

namespace kestravel::render_test {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;

// The base job of these tests and its record, a.png.json.
void write_base(const Scratch& scratch, std::vector<std::string> more = {}) {
    // The extra options go before -o, so the output is a.png in every call and the tests can rely
    // on the names a.png and a.png.json. One sample per pixel on a 16-pixel side keeps the job
    // quick.
    std::vector<std::string> args = {"--size", "16", "--supersample", "1"};
    args.insert(args.end(), more.begin(), more.end());
    args.insert(args.end(), {"-o", "a.png"});
    // The assertion below ends this helper alone when it fails, not the calling test, which goes
    // on with the failure recorded.
    const RunResult run = scratch.run(spiral(args));
    ASSERT_EQ(run.status, 0) << run.err;
}

// Gives a parsed copy: a change to it reaches the replay after the test writes it back with
// write_text. Text that is not JSON makes the parse throw, which fails the test.
json record_of(const Scratch& scratch, const std::string& name = "a.png.json") {
    return json::parse(read_text(scratch.work() / name));
}

// The lines of standard output, each parsed.
std::vector<json> lines_of(const std::string& out) {
    std::vector<json> lines;
    std::size_t start = 0;
    // An empty string gives an empty vector. With "{}\n{}\n" the parts start at 0 and 3, and start
    // then becomes 6, the size, so the final line break adds no empty part, which json::parse
    // would reject.
    while (start < out.size()) {
        const std::size_t end = out.find('\n', start);
        // When the last line has no line break, end is npos and the length is huge; substr cuts it
        // at the end of the text, so the remainder is still parsed.
        lines.push_back(json::parse(out.substr(start, end - start)));
        start = end == std::string::npos ? out.size() : end + 1;
    }
    return lines;
}

TEST(RenderUntrustedRecord, AReplayNeverWritesOverItsRecord) {
    // A link gives the record a second name, so comparing the names alone would not find that both
    // lead to the same file.
    enum class Link { None, Symbolic, Hard };
    struct Case {
        const char* name;
        const char* record;  // the record replayed
        const char* picture; // the picture's name: -o, or the record's less ".json"
        Link link;           // how the picture's name leads to the record
        std::vector<std::string> more;
    };
    // A record named rec.png has no ".json" to take off, so the picture would get the record's own
    // name. The cases with --force show that this refusal, unlike the one for files the record did
    // not make, cannot be overridden.
    const Case cases[] = {
        {"record named as a picture", "rec.png", "rec.png", Link::None, {}},
        {"record named as a picture, --force", "rec.png", "rec.png", Link::None, {"--force"}},
        {"the picture's name links to the record", "r.png.json", "r.png", Link::Symbolic, {}},
        {"-o a hard link to the record", "r.png.json", "b.png", Link::Hard, {"-o", "b.png"}},
        {"-o a hard link to the record, --force",
         "r.png.json",
         "b.png",
         Link::Hard,
         {"-o", "b.png", "--force"}},
    };
    for (const Case& c : cases) {
        Scratch scratch;
        write_base(scratch);
        // The record is copied under the name the case replays; a.png and its own record stay
        // beside it and take no part.
        fs::copy_file(scratch.work() / "a.png.json", scratch.work() / c.record);
        const std::string picture = c.picture;
        // The target is a bare name, which the system resolves from the link's own directory, so
        // r.png leads to r.png.json inside the scratch directory.
        if (c.link == Link::Symbolic) fs::create_symlink(c.record, scratch.work() / picture);
        if (c.link == Link::Hard)
            fs::create_hard_link(scratch.work() / c.record, scratch.work() / picture);
        // Taken after the links are made and before the replay, these bytes are what the record
        // must still hold at the end.
        const std::string before = read_text(scratch.work() / c.record);

        std::vector<std::string> args = {"--replay", c.record};
        args.insert(args.end(), c.more.begin(), c.more.end());
        const RunResult run = scratch.run(spiral(args));
        // This refusal is an error of the job: status 1, with the message as JSON on standard
        // output. A record that cannot be accepted at all gives status 2 and a message on standard
        // error instead.
        EXPECT_EQ(run.status, 1) << c.name << ": " << run.err;
        const auto lines = lines_of(run.out);
        // Fatal, because the next check indexes the second line.
        ASSERT_EQ(lines.size(), 2U) << c.name << ": " << run.out;
        EXPECT_EQ(lines[1]["error"], picture + " is the record being replayed: a replay never "
                                               "writes over its record")
            << c.name;
        // Both links share the record's content, so a write through r.png or b.png would show up
        // in this comparison too.
        EXPECT_EQ(read_text(scratch.work() / c.record), before) << c.name;
    }
}

TEST(RenderUntrustedRecord, EveryFileIsNamedBeforeDrawing) {
    Scratch scratch;
    write_base(scratch, {"--sf-map", "m.npy"});
    // With both files gone, the replay has nothing to replace and must make them again, so the
    // rule about existing files plays no part here.
    fs::remove(scratch.work() / "a.png");
    fs::remove(scratch.work() / "m.npy");
    const RunResult run = scratch.run(spiral({"--replay", "a.png.json"}));
    ASSERT_EQ(run.status, 0) << run.err;
    const auto lines = lines_of(run.out);
    ASSERT_EQ(lines.size(), 2U);
    // The first line lists the picture and the map but not a.png.json: a replay under the record's
    // own name writes no record.
    EXPECT_EQ(lines[0], json::parse(R"({"replay":"a.png.json","files":["a.png","m.npy"]})"));
    EXPECT_EQ(lines[1]["output"], "a.png");

    // With another output name the picture is new and gets a record of its own, so b.png.json
    // joins the list. The map keeps its recorded name; m.npy exists again since the first replay,
    // and since it is the record's own file it may be replaced without --force.
    const RunResult copy = scratch.run(spiral({"--replay", "a.png.json", "-o", "b.png"}));
    ASSERT_EQ(copy.status, 0) << copy.err;
    EXPECT_EQ(lines_of(copy.out)[0],
              json::parse(R"({"replay":"a.png.json","files":["b.png","m.npy","b.png.json"]})"));
}

// A file the record did not make (by its name, or by its bytes) stays, unless --force.
TEST(RenderUntrustedRecord, AReplayReplacesOnlyTheRecordsOwnFiles) {
    struct Case {
        const char* name;
        // Runs after write_base, on a directory that already holds a.png and a.png.json.
        std::function<void(const Scratch&)> prepare;
        std::vector<std::string> args;
        const char* kept; // the file that must keep the user's bytes
    };
    // The base job draws no map, so after this edit the record asks for results.npy without any
    // entry saying that it once made that file.
    const auto map_named_results = [](const Scratch& s) {
        json record = record_of(s);
        record["params"]["sf-map"] = "results.npy";
        write_text(s.work() / "a.png.json", record.dump());
        write_text(s.work() / "results.npy", "the user's results");
    };
    // Goes one step further than the case before: the record now also claims results.npy as its
    // map. The name matches, but the bytes are the user's, and a claim by name must not be enough
    // to replace them.
    const auto map_also_recorded_as_results = [&](const Scratch& s) {
        map_named_results(s);
        json record = record_of(s);
        record["sf_map"] = {{"file", "results.npy"}};
        write_text(s.work() / "a.png.json", record.dump());
    };
    // Here the name is truly the record's own, and the content has changed since the job ran.
    const auto picture_changed = [](const Scratch& s) {
        write_text(s.work() / "a.png", "the picture, edited by hand");
    };
    // The record does not mention b.png at all; the name comes from -o.
    const auto copy_exists = [](const Scratch& s) {
        write_text(s.work() / "b.png", "another picture");
    };
    const Case cases[] = {
        {"a map named by the record", map_named_results, {"--replay", "a.png.json"}, "results.npy"},
        {"a map named and recorded, but not its bytes",
         map_also_recorded_as_results,
         {"--replay", "a.png.json"},
         "results.npy"},
        {"the record's own picture, changed since",
         picture_changed,
         {"--replay", "a.png.json"},
         "a.png"},
        {"an output given that exists",
         copy_exists,
         {"--replay", "a.png.json", "-o", "b.png"},
         "b.png"},
    };
    for (const Case& c : cases) {
        Scratch scratch;
        write_base(scratch);
        c.prepare(scratch);
        // Read after prepare, so these are the user's bytes and not those of the base job.
        const std::string kept = read_text(scratch.work() / c.kept);
        const auto before = scratch.work_files();
        const RunResult run = scratch.run(spiral(c.args));
        EXPECT_EQ(run.status, 1) << c.name << ": " << run.err;
        const auto lines = lines_of(run.out);
        ASSERT_EQ(lines.size(), 2U) << c.name << ": " << run.out;
        const std::string error = lines[1]["error"];
        // The error line names the one file that stood in the way, not merely the picture: for the
        // two map cases it is results.npy.
        EXPECT_EQ(lines[1]["output"], c.kept) << c.name;
        EXPECT_TRUE(
            error.ends_with("a replay replaces only its record's own files (--force replaces it)"))
            << c.name << ": " << error;
        EXPECT_EQ(read_text(scratch.work() / c.kept), kept) << c.name;
        // The list of files must be the same as before, so a refused replay leaves neither a new
        // picture nor a partial file behind.
        EXPECT_EQ(scratch.work_files(), before) << c.name;

        // The same command with --force runs in the same directory. Its success shows that the
        // existing file was the sole obstacle, and the changed bytes show that the file was really
        // replaced.
        std::vector<std::string> forced = c.args;
        forced.push_back("--force");
        const RunResult again = scratch.run(spiral(forced));
        EXPECT_EQ(again.status, 0) << c.name << ": " << again.out << again.err;
        EXPECT_NE(read_text(scratch.work() / c.kept), kept) << c.name;
    }
}

// The counterpart of the refusals above: the files exist, their bytes are still those the record
// made, and the replay may write them without --force. Drawing again must give the same picture
// byte for byte.
TEST(RenderUntrustedRecord, TheRecordsOwnUnchangedFilesAreReplacedByTheSameBytes) {
    Scratch scratch;
    write_base(scratch, {"--sf-map", "m.npy"});
    const auto picture = read_bytes(scratch.work() / "a.png");
    const RunResult run = scratch.run(spiral({"--replay", "a.png.json"}));
    EXPECT_EQ(run.status, 0) << run.out << run.err;
    EXPECT_EQ(read_bytes(scratch.work() / "a.png"), picture);
}

TEST(RenderUntrustedRecord, WrongTypesAndSchemasAreRefusedNamingTheKey) {
    struct Case {
        // The pointer uses slashes, while the message writes the same place with dots and
        // brackets: /frames/0/phase is reported as frames[0].phase.
        const char* pointer; // the member changed, as a JSON pointer
        json value;
        std::string error; // after "a.png.json: "
    };
    // The schema cases fail at successive checks: "2" is no number, 2.9 is a number but not whole,
    // and -5 and 0 are whole but outside 1 to 3. Every other row breaks a single member, so the
    // message can have one cause.
    const Case cases[] = {
        {"/schema", "2", "not a Kestravel record: \"schema\" must be a whole number, not a string"},
        {"/schema", 2.9, "not a Kestravel record: the schema 2.9 is not a whole number"},
        {"/schema", -5, "not a Kestravel record: the schema -5 is not one of 1 to 3"},
        {"/schema", 0, "not a Kestravel record: the schema 0 is not one of 1 to 3"},
        {"/program", 5, "not a Kestravel record: \"program\" must be a string, not a number"},
        {"/frames/0/sha256", 5,
         "not a Kestravel record: \"frames[0].sha256\" must be a string, not a number"},
        {"/frames/0/phase", "abc",
         "not a Kestravel record: \"frames[0].phase\" must be a number, not a string"},
        {"/frames/0/phase", nullptr,
         "not a Kestravel record: \"frames[0].phase\" must be a number, not null"},
        {"/frames/0", 1, "not a Kestravel record: \"frames[0]\" must be an object, not a number"},
        {"/frames", json::object(),
         "not a Kestravel record: \"frames\" must be an array, not an object"},
        {"/params", json::array(),
         "not a Kestravel record: \"params\" must be an object, not an array"},
        {"/extra", 1, "not a Kestravel record: \"extra\" is not a key of a record"},
        {"/output", 5, "not a Kestravel record: \"output\" must be an object, not a number"},
        {"/output/sample", 16,
         "not a Kestravel record: \"output.sample\" must be a string, not a number"},
    };
    for (const Case& c : cases) {
        Scratch scratch;
        write_base(scratch);
        json record = record_of(scratch);
        // Assigning through a pointer replaces a member that exists and adds one that does not,
        // which is how /extra becomes an unknown key.
        record[json::json_pointer(c.pointer)] = c.value;
        write_text(scratch.work() / "a.png.json", record.dump());
        const RunResult run = scratch.run(spiral({"--replay", "a.png.json"}));
        EXPECT_EQ(run.status, 2) << c.pointer << ": " << run.err;
        EXPECT_EQ(run.err, "kestravel-render: a.png.json: " + c.error + "\n") << c.pointer;
        // Nothing on standard output means that the record was refused before the line naming its
        // files was written.
        EXPECT_EQ(run.out, "");
    }
}

TEST(RenderUntrustedRecord, SchemasBeyondThisProgramSayWhatTheyAre) {
    // Each pair holds the schema as written in the file and as the message shows it. 1e300 fits no
    // integer type, and 18446744073709551615 is 2^64 - 1, which would turn into -1 in a signed
    // 64-bit integer; both must be reported as too new, not as negative or malformed.
    for (const auto& [schema, text] : std::vector<std::pair<std::string, std::string>>{
             {"4", "4"}, {"1e300", "1e+300"}, {"18446744073709551615", "18446744073709551615"}}) {
        Scratch scratch;
        write_base(scratch);
        std::string record = read_text(scratch.work() / "a.png.json");
        // The number is edited as text so that the file holds exactly these characters. The
        // replaced part, "schema" in its quotes, a colon, a space and the 3, is 11 characters
        // long.
        record.replace(record.find("\"schema\": 3"), 11, "\"schema\": " + schema);
        write_text(scratch.work() / "a.png.json", record);
        const RunResult run = scratch.run(spiral({"--replay", "a.png.json"}));
        EXPECT_EQ(run.status, 2) << schema;
        EXPECT_EQ(run.err, "kestravel-render: a.png.json: the record's schema " + text +
                               " is newer than this program reads (3)\n");
    }
}

TEST(RenderUntrustedRecord, ASchema1RecordOfWrongTypesIsRefused) {
    Scratch scratch;
    const fs::path records = fs::path(KESTRAVEL_TEST_RECORDS) / "v0.1.0";
    // The stored record is changed in memory and written to the scratch directory, so the test
    // data stays as it is for other tests.
    json record = json::parse(read_text(records / "stack.npy.json"));
    record["params"]["type"] = 5;
    write_text(scratch.work() / "stack.npy.json", record.dump());
    const RunResult run = scratch.run(spiral({"--replay", "stack.npy.json"}));
    EXPECT_EQ(run.status, 2);
    EXPECT_EQ(run.err, "kestravel-render: stack.npy.json: not a Kestravel record: "
                       "\"params.type\" must be a string, not a number\n");
}

// A replay's refusals name their real cause: where the files' name came from, a directory, a
// change of the values' format.
TEST(RenderUntrustedRecord, ReplayRefusalsNameTheirCause) {
    struct Case {
        const char* name;
        std::vector<std::string> args;
        std::string err;
    };
    const Case cases[] = {
        {"a record named r.json",
         {"--replay", "r.json"},
         "r.json: a replay names its files after the record, r.json without .json: r does not "
         "end in .png, .bmp, .npy or .pgm; name an output file instead"},
        {"frames renamed",
         {"--replay", "d.png.json"},
         "d.png.json: a replay names its files after the record, d.png.json without .json: d.png "
         "has no run of # to number its 3 frames (drift_###.png); name an output file instead"},
        {"a directory",
         {"--replay", "dir.json"},
         "cannot read the record dir.json: is a directory"},
        {"a missing record",
         {"--replay", "missing.json"},
         "cannot read the record missing.json: no such file"},
        {"another format",
         {"--replay", "a.png.json", "-o", "b.npy"},
         "the record holds uint8 values and b.npy would hold float32: a replay keeps the values, "
         "so give a file that holds uint8"},
    };
    // All the cases share one directory, since a refusal must leave it unchanged; the list of
    // files is compared once, after the last of them.
    Scratch scratch;
    write_base(scratch);
    // Without .json this name leaves "r", which has no extension to tell the picture's format.
    fs::copy_file(scratch.work() / "a.png.json", scratch.work() / "r.json");
    ASSERT_EQ(
        scratch.run(spiral({"--size", "8", "--frames", "3", "--phase-step", "5", "-o", "d_#.png"}))
            .status,
        0);
    // Renaming the record takes the # out of the name derived from it: d.png cannot number 3
    // frames, though d_#.png could.
    fs::rename(scratch.work() / "d_#.png.json", scratch.work() / "d.png.json");
    fs::create_directory(scratch.work() / "dir.json");
    const auto before = scratch.work_files();
    for (const Case& c : cases) {
        const RunResult run = scratch.run(spiral(c.args));
        EXPECT_EQ(run.status, 2) << c.name;
        EXPECT_EQ(run.err, "kestravel-render: " + c.err + "\n") << c.name;
        EXPECT_EQ(run.out, "") << c.name;
    }
    EXPECT_EQ(scratch.work_files(), before);
}

// Limits and signals: each probe runs the renderer as a child process.
TEST(RenderUntrustedRecord, DeepNestingIsRefusedBeforeParsing) {
    Scratch scratch;
    write_base(scratch);
    std::string record = read_text(scratch.work() / "a.png.json");
    // The brackets balance, so this is valid JSON and depth is its one fault. A parser that calls
    // itself for every level could run out of stack at 100,000 of them.
    const std::string deep = std::string(100000, '[') + std::string(100000, ']');
    // The text before the insertion point, "params" in its quotes, a colon, a space and the brace,
    // is 11 characters long, so the new member becomes the first in the object. The comma joins it
    // to the members already there.
    record.replace(record.find("\"params\": {") + 11, 0, "\"deep\": " + deep + ",");
    write_text(scratch.work() / "a.png.json", record);
    const RunResult run = scratch.run(spiral({"--replay", "a.png.json"}));
    // A stack overflow would end the child by a signal; zero shows that it ended by itself.
    EXPECT_EQ(run.signal, 0);
    EXPECT_EQ(run.status, 2);
    EXPECT_EQ(run.err, "kestravel-render: a.png.json: not a Kestravel record: its brackets nest "
                       "deeper than 16 levels\n");
}

// AddressSanitizer and ThreadSanitizer reserve terabytes of address space when a process starts,
// so under `ulimit -v` the renderer could not even start: those builds check the same refusals
// unconfined.
bool address_space_is_limitable() {
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
    return false;
#else
    return true;
#endif
}

TEST(RenderUntrustedRecord, ARecordOverTheCapIsNotRead) {
    Scratch scratch;
    {
        // 2 GiB of zero bytes, sparse: refused by its size, never read.
        std::ofstream zeros(scratch.work() / "zeros.png.json", std::ios::binary);
    }
    // The block above has closed the file, so it can be resized by name. The shift is done in a
    // wide type because 2 << 30 does not fit a 32-bit int.
    fs::resize_file(scratch.work() / "zeros.png.json", std::uintmax_t{2} << 30);
    // A record a byte over the cap (its tail zeros, sparse), under a memory limit of 400 MB.
    write_base(scratch);
    fs::copy_file(scratch.work() / "a.png.json", scratch.work() / "big.png.json");
    // The cap is 156 * 1048576 = 163577856 bytes and this file has one more. It starts with a
    // valid record, so the size must be what refuses it.
    fs::resize_file(scratch.work() / "big.png.json", (std::uintmax_t{156} << 20) + 1);

    Confinement confined;
    // Where no limit can be set, the confinement keeps its defaults and the messages alone are
    // checked.
    if (address_space_is_limitable()) confined.memory_limit = std::uint64_t{400} << 20;
    for (const char* name : {"zeros.png.json", "big.png.json"}) {
        const RunResult run = scratch.run_confined(spiral({"--replay", name}), confined);
        EXPECT_EQ(run.signal, 0) << name;
        EXPECT_EQ(run.status, 2) << name << ": " << run.err;
        // Content that had been read and parsed would give a complaint about JSON; this message
        // speaks of the size.
        EXPECT_EQ(run.err, "kestravel-render: the record " + std::string(name) +
                               " is larger than 156 MiB, the most a record holds\n");
    }
}

TEST(RenderUntrustedRecord, ARecordOfManyValuesUnderAMemoryLimitIsARefusal) {
    Scratch scratch;
    write_base(scratch);
    std::string record = read_text(scratch.work() / "a.png.json");
    std::string many = "[0";
    // The array starts with one value in 2 bytes and each pass adds another in 2 more, so it ends
    // at 15,000,000 values in 30,000,000 bytes. That is 12 times the limit on values but far below
    // the limit on size, so the file is accepted for reading and the count has to stop it. The
    // closing bracket is added with the insertion below.
    while (many.size() < 30'000'000)
        many += ",0";
    record.replace(record.find("\"params\": {") + 11, 0, "\"many\": " + many + "],");
    write_text(scratch.work() / "a.png.json", record);
    Confinement confined;
    if (address_space_is_limitable()) confined.memory_limit = std::uint64_t{400} << 20;
    const RunResult run = scratch.run_confined(spiral({"--replay", "a.png.json"}), confined);
    EXPECT_EQ(run.signal, 0);
    EXPECT_EQ(run.status, 2) << run.err;
    EXPECT_EQ(run.err, "kestravel-render: a.png.json: not a Kestravel record: it holds more than "
                       "1250000 values\n");
}

// The caps hold the largest records the program writes: 100,000 frames on every clock, with a
// mask whose wedge turns (a SHA-256 per frame) and a map, in one .npy, replayed whole.
const std::vector<std::string> largest_clock = {
    "--size",  "1",    "--fps",    "60",    "--frames",       "100000",
    "--drift", "1",    "--rotate", "10",    "--counterphase", "2",
    "--wedge", "0,90", "--mask",   "m.npy", "--sf-map",       "s.npy"};

std::vector<std::string> with_largest_clock(const std::vector<std::string>& more) {
    // A copy, so the shared list stays the same for both tests that extend it.
    std::vector<std::string> args = largest_clock;
    args.insert(args.end(), more.begin(), more.end());
    return args;
}

TEST(RenderUntrustedRecord, TheLargestRecordTheProgramWritesReplays) {
    Scratch scratch;
    // Frames of a single pixel keep the drawing of 100,000 of them cheap while the record reaches
    // its full length.
    const RunResult first = scratch.run(spiral(with_largest_clock({"-o", "big.npy"})));
    ASSERT_EQ(first.status, 0) << first.err;
    // No --force is given: the files of the first run are still there, unchanged, so the replay
    // may replace them.
    const RunResult run = scratch.run(spiral({"--replay", "big.npy.json"}));
    // The message is cut to 400 characters so that a failure does not flood the test's output.
    EXPECT_EQ(run.status, 0) << run.err.substr(0, 400);
    EXPECT_EQ(run.err, "");
}

// Calibrated, each frame is a file of its own (its name as long as a record holds) and has one
// member more, its mean luminance. 100,000 files take minutes to write, so that record is made
// from the .npy one with exactly those members; a replay reads it whole, under the caps, and only
// then refuses the format the values would change to.
TEST(RenderUntrustedRecord, TheLargestCalibratedRecordIsReadWhole) {
    Scratch scratch;
    const RunResult first = scratch.run(spiral(with_largest_clock({"-o", "big.npy"})));
    ASSERT_EQ(first.status, 0) << first.err;
    const std::string text = read_text(scratch.work() / "big.npy.json");
    // The ending "_######.pgm" is 11 characters long, so the whole name is exactly
    // max_record_name. Six # are as wide as the number 100000.
    const std::string longest = std::string(max_record_name - 11, 'c') + "_######.pgm";
    const std::string from = "\"file\": \"big.npy\",";
    std::string calibrated;
    std::size_t at = 0;
    int frames = 0;
    // Here at marks the start of the text not yet copied. Each round copies up to a frame's file
    // name, writes the long name in its place, copies the rest of the frame and adds the new
    // member; at then moves to the frame's closing brace, which the next round copies.
    for (std::size_t found; (found = text.find(from, at)) != std::string::npos; at = found) {
        calibrated += text.substr(at, found - at);
        calibrated += "\"file\": \"" + longest + "\",";
        found += from.size();
        // The first closing brace after the name ends the frame, which holds as long as a frame
        // contains no nested object.
        const std::size_t end = text.find('}', found);
        calibrated += text.substr(found, end - found);
        // The comma follows the line break and indent that stood before the brace. JSON allows
        // white space there, so the result is still valid.
        calibrated += ",\n      \"mean_luminance\": 0.12345678901234568\n    ";
        found = end;
        ++frames;
    }
    calibrated += text.substr(at);
    // Exactly one match per frame shows that none was missed and that the file name matched
    // nowhere else.
    ASSERT_EQ(frames, 100000);
    // The names alone come to about 100,000 * 1024 = 102,400,000 bytes, and the other members take
    // the text past 100 MiB, 104,857,600 bytes, so the record really comes near the cap.
    ASSERT_GT(calibrated.size(), std::size_t{100} << 20);
    write_text(scratch.work() / "c.pgm.json", calibrated);
    const RunResult run = scratch.run(spiral({"--replay", "c.pgm.json", "-o", "x.pgm"}));
    EXPECT_EQ(run.status, 2);
    // This message compares the record's value format with that of x.pgm, so reaching it shows
    // that the size, the nesting and the number of values were all accepted.
    EXPECT_NE(run.err.find("would hold uint8"), std::string::npos) << run.err.substr(0, 400);
}

// A name longer than a record holds is refused where a record is written, before drawing.
TEST(RenderUntrustedRecord, ANameLongerThanARecordHoldsIsRefused) {
    Scratch scratch;
    const std::string name = std::string(1021, 'a') + ".png"; // 1025 bytes
    // Common file systems stop at 255 bytes a name, so an attempt to create the file would have
    // failed with some other message.
    const RunResult run = scratch.run(spiral({"--size", "8", "-o", name}));
    EXPECT_EQ(run.status, 2);
    EXPECT_EQ(run.err, "kestravel-render: --output is too long for its record: a record "
                       "holds file names of at most 1024 bytes (a control character takes 6)\n");
    EXPECT_TRUE(scratch.work_files().empty());
}

TEST(RenderUntrustedRecord, TooManyFramesAreRefusedBeforeTheirListIsBuilt) {
    Scratch scratch;
    write_base(scratch);
    json record = record_of(scratch);
    // A copy and not a reference, because the next line replaces the array that holds the frame.
    const json frame = record["frames"][0];
    record["frames"] = json::array();
    // One frame more than the limit. All are copies of a valid frame, so nothing but their number
    // is wrong.
    for (int f = 0; f < 100001; ++f)
        record["frames"].push_back(frame);
    write_text(scratch.work() / "a.png.json", record.dump());
    const RunResult run = scratch.run(spiral({"--replay", "a.png.json"}));
    EXPECT_EQ(run.status, 2);
    EXPECT_EQ(run.err, "kestravel-render: a.png.json: not a Kestravel record: \"frames\" holds "
                       "100001 frames, more than the 100000 a job draws\n");
}

// The bar at a terminal counts the rows drawn: a wrong first frame stops after its own rows.
TEST(RenderUntrustedRecord, ATamperedRecordStopsAtTheFirstWrongFrame) {
    Scratch scratch;
    // 200 frames of 16 rows make the 3200 rows that the progress text counts to.
    const RunResult first = scratch.run(spiral({"--size", "16", "--supersample", "1", "--frames",
                                                "200", "--phase-step", "1", "-o", "f_###.pgm"}));
    ASSERT_EQ(first.status, 0) << first.err;
    json record = record_of(scratch, "f_###.pgm.json");
    // The value has the length of a SHA-256 in hexadecimal, so it passes as a string of the right
    // form and fails when the first frame has been drawn and compared.
    record["frames"][0]["sha256"] = std::string(64, '0');
    write_text(scratch.work() / "f_###.pgm.json", record.dump());
    // With the frames gone, no existing file can cause a refusal, and any file found afterwards
    // must come from the replay.
    for (const auto& name : scratch.work_files())
        if (name != "f_###.pgm.json") fs::remove(scratch.work() / name);

    const RunResult run = scratch.run_at_terminal(spiral({"--replay", "f_###.pgm.json"}));
    EXPECT_EQ(run.status, 1);
    // Not even the frame that failed the comparison is left on disk.
    EXPECT_EQ(scratch.work_files(), std::vector<std::string>{"f_###.pgm.json"});
    // The most rows the progress ever showed: each "N/3200 rows" in the terminal's text.
    std::size_t most = 0;
    const std::string total = "/3200 rows";
    for (auto at = run.err.find(total); at != std::string::npos; at = run.err.find(total, at + 1)) {
        // Steps back over the digits in front of the slash: for "16/3200 rows" start moves two
        // places and the part read is "16". With no digit there, start equals at and nothing is
        // converted, since std::stoul throws on an empty string.
        std::size_t start = at;
        while (start > 0 && std::isdigit(static_cast<unsigned char>(run.err[start - 1])) != 0)
            --start;
        if (start < at)
            most = std::max<std::size_t>(most, std::stoul(run.err.substr(start, at - start)));
    }
    // 16 rows are one frame. A replay that went on drawing while it compared would show 32 or
    // more.
    EXPECT_EQ(most, 16U) << run.err.substr(0, 400);
}

} // namespace
} // namespace kestravel::render_test
