// The spiral subcommand end to end: every file it writes decoded and compared with the core's
// raster, its output lines, records, frames, batches and errors.

#include "grating/output/output_format.hpp"
#include "grating/output/sha256.hpp"
#include "grating/output/sidecar.hpp"
#include "grating/raster/raster.hpp"
#include "grating/spiral/local_frequency_map.hpp"
#include "grating/spiral/model.hpp"
#include "png_decode.hpp"
#include "renderer_process.hpp"
#include "sized_params.hpp"

#include <algorithm>
#include <chrono>
#include <csignal>
#include <cstring>
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>
#include <optional>
#include <ostream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

namespace kestravel::render_test {
namespace {

namespace fs = std::filesystem;
using Bytes = std::vector<std::uint8_t>;

// ---- What the core draws, and its summary.

struct CoreImage {
    // The resolved form of the parameters. line_of() takes the reported k, phi, p and alias radius
    // from it, and sidecar_json() needs it for the record.
    SpiralModel model;
    std::vector<double> values; // each value exactly, top-down
    ValueSummary summary;
};

// T decides the sample type the core draws in, so the rounding to 8 or 16 bits, or to float, is
// the core's own. Converting a double raster here instead would compare the files with this test's
// rounding.
template <typename T> CoreImage draw_as(const SpiralParams& params) {
    CoreImage image{resolve(params), {}, {}};
    // Each factor is widened before the multiplication, so the product is formed in size_t.
    std::vector<T> values(static_cast<std::size_t>(params.width) *
                          static_cast<std::size_t>(params.height));
    // The whole height is drawn in one call. The renderer works on large images band by band, so
    // equality with this raster also shows that its bands join without a seam.
    draw_rows(image.model, 0, params.height, std::span<T>(values));
    // The digest is fed the typed samples, before they are widened to double below: the sha256
    // printed by the renderer is compared with this one, and a hash over doubles would differ.
    ValueDigest digest;
    digest.add(std::span<const T>(values));
    image.summary = digest.finish();
    // Every 8-bit, 16-bit and float value has an exact double, so the widening loses nothing and
    // the tests can compare with == instead of a tolerance.
    image.values.assign(values.begin(), values.end());
    return image;
}

// The sample format must be the one the output file will hold: U8 or U16 for the integer formats,
// float for .npy. The default branch is the float one, so a format added to the enum would be
// drawn as float here until it gets its own case.
CoreImage core_image(const SpiralParams& params, SampleFormat sample) {
    switch (sample) {
    case SampleFormat::U8:
        return draw_as<std::uint8_t>(params);
    case SampleFormat::U16:
        return draw_as<std::uint16_t>(params);
    default:
        return draw_as<float>(params);
    }
}

// ---- The files, decoded.

struct Decoded {
    // Stays 1 for PNG, PGM and BMP, and for an .npy file of two dimensions; a three-dimensional
    // .npy header replaces it.
    std::int64_t frames = 1;
    std::int64_t width = 0;
    std::int64_t height = 0;
    int bits = 0; // 32 for float32
    std::vector<double> values;
};

// A file that does not decode is recorded as a failure and comes back with zero size and no
// values, so the caller's own comparisons fail too instead of the test stopping here.
Decoded decode_png(const Bytes& file) {
    Decoded d;
    const std::optional<test_support::DecodedPng> png = test_support::decode_png(file);
    EXPECT_TRUE(png.has_value());
    // EXPECT_TRUE does not leave the function, so the optional has to be tested again before it is
    // read.
    if (png) {
        d.width = png->width;
        d.height = png->height;
        d.bits = png->bits;
        d.values.assign(png->values.begin(), png->values.end());
    }
    return d;
}

// The header is parsed as text, then written out again in its expected form to find where the
// samples begin. The size check therefore also fails for a header with other spacing or an added
// comment.
Decoded decode_pgm(const Bytes& file) {
    Decoded d;
    // 32 bytes are enough for the longest header: "P5", 65535 65535 and 65535 with their
    // separators take 21. Sample bytes may follow in the same text, but reading maxval stops at
    // the newline before them. The file itself must hold at least 32 bytes, which the images of
    // these tests do.
    std::istringstream header(std::string(file.begin(), file.begin() + 32));
    std::string magic;
    int maxval = 0;
    header >> magic >> d.width >> d.height >> maxval;
    EXPECT_EQ(magic, "P5");
    d.bits = maxval == 65535 ? 16 : 8;
    // For a 40x30 picture with maxval 255 this is 3 + 6 + 4 = 13 bytes, so the samples start at
    // offset 13 and the file must be 13 + 1200 = 1213 bytes long.
    const std::string head = "P5\n" + std::to_string(d.width) + " " + std::to_string(d.height) +
                             "\n" + std::to_string(maxval) + "\n";
    const std::size_t start = head.size();
    const auto count = static_cast<std::size_t>(d.width * d.height);
    const std::size_t bytes = d.bits == 16 ? 2 : 1;
    EXPECT_EQ(file.size(), start + count * bytes);
    // 16-bit PGM samples are stored high byte first: the bytes 18 and 52 give 18 * 256 + 52 =
    // 4660. An 8-bit sample is its byte.
    for (std::size_t v = 0; v < count && start + v * bytes < file.size(); ++v)
        d.values.push_back(d.bits == 16 ? file[start + 2 * v] * 256.0 + file[start + 2 * v + 1]
                                        : file[start + v]);
    return d;
}

// Bytes 8 and 9 hold the header's length, low byte first, and the text starts at byte 10. With 118
// and 0 there the text is 118 bytes long and the data begins at 128. This is the layout with a
// two-byte length.
std::string npy_header_text(const Bytes& file) {
    const std::size_t length = file[8] + 256u * file[9];
    return std::string(file.begin() + 10, file.begin() + 10 + static_cast<long>(length));
}

// Shape from the header: "(F, H, W)" or "(H, W)".
Decoded decode_npy(const Bytes& file) {
    Decoded d;
    d.bits = 32;
    const std::string header = npy_header_text(file);
    EXPECT_NE(header.find("'descr': '<f4'"), std::string::npos) << header;
    // Only the text after the opening parenthesis is parsed, so that the first thing the stream
    // meets is a number.
    const std::string shape = header.substr(header.find('(') + 1);
    std::vector<std::int64_t> dims;
    std::istringstream in(shape);
    std::int64_t dim = 0;
    char separator = 0;
    // Reads a number and the character after it in turn. For "4, 12, 20), }" it takes 4 and a
    // comma, 12 and a comma, 20 and the parenthesis; the next read meets a comma, fails and ends
    // the loop with dims {4, 12, 20}.
    while (in >> dim) {
        dims.push_back(dim);
        in >> separator;
    }
    // The last two dimensions are the height and width whether or not a frame count comes first,
    // so they are taken from the end. The header must give at least two.
    if (dims.size() == 3) d.frames = dims[0];
    d.height = dims[dims.size() - 2];
    d.width = dims.back();
    const std::size_t start = 10 + header.size();
    for (std::size_t at = start; at + 4 <= file.size(); at += 4) {
        float value = 0;
        // The value is copied byte by byte because the data need not be aligned for a float. The
        // bytes are taken in the host's order, so reading '<f4' this way relies on a little-endian
        // host.
        std::memcpy(&value, file.data() + at, 4);
        d.values.push_back(value);
    }
    // A truncated file, or a shape that does not match the data behind it, shows here; the loop
    // above simply stops at the last whole float.
    EXPECT_EQ(d.values.size(), static_cast<std::size_t>(d.frames * d.height * d.width));
    return d;
}

// The word is put together in unsigned arithmetic, since shifting a high byte by 24 could overflow
// a signed int. Only the finished word is turned into a signed value. The caller must make sure
// that at + 3 is inside the file.
std::int32_t le32(const Bytes& file, std::size_t at) {
    const std::uint32_t word = std::uint32_t{file[at]} | std::uint32_t{file[at + 1]} << 8 |
                               std::uint32_t{file[at + 2]} << 16 |
                               std::uint32_t{file[at + 3]} << 24;
    return static_cast<std::int32_t>(word);
}

// Reads an uncompressed 24-bit BMP with a 54-byte header: width at offset 18, height at 22. The
// height is taken as positive, which means that the bottom row comes first in the file.
Decoded decode_bmp(const Bytes& file) {
    Decoded d;
    d.bits = 8;
    d.width = le32(file, 18);
    d.height = le32(file, 22);
    // Rows are padded to a multiple of four bytes. A width of 50 needs 150 bytes and (150 + 3) / 4
    // * 4 gives 152, so a 50x40 file is 54 + 152 * 40 = 6134 bytes.
    const auto stride = static_cast<std::size_t>((3 * d.width + 3) / 4 * 4);
    EXPECT_EQ(file.size(), 54 + stride * static_cast<std::size_t>(d.height));
    for (std::int64_t j = 0; j < d.height; ++j)
        for (std::int64_t i = 0; i < d.width; ++i) {
            // Row j from the top is row height - 1 - j of the file, which turns the picture over
            // into the top-down order of the core's raster. For 40 rows, the top one is the file's
            // row 39.
            const std::size_t at = 54 + static_cast<std::size_t>(d.height - 1 - j) * stride +
                                   3 * static_cast<std::size_t>(i);
            // The pictures are grey, so the three channels must agree; one of them then stands for
            // the pixel.
            EXPECT_TRUE(file[at] == file[at + 1] && file[at] == file[at + 2]);
            d.values.push_back(file[at]);
        }
    return d;
}

// The decoder is chosen from the file's name, not its content, so a file written in another format
// than its extension says fails in the decoder.
Decoded decode(const fs::path& path) {
    const Bytes file = read_bytes(path);
    switch (image_format_from_name(path.string())) {
    case ImageFormat::Png:
        return decode_png(file);
    case ImageFormat::Pgm:
        return decode_pgm(file);
    case ImageFormat::Npy:
        return decode_npy(file);
    case ImageFormat::Bmp:
        return decode_bmp(file);
    }
    // Reached only when none of the four cases matched; the empty result then fails the caller's
    // comparison.
    return {};
}

// ---- The line the renderer prints for an image.

std::string optional_number(const std::optional<double>& value) {
    // The number text comes from the same json_number() as the min and max, so lines can be
    // compared as whole strings. A value the model does not have is null, such as k for an
    // Archimedes spiral.
    return value ? json_number(*value) : "null";
}

// Builds the exact line, key order included, without its newline. The output name goes in
// unescaped, so it must not need JSON escaping. There is no "warning" key, so this suits only
// pictures that give no warning.
std::string line_of(const CoreImage& image, const std::string& output) {
    const SpiralModel& m = image.model;
    return "{\"k\":" + optional_number(m.k_value) + ",\"phi\":" + optional_number(m.phi_degrees) +
           ",\"p\":" + optional_number(m.p_percent) +
           ",\"alias_radius\":" + optional_number(m.alias_radius) +
           ",\"min\":" + json_number(image.summary.min) +
           ",\"max\":" + json_number(image.summary.max) + ",\"sha256\":\"" + image.summary.sha256 +
           "\",\"output\":\"" + output + "\"}";
}

// ---- One image per format and depth: the file's values are the core's.

struct ImageCase {
    std::string name;
    std::vector<std::string> args; // -o FILE is added
    std::string file;
    // Set field by field and never taken from args, so an option that is parsed wrongly or ignored
    // shows up as a different picture. Whoever changes one of the two must change the other.
    SpiralParams params; // the same inputs, set directly
    SampleFormat sample;
};

void PrintTo(const ImageCase& c, std::ostream* os) {
    *os << c.name;
}

using test_support::sized;

// Each case joins a command line with the equal SpiralParams. Together they cover the four file
// formats, both integer depths and float, both spiral types, and odd widths, where a wrong row
// stride would show.
std::vector<ImageCase> image_cases() {
    std::vector<ImageCase> cases;
    {
        SpiralParams p = sized(64, 48, 2);
        p.k = 0.2;
        p.aperture = Ring{20, 4};
        cases.push_back(
            {"png8Aperture",
             {"--size", "64x48", "--supersample", "2", "--k", "0.2", "--aperture", "20,4"},
             "a.png",
             p,
             SampleFormat::U8});
    }
    {
        SpiralParams p = sized(63, 47, 1);
        p.phi = 30;
        p.phase = 90;
        p.centre_x = 30.5;
        p.centre_y = 20.25;
        cases.push_back({"png16PhiPhaseCentre",
                         {"--size", "63x47", "--supersample", "1", "--bits", "16", "--phi", "30",
                          "--phase", "90", "--center", "30.5,20.25"},
                         "b.png",
                         p,
                         SampleFormat::U16});
    }
    {
        SpiralParams p = sized(40, 30, 2);
        p.type = SpiralType::Archimedes;
        p.a = 2;
        p.n = 2;
        // The command line gives only the radius: --inner 5 must come out with an edge of 3. The
        // same holds for --aperture 12 in the next case, which is expected as Ring{12, 3}.
        p.inner = Ring{5, 3};
        cases.push_back({"pgm8ArchimedesAnnulus",
                         {"--size", "40x30", "--supersample", "2", "--type", "archimedes", "--a",
                          "2", "--n", "2", "--inner", "5"},
                         "c.pgm",
                         p,
                         SampleFormat::U8});
    }
    {
        SpiralParams p = sized(37, 29, 1);
        p.p = 50;
        // The grating spans mean * (1 - contrast) to mean * (1 + contrast), here 0.2 to 0.6, which
        // is inside [0, 1], so this case needs no --clip.
        p.mean = 0.4;
        p.contrast = 0.5;
        p.background = 0.2;
        p.fade_centre = false;
        p.aperture = Ring{12, 3};
        cases.push_back({"pgm16RingRatioContrast",
                         {"--size", "37x29", "--supersample", "1", "--bits", "16", "--p", "50",
                          "--mean", "0.4", "--contrast", "0.5", "--background", "0.2",
                          "--fade-centre", "off", "--aperture", "12"},
                         "d.pgm",
                         p,
                         SampleFormat::U16});
    }
    {
        SpiralParams p = sized(33, 21, 2);
        p.phase = 45;
        p.max_frequency = 0.3;
        p.fade_edge = 5;
        cases.push_back({"npyFloat",
                         {"--size", "33x21", "--supersample", "2", "--phase", "45",
                          "--max-frequency", "0.3", "--fade-edge", "5"},
                         "e.npy",
                         p,
                         SampleFormat::F32});
    }
    {
        SpiralParams p = sized(50, 40, 2);
        p.n = -4;
        p.k = -0.15;
        p.mean = 0.7;
        p.contrast = 0.6;
        // The peak would be 0.7 * (1 + 0.6) = 1.12, above 1, and is refused as a usage error
        // unless clipping is asked for. This case thus compares clipped pixels as well.
        p.clip = true;
        cases.push_back({"bmpNegativeArmsClip",
                         {"--size", "50x40", "--supersample", "2", "--n", "-4", "--k=-0.15",
                          "--mean", "0.7", "--contrast", "0.6", "--clip"},
                         "f.bmp",
                         p,
                         SampleFormat::U8});
    }
    return cases;
}

class RenderSpiralImage : public ::testing::TestWithParam<ImageCase> {};

// Runs the renderer as a process and draws the same picture with the core in this process. The
// file, the printed line and the record are each checked against the core's result, so an error in
// one of them is not hidden by the others agreeing with it.
TEST_P(RenderSpiralImage, FileLineAndRecordAreTheCores) {
    const ImageCase& c = GetParam();
    Scratch scratch;
    std::vector<std::string> args = spiral(c.args);
    args.insert(args.end(), {"-o", c.file});
    const RunResult run = scratch.run(args);
    ASSERT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(run.err, "");

    // Drawn from the case's params alone; nothing the renderer wrote goes into the expected
    // picture.
    const CoreImage core = core_image(c.params, c.sample);
    const Decoded file = decode(scratch.work() / c.file);
    EXPECT_EQ(file.width, c.params.width);
    EXPECT_EQ(file.height, c.params.height);
    EXPECT_EQ(file.bits, c.sample == SampleFormat::U16   ? 16
                         : c.sample == SampleFormat::F32 ? 32
                                                         : 8);
    // Compared inside EXPECT_TRUE, so a mismatch is reported as one line and not as two dumps of
    // thousands of values.
    EXPECT_TRUE(file.values == core.values);
    EXPECT_EQ(run.out, line_of(core, c.file) + "\n");

    // The record: its params read back as a batch line are the inputs given, and the rest is the
    // core's own text for them.
    const std::string record = read_text(scratch.work() / (c.file + ".json"));
    const auto parsed = nlohmann::json::parse(record);
    EXPECT_EQ(parsed.at("schema"), 3);
    // The params are read over a default job. A parameter the record leaves out would come back as
    // its default, and the comparison with the case's params fails if the case had set it to
    // something else.
    const StimulusJob read = job_from_json(parsed.at("params").dump(), StimulusJob{});
    EXPECT_EQ(read.params, c.params);
    EXPECT_EQ(read.output, c.file);
    // A single image is recorded as a sequence of one frame, with the phase it was drawn at.
    const FrameRecord frame{c.params.phase, c.file, core.summary};
    // The record is rebuilt from the job just read back and compared byte for byte, so its layout
    // and number texts are checked along with its values.
    EXPECT_EQ(record, sidecar_json(read, core.model, output_format(c.file, c.sample),
                                   std::span(&frame, 1)));
    EXPECT_EQ(parsed.at("frames").at(0).at("sha256"), core.summary.sha256);

    // The comparison depends on the order, so the expected names are sorted. Its exactness also
    // proves that no temporary file is left.
    std::vector<std::string> expected_files{c.file, c.file + ".json"};
    std::sort(expected_files.begin(), expected_files.end());
    EXPECT_EQ(scratch.work_files(), expected_files);
}

// The name of a case becomes part of the test's name, so it must be unique in the suite and made
// of letters, digits and underscores only.
INSTANTIATE_TEST_SUITE_P(Formats, RenderSpiralImage, ::testing::ValuesIn(image_cases()),
                         [](const auto& param) { return param.param.name; });

TEST(RenderSpiral, LineValuesAreShortestTexts) {
    Scratch scratch;
    // Neither --k nor --phi is given, so the k and phi expected below are those of the defaults.
    // The phi is atan(1 / 0.3) in degrees.
    const RunResult run =
        scratch.run(spiral({"--size", "16", "--supersample", "1", "--no-sidecar", "-o", "s.png"}));
    ASSERT_EQ(run.status, 0) << run.err;
    // k 0.1 is its shortest text; 8-bit values are integers.
    EXPECT_TRUE(run.out.starts_with("{\"k\":0.1,\"phi\":73.30075576600638,")) << run.out;
    // The text must be 0 and 255, without a decimal point; a parsed comparison would also let 0.0
    // and 255.0 pass.
    EXPECT_NE(run.out.find("\"min\":0,\"max\":255,"), std::string::npos) << run.out;
    EXPECT_EQ(scratch.work_files(), std::vector<std::string>{"s.png"});
}

// ---- Frames.

TEST(RenderSpiral, FramesAreNumberedFilesWithTheirPhases) {
    Scratch scratch;
    const RunResult run =
        scratch.run(spiral({"--size", "24x20", "--supersample", "1", "--phase", "10", "--frames",
                            "3", "--phase-step", "120", "-o", "drift_###.png"}));
    ASSERT_EQ(run.status, 0) << run.err;
    std::string expected_out;
    std::vector<FrameRecord> frames;
    // Kept from frame 0: the one record for the whole sequence is expected to describe the first
    // frame's model.
    SpiralModel first;
    for (int f = 0; f < 3; ++f) {
        SpiralParams p = sized(24, 20, 1);
        // Each frame is drawn as a picture of its own at phase + f * step, here 10, 130 and 250.
        // The product is added to the start phase, not accumulated from frame to frame.
        p.phase = 10 + f * 120.0;
        const CoreImage core = core_image(p, SampleFormat::U8);
        if (f == 0) first = core.model;
        // The run of three # becomes a number of three digits starting at 0, so the names are
        // drift_000.png to drift_002.png.
        const std::string name = "drift_00" + std::to_string(f) + ".png";
        EXPECT_TRUE(decode(scratch.work() / name).values == core.values) << name;
        expected_out += line_of(core, name) + "\n";
        frames.push_back({p.phase, name, core.summary});
    }
    EXPECT_EQ(run.out, expected_out);
    // The job as the command line should have produced it: no sample format given, three frames
    // 120 degrees apart, and the output name still with its # signs. The phase is set on the next
    // line, since sized() takes only the size and the supersampling.
    StimulusJob stimulus{sized(24, 20, 1), std::nullopt, 3, 120.0, "drift_###.png", true, {}, {}};
    stimulus.params.phase = 10;
    // The record is named after the pattern, not after one of the frames. The name given to
    // output_format() only has to end in .png, and with no depth asked for the format's default
    // applies.
    EXPECT_EQ(read_text(scratch.work() / "drift_###.png.json"),
              sidecar_json(stimulus, first, output_format("x.png", std::nullopt), frames));
    EXPECT_EQ(scratch.work_files(), (std::vector<std::string>{"drift_###.png.json", "drift_000.png",
                                                              "drift_001.png", "drift_002.png"}));
}

TEST(RenderSpiral, NpyFramesAreOneStack) {
    Scratch scratch;
    const RunResult run = scratch.run(spiral({"--size", "20x12", "--supersample", "2", "--frames",
                                              "4", "--phase-step", "-90", "-o", "stack.npy"}));
    ASSERT_EQ(run.status, 0) << run.err;
    const Decoded stack = decode(scratch.work() / "stack.npy");
    EXPECT_EQ(stack.frames, 4);
    EXPECT_EQ(stack.height, 12);
    EXPECT_EQ(stack.width, 20);
    // The stack's shape is (frames, height, width), so its flat data is simply the frames one
    // after another, and appending each core raster gives the whole file.
    std::vector<double> expected;
    std::string expected_out;
    for (int f = 0; f < 4; ++f) {
        SpiralParams p = sized(20, 12, 2);
        // The phases run 0, -90, -180, -270. They are passed on as they are, not brought into 0 to
        // 360.
        p.phase = f * -90.0;
        const CoreImage core = core_image(p, SampleFormat::F32);
        expected.insert(expected.end(), core.values.begin(), core.values.end());
        // Each frame still gets its own line with its own min, max and hash, although all of them
        // name the same file.
        expected_out += line_of(core, "stack.npy") + "\n";
    }
    EXPECT_TRUE(stack.values == expected);
    EXPECT_EQ(run.out, expected_out);
    EXPECT_EQ(scratch.work_files(), (std::vector<std::string>{"stack.npy", "stack.npy.json"}));
}

// ---- Usage errors: one line, status 2, nothing written.

struct SpiralUsageCase {
    std::string name;
    std::vector<std::string> args;
    std::string message; // the whole of standard error after "kestravel-render: "
};

void PrintTo(const SpiralUsageCase& c, std::ostream* os) {
    *os << c.name;
}

class RenderSpiralUsage : public ::testing::TestWithParam<SpiralUsageCase> {};

// Usage errors go to standard error with status 2, while the errors of a job that was accepted go
// to its line on standard output with status 1. An empty output and an empty directory show that
// the arguments are rejected before any work begins.
TEST_P(RenderSpiralUsage, OneLineExitTwoNoFile) {
    const SpiralUsageCase& c = GetParam();
    Scratch scratch;
    const RunResult run = scratch.run(spiral(c.args));
    EXPECT_EQ(run.status, 2);
    EXPECT_EQ(run.out, "");
    // The whole text is compared, so any change in the wording of a message has to be made in the
    // table as well.
    EXPECT_EQ(run.err, "kestravel-render: " + c.message + "\n");
    EXPECT_TRUE(scratch.work_files().empty());
}

// Some messages depend on computed numbers. In sfArmsTooMany, 0.5 deg at 20 pixels per degree is
// 10 pixels and 2 cpd is 0.1 cycles per pixel, while 40 arms alone give 40 / (2 pi 10), about
// 0.64. In the case after it, 3 / (2 pi 4) is about 0.12, against 3 / 30 = 0.1. The wedge of 45
// degrees has an edge limit of 22.5, and a mean of 0.8 at contrast 1 peaks at 1.6.
INSTANTIATE_TEST_SUITE_P(
    Errors, RenderSpiralUsage,
    ::testing::Values(
        SpiralUsageCase{"kWithPhi",
                        {"--k", "0.1", "--phi", "30", "-o", "x.png"},
                        "--k and --phi cannot be used together"},
        SpiralUsageCase{"phiWithNoArms",
                        {"--n", "0", "--phi", "45", "-o", "x.png"},
                        "with --n 0, --phi does not set the rings' spacing: give --k or --p"},
        SpiralUsageCase{"kWithArchimedes",
                        {"--type", "archimedes", "--k", "0.1", "-o", "x.png"},
                        "--k cannot be used with --type archimedes"},
        SpiralUsageCase{"noOutput", {"--size", "64"}, "an output file is needed: -o FILE"},
        SpiralUsageCase{"twoRunsOfHash",
                        {"--frames", "3", "--phase-step", "9", "-o", "a_##_#.png"},
                        "with --frames, the output name needs one run of # for the frame number, "
                        "not 2 (a_##_#.png)"},
        SpiralUsageCase{
            "notANumber", {"--mean", "abc", "-o", "x.png"}, "--mean must be a number, not 'abc'"},
        SpiralUsageCase{"degreesWithoutPpd",
                        {"--aperture", "8deg", "-o", "x.png"},
                        "--aperture in degrees needs --ppd or --display"},
        SpiralUsageCase{"degreesOnACount",
                        {"--n", "3deg", "--ppd", "30", "-o", "x.png"},
                        "--n is a count and takes no unit, not '3deg'"},
        SpiralUsageCase{"ppdAndDisplay",
                        {"--ppd", "30", "--display", "52,1920,57", "-o", "x.png"},
                        "--ppd and --display cannot be used together"},
        SpiralUsageCase{"displayFractionalPixels",
                        {"--display", "52,1920.5,57", "-o", "x.png"},
                        "--display WIDTH_PX must be a whole number of pixels"},
        SpiralUsageCase{"unitOnOneNumberOnly",
                        {"--aperture", "8deg,0.5", "--ppd", "30", "-o", "x.png"},
                        "--aperture takes one unit, once at the end (8,0.5deg), not '8deg,0.5'"},
        SpiralUsageCase{"unitsThatDiffer",
                        {"--aperture", "8deg,0.5px", "--ppd", "30", "-o", "x.png"},
                        "--aperture takes one unit, once at the end (8,0.5deg), not "
                        "'8deg,0.5px'"},
        SpiralUsageCase{"ppdZero", {"--ppd", "0", "-o", "x.png"}, "--ppd must be greater than 0"},
        SpiralUsageCase{"sfArmsTooMany",
                        {"--n", "40", "--sf", "2cpd@0.5deg", "--ppd", "20", "-o", "x.png"},
                        "--sf: the 40 arms alone exceed 0.1 cycles per pixel at 10 pixels from "
                        "the centre"},
        SpiralUsageCase{"sfEccentricityInPixelsWithPpd",
                        {"--sf", "3cpd@4", "--ppd", "30", "-o", "x.png"},
                        "--sf: the 3 arms alone exceed 0.1 cycles per pixel at 4 pixels from the "
                        "centre (the eccentricity 4 was read in pixels; 4deg is in degrees)"},
        SpiralUsageCase{"sfWithP",
                        {"--sf", "0.1@20", "--p", "80", "-o", "x.png"},
                        "--sf and --p cannot be used together"},
        SpiralUsageCase{
            "gaussZero", {"--gauss", "0", "-o", "x.png"}, "--gauss must be greater than 0"},
        SpiralUsageCase{"wedgeWidthZero",
                        {"--wedge", "90,0", "-o", "x.png"},
                        "--wedge WIDTH must be greater than 0 and at most 360"},
        SpiralUsageCase{"wedgeWidthBeyondATurn",
                        {"--wedge", "90,400", "-o", "x.png"},
                        "--wedge WIDTH must be greater than 0 and at most 360"},
        SpiralUsageCase{"wedgeEdgeBeyondHalf",
                        {"--wedge", "90,45,30", "-o", "x.png"},
                        "--wedge EDGE must be between 0 and WIDTH/2 (22.5)"},
        SpiralUsageCase{"wedgeStepWithoutFrames",
                        {"--wedge", "90,45", "--wedge-step", "10", "-o", "x.png"},
                        "--wedge-step needs --frames"},
        SpiralUsageCase{"wedgeStepWithoutWedge",
                        {"--frames", "3", "--wedge-step", "10", "-o", "x.npy"},
                        "--wedge-step needs --wedge"},
        SpiralUsageCase{"sfMapNotNpy",
                        {"--sf-map", "map.png", "-o", "x.png"},
                        "--sf-map must name a .npy file, not 'map.png'"},
        SpiralUsageCase{"trailingJunk",
                        {"--phase", "90deg", "-o", "x.png"},
                        "--phase is an angle in degrees and takes no unit, not '90deg'"},
        SpiralUsageCase{
            "infinity", {"--a", "inf", "-o", "x.png"}, "--a must be a number, not 'inf'"},
        SpiralUsageCase{"notANumberNan",
                        {"--contrast", "nan", "-o", "x.png"},
                        "--contrast must be a number, not 'nan'"},
        SpiralUsageCase{"outOfRange",
                        {"--k", "1e999", "-o", "x.png"},
                        "--k '1e999' is beyond the range of a double"},
        SpiralUsageCase{
            "badSize", {"--size", "64x", "-o", "x.png"}, "--size must be W or WxH, not '64x'"},
        SpiralUsageCase{"sizeZero",
                        {"--size", "0", "-o", "x.png"},
                        "--size must be between 1 and 65535"},
        SpiralUsageCase{
            "sizeNegative", {"--size=-1", "-o", "x.png"}, "--size must be between 1 and 65535"},
        SpiralUsageCase{"sizeNegativeHeight",
                        {"--size", "8x-3", "-o", "x.png"},
                        "--size must be between 1 and 65535"},
        SpiralUsageCase{
            "badCenter", {"--center", "3", "-o", "x.png"}, "--center must be X,Y, not '3'"},
        SpiralUsageCase{"badType",
                        {"--type", "spiral", "-o", "x.png"},
                        "--type must be log or archimedes, not 'spiral'"},
        SpiralUsageCase{"badFade",
                        {"--fade-centre", "maybe", "-o", "x.png"},
                        "--fade-centre must be on or off, not 'maybe'"},
        SpiralUsageCase{
            "badBits", {"--bits", "12", "-o", "x.png"}, "--bits must be 8 or 16, not '12'"},
        SpiralUsageCase{"bitsWithNpy",
                        {"--bits", "16", "-o", "x.npy"},
                        "--bits cannot be used with a .npy file: it holds float32 values"},
        SpiralUsageCase{
            "bmpSixteen", {"--bits", "16", "-o", "x.bmp"}, "a .bmp file holds 8-bit values only"},
        SpiralUsageCase{"badExtension",
                        {"-o", "x.tif"},
                        "the output FILE must end in .png, .bmp, .npy or .pgm"},
        SpiralUsageCase{"framesOverwrite",
                        {"--frames", "3", "--phase-step", "10", "-o", "x.png"},
                        "with --frames, the output name needs a run of # for the frame number "
                        "(drift_###.png), or a .npy file"},
        SpiralUsageCase{
            "framesWithoutStep", {"--frames", "3", "-o", "x_#.png"}, "--frames needs --phase-step"},
        SpiralUsageCase{"clipping",
                        {"--mean", "0.8", "-o", "x.png"},
                        "--mean 0.8 with --contrast 1 gives values up to 1.6, outside [0, 1]; use "
                        "--clip to clip them"},
        SpiralUsageCase{
            "edge", {"--aperture", "10,-1", "-o", "x.png"}, "--aperture EDGE must be at least 0"},
        SpiralUsageCase{"radius", {"--inner", "-2", "-o", "x.png"}, "--inner R must be at least 0"},
        SpiralUsageCase{"supersample",
                        {"--supersample", "17", "-o", "x.png"},
                        "--supersample must be between 1 and 16"},
        SpiralUsageCase{"aliasing",
                        {"--type", "archimedes", "--a", "0.1", "-o", "x.png"},
                        "the rings themselves are too fine for --max-frequency 0.475"},
        SpiralUsageCase{"dutyZero",
                        {"--profile", "square", "--duty", "0", "-o", "x.png"},
                        "--duty must be greater than 0 and less than 1"},
        SpiralUsageCase{"dutyOne",
                        {"--profile", "square", "--duty", "1", "-o", "x.png"},
                        "--duty must be greater than 0 and less than 1"},
        SpiralUsageCase{"dutyWithTriangle",
                        {"--profile", "triangle", "--duty", "0.3", "-o", "x.png"},
                        "--duty cannot be used with --profile triangle"},
        SpiralUsageCase{"dutyWithTheSine",
                        {"--duty", "0.3", "-o", "x.png"},
                        "--duty cannot be used with --profile sine"},
        SpiralUsageCase{"badProfile",
                        {"--profile", "round", "-o", "x.png"},
                        "--profile must be sine, square, triangle or sawtooth, not 'round'"},
        SpiralUsageCase{"badAntialias",
                        {"--profile", "square", "--antialias", "gauss", "-o", "x.png"},
                        "--antialias must be box or none, not 'gauss'"},
        SpiralUsageCase{"unknownOption",
                        {"--colour", "red", "-o", "x.png"},
                        "--colour is not an option (--help lists them)"},
        SpiralUsageCase{"strayValue",
                        {"red", "-o", "x.png"},
                        "'red' follows no option that takes it (values follow their option: "
                        "--size 256)"},
        SpiralUsageCase{"givenTwice",
                        {"--size", "8", "--size", "9", "-o", "x.png"},
                        "--size is given more than once"},
        SpiralUsageCase{"noValue", {"-o", "x.png", "--size"}, "--size needs a value"},
        SpiralUsageCase{"extensionAlone",
                        {"-o", ".png"},
                        "the output FILE '.png' is an extension alone: it needs a name before "
                        "the .png (s.png)"},
        SpiralUsageCase{"directoryName",
                        {"-o", "out/"},
                        "the output FILE 'out/' names a directory: it needs a file name ending "
                        "in .png, .bmp, .npy or .pgm"},
        SpiralUsageCase{"numberInADirectory",
                        {"--frames", "2", "--phase-step", "3", "-o", "#/b.png"},
                        "with --frames, the run of # for the frame number must be in the file's "
                        "name, not in a directory (#/b.png)"},
        SpiralUsageCase{"stepWithoutFrames",
                        {"--phase-step", "3", "-o", "x.png"},
                        "--phase-step needs --frames"},
        SpiralUsageCase{"frequencyAboveHalf",
                        {"--max-frequency", "0.51", "-o", "x.png"},
                        "--max-frequency must be at most 0.5 cycles per pixel: higher "
                        "frequencies alias"}),
    [](const auto& param) { return param.param.name; });

// ---- Long jobs: a progress bar at a terminal; files too large for their file system refused.

TEST(RenderSpiral, ALongImageShowsItsRowsAtATerminal) {
    Scratch scratch;
    // Four bands of 8 MiB.
    const RunResult run = scratch.run_at_terminal(
        spiral({"--size", "1024x32768", "--supersample", "1", "--no-sidecar", "-o", "p.png"}));
    EXPECT_EQ(run.status, 0) << run.err;
    // A band of 8 MiB holds 8388608 / 1024 = 8192 rows of this width, so this is the bar after the
    // first of the four bands.
    EXPECT_NE(run.err.find("] 8192/32768 rows"), std::string::npos) << run.err;
    EXPECT_NE(run.err.find("[##############################] 32768/32768 rows"), std::string::npos)
        << run.err;
    // The last thing written must be a carriage return and the sequence that clears the line, so
    // that the shell's prompt starts on an empty line.
    EXPECT_TRUE(run.err.ends_with("\r\033[K")) << "the bar is left on the terminal";
    // Not at a terminal: nothing on standard error.
    EXPECT_EQ(scratch.run(spiral({"--size", "64", "-o", "q.png"})).err, "");
}

TEST(RenderSpiral, FilesLargerThanTheFreeSpaceAreRefusedBeforeDrawing) {
    struct Case {
        std::string output;
        // The file the error line names: for a numbered sequence it is the first frame, not the
        // pattern.
        std::string first_file;
    };
    // 100000 frames of 65535 x 65535: petabytes, more than any file system here holds.
    for (const Case& c : {Case{"big.npy", "big.npy"}, Case{"f_#####.bmp", "f_00000.bmp"}}) {
        Scratch scratch;
        const auto start = std::chrono::steady_clock::now();
        const RunResult run = scratch.run(
            spiral({"--size", "65535", "--frames", "100000", "--phase-step", "1", "-o", c.output}));
        // The generous limit is only there to tell a refusal from drawing: frames of this number
        // and size could not be drawn in ten seconds.
        EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(10));
        // The command line itself is valid, so this is a failed job with status 1 and not a usage
        // error with status 2.
        EXPECT_EQ(run.status, 1);
        // parse() throws if anything but white space follows the object, so this also demands that
        // the refusal is a single line and not one for each frame.
        const auto line = nlohmann::json::parse(run.out);
        EXPECT_EQ(line.value("output", ""), c.first_file);
        const std::string error = line.value("error", "");
        // Both totals start with "1.": the .npy stack needs 4 bytes per pixel, about 1.53 PiB, and
        // the .bmp frames 3 bytes per pixel in padded rows, about 1.14 PiB.
        EXPECT_TRUE(error.starts_with("the files need at least 1.")) << error;
        // The message holds the resolved path, so the work directory is made canonical too;
        // otherwise the test would fail where the temporary directory is reached through a
        // symbolic link.
        EXPECT_NE(error.find(" PiB but the file system of " +
                             fs::canonical(scratch.work()).string() + "/ has "),
                  std::string::npos)
            << error;
        EXPECT_TRUE(error.ends_with(" free: no space left on the device")) << error;
        EXPECT_TRUE(scratch.work_files().empty());
    }
}

// ---- Units: written once at the end, or on every number alike.

TEST(RenderSpiral, AUnitOnEveryNumberIsTheUnitOnceAtTheEnd) {
    // At 30 pixels per degree the pairs stand for an aperture of 12 pixels with an edge of 1.5, a
    // centre at 3,6 and a size of 30x15; the pair in px needs no conversion. Mixed forms, such as
    // a unit on the first number only, are usage errors.
    const std::pair<std::vector<std::string>, std::vector<std::string>> same[] = {
        {{"--aperture", "0.4deg,0.05deg"}, {"--aperture", "0.4,0.05deg"}},
        {{"--inner", "2px,1px"}, {"--inner", "2,1"}},
        {{"--center", "0.1deg,0.2deg"}, {"--center", "0.1,0.2deg"}},
        {{"--size", "1degx0.5deg"}, {"--size", "1x0.5deg"}},
    };
    Scratch scratch;
    // The hash of the samples stands for the picture, so two spellings are the same if their
    // hashes are. Every run writes u.png again in the same directory.
    const auto sha = [&](const std::vector<std::string>& given) {
        std::vector<std::string> args = {"--ppd", "30", "--no-sidecar", "-o", "u.png"};
        // A pair that sets the size itself must not get a second --size, because an option given
        // twice is refused.
        if (given[0] != "--size") args.insert(args.end(), {"--size", "24"});
        args.insert(args.end(), given.begin(), given.end());
        const RunResult run = scratch.run(spiral(args));
        EXPECT_EQ(run.status, 0) << given[1] << ": " << run.err;
        // A failed run returns null. Two failed runs would then compare equal, but the check
        // before this line has already recorded both failures.
        return run.status == 0 ? nlohmann::json::parse(run.out)["sha256"] : nlohmann::json();
    };
    for (const auto& [each, once] : same)
        EXPECT_EQ(sha(each), sha(once)) << each[1];
}

// ---- Pictures that are only background: drawn, with a warning on their line.

TEST(RenderSpiral, APictureOfOnlyBackgroundIsWarnedOf) {
    struct Case {
        std::vector<std::string> args;
        std::string warning; // none: no "warning" key
    };
    // Each warning has a neighbour that must stay silent: aperture 6 around an inner radius of 5
    // leaves a ring to see, four radial bars are a grating, and a contrast of 1e-4 is above
    // 1/2^17, which is about 7.6e-6.
    const Case cases[] = {
        {{"--aperture", "0"}, "--aperture R is 0: the picture is only the background"},
        {{"--aperture", "5", "--inner", "5,1"},
         "--inner R is at or beyond --aperture R: the picture is only the background"},
        {{"--phi", "0", "--n", "0"},
         "radial bars with --n 0 have no arms: the picture is one flat value"},
        {{"--aperture", "6", "--inner", "5,1"}, ""},
        {{"--phi", "0", "--n", "4"}, ""},
        // A contrast too small for any value to show: every pixel is the mean.
        {{"--contrast", "1e-300"},
         "--contrast times any pixel's window weight is at most 1/2^17: the picture shows no "
         "grating"},
        {{"--contrast", "-1e-300"},
         "--contrast times any pixel's window weight is at most 1/2^17: the picture shows no "
         "grating"},
        {{"--contrast", "1e-4"}, ""},
        // Contrast 0 is a blank frame asked for.
        {{"--contrast", "0"}, ""},
    };
    for (const Case& c : cases) {
        Scratch scratch;
        std::vector<std::string> args = {"--size", "16", "--supersample", "1", "-o", "s.png"};
        args.insert(args.end(), c.args.begin(), c.args.end());
        const RunResult run = scratch.run(spiral(args));
        // A warning does not make the job fail: the status stays 0 and, as checked below, the
        // picture is written all the same.
        EXPECT_EQ(run.status, 0) << run.err;
        const auto line = nlohmann::json::parse(run.out);
        // For the silent cases the key itself must be missing; an empty "warning" would not do.
        if (c.warning.empty())
            EXPECT_FALSE(line.contains("warning")) << run.out;
        else
            EXPECT_EQ(line.value("warning", ""), c.warning) << run.out;
        EXPECT_TRUE(fs::exists(scratch.work() / "s.png"));
    }
    // Whatever makes the windows hide the grating everywhere warns: decided from the model, and
    // the values written are the background alone.
    const std::string hidden =
        "no pixel's window weight exceeds 1/2^17: the picture is only the background";
    // The flag says whether the picture is blank. The blank routes reach the same state by
    // different options and must all give the same general text; the others use similar options
    // with values that leave something visible.
    const std::pair<std::vector<std::string>, bool> routes[] = {
        {{"--aperture", "1e-300"}, true},
        {{"--ppd", "1e-300", "--aperture", "8deg"}, true},
        {{"--gauss", "1e-300"}, true},
        {{"--wedge", "90,1e-300"}, true},
        {{"--k", "0.001"}, true},
        {{"--sf", "0.05@1e300"}, true},
        // A ring between the samples' radii: no sample falls in it.
        {{"--supersample", "1", "--fade-centre", "off", "--aperture", "1.2,0", "--inner", "1.1,0"},
         true},
        {{"--aperture", "4,1"}, false},
        {{"--wedge", "90,2"}, false},
        {{"--gauss", "1"}, false},
        {{"--k", "0.01", "--fade-centre", "off"}, false},
    };
    for (const auto& [route, blank] : routes) {
        Scratch scratch;
        std::vector<std::string> args = {"--size", "64", "-o", "s.png"};
        args.insert(args.end(), route.begin(), route.end());
        const RunResult run = scratch.run(spiral(args));
        ASSERT_EQ(run.status, 0) << route[0] << ": " << run.err;
        const auto line = nlohmann::json::parse(run.out);
        EXPECT_EQ(line.value("warning", ""), blank ? hidden : "") << route[0] << ": " << run.out;
        // The background of 0.5 is 127.5 on the scale of 0 to 255 and is written as 128. Comparing
        // the result with the flag checks both directions: a blank picture is flat at 128, and one
        // without a warning is not.
        EXPECT_EQ(line["min"] == 128 && line["max"] == 128, blank) << route[0] << ": " << run.out;
    }
    // A batch line words it with the batch's keys.
    Scratch scratch;
    // The batch is read from standard input. The message then names the key in quotes, as it
    // stands in the line, and not the --aperture option, which nobody typed.
    const RunResult run = scratch.run(spiral({"--size", "16", "--batch", "-"}),
                                      "{\"aperture\":0,\"output\":\"b.png\"}\n");
    EXPECT_EQ(nlohmann::json::parse(run.out).value("warning", ""),
              "\"aperture\" R is 0: the picture is only the background")
        << run.out;
}

// A sequence whose wedge turns is judged frame by frame: the warning is on the lines of exactly
// the frames that show nothing, and those are the background alone.
TEST(RenderSpiral, ATurningWedgeIsWarnedOfOnItsBlankFramesAlone) {
    struct Case {
        std::vector<std::string> args;
        std::vector<bool> blank; // per frame
    };
    // The wedge turns by half a turn per frame: 0, 180 and 360 degrees from where it starts.
    const std::vector<std::string> steps = {"--frames",     "3", "--wedge-step", "180",
                                            "--phase-step", "0"};
    // The same motion given by time: 360 degrees per second at 2 frames per second is again 180
    // degrees per frame, so both lists must blank the same frames.
    const std::vector<std::string> clock = {"--fps", "2", "--frames", "3", "--rotate", "360"};
    // The first list is taken by value and extended, so steps and clock can be used again
    // unchanged for the next case.
    const auto with = [](std::vector<std::string> args, const std::vector<std::string>& more) {
        args.insert(args.end(), more.begin(), more.end());
        return args;
    };
    // A narrow wedge at 0 points into the picture and one at 180 away from it. Starting at 0 the
    // angles are 0, 180, 360, so only the middle frame is blank; starting at 180 it is the first
    // and the last.
    const Case cases[] = {
        {with({"--wedge", "0,10"}, steps), {false, true, false}},
        {with({"--wedge", "180,10"}, steps), {true, false, true}},
        {with({"--wedge", "0,10"}, clock), {false, true, false}},
        {with({"--wedge", "180,10"}, clock), {true, false, true}},
    };
    const std::string hidden =
        "no pixel's window weight exceeds 1/2^17: the picture is only the background";
    for (const Case& c : cases) {
        Scratch scratch;
        // The centre at x = -20 lies to the left of the picture, so the whole picture is on one
        // side of it. With a centre inside, a wedge would show something at either angle and no
        // frame would be blank.
        const RunResult run =
            scratch.run(spiral(with({"--size", "64", "--center=-20,32", "-o", "w.npy"}, c.args)));
        ASSERT_EQ(run.status, 0) << c.args[1] << ": " << run.err;
        std::vector<nlohmann::json> lines;
        std::istringstream text(run.out);
        for (std::string line; std::getline(text, line);)
            lines.push_back(nlohmann::json::parse(line));
        // Must stop the test on a mismatch, because the loop uses the line's index to read the
        // three expected flags.
        ASSERT_EQ(lines.size(), 3U) << run.out;
        for (std::size_t f = 0; f < lines.size(); ++f) {
            EXPECT_EQ(lines[f].value("warning", ""), c.blank[f] ? hidden : "")
                << c.args[1] << " " << c.args[3] << ", frame " << f;
            // An .npy file holds floats, so the background is exactly 0.5 and needs no rounding as
            // in the 8-bit pictures.
            EXPECT_EQ(lines[f]["min"] == 0.5 && lines[f]["max"] == 0.5, c.blank[f])
                << c.args[1] << " " << c.args[3] << ", frame " << f;
        }
    }
}

// The help names the general rule of the warning, not only its special cases.
TEST(RenderSpiral, TheHelpSaysWhenAPictureIsWarnedOf) {
    Scratch scratch;
    const RunResult run = scratch.run(spiral({"--help"}));
    ASSERT_EQ(run.status, 0);
    std::string text = run.out;
    // Newlines become spaces so that the sentence is found wherever the help breaks its lines. A
    // continuation line with an indent would still not match.
    std::replace(text.begin(), text.end(), '\n', ' ');
    EXPECT_NE(text.find("a picture that is only background (aperture 0, inner radius at or beyond "
                        "the aperture, radial bars with no arms, or any parameters whose windows "
                        "leave no pixel a weight above 1/2^17) gives \"warning\", on each frame "
                        "that is."),
              std::string::npos)
        << run.out;
}

// ---- File errors: the job's line says why, status 1, no file, no debris.

TEST(RenderSpiral, UnwritableFileIsTheJobsErrorAndLeavesNothing) {
    Scratch scratch;
    const RunResult run = scratch.run(spiral({"--size", "16", "--supersample", "1", "--fade-centre",
                                              "off", "--type", "archimedes", "-o", "no/x.png"}));
    EXPECT_EQ(run.status, 1);
    // An Archimedes spiral without the fade has none of the four model values, so all are null.
    // The line has no min, max or sha256, since no picture was finished. "output" repeats the name
    // as given, while the error holds the absolute path.
    EXPECT_EQ(run.out, "{\"k\":null,\"phi\":null,\"p\":null,\"alias_radius\":null,\"output\":"
                       "\"no/x.png\",\"error\":\"ファイル " +
                           (fs::canonical(scratch.work()) / "no/x.png").string() +
                           " を作成できません: no such directory\"}\n");
    EXPECT_TRUE(scratch.work_files().empty());
}

TEST(RenderSpiral, AFrameThatCannotBeWrittenLeavesNoFrameAtAll) {
    Scratch scratch;
    fs::create_directory(scratch.work() / "f_1.png"); // frame 1's name is taken by a directory
    const RunResult run = scratch.run(
        spiral({"--size", "16", "--frames", "3", "--phase-step", "5", "-o", "f_#.png"}));
    EXPECT_EQ(run.status, 1);
    EXPECT_NE(run.out.find("\"output\":\"f_1.png\",\"error\":"), std::string::npos) << run.out;
    // Only the failed frame is reported. A line for frame 0 would announce a file that is then
    // taken away again.
    EXPECT_EQ(std::count(run.out.begin(), run.out.end(), '\n'), 1);
    // What is left is the directory the test made itself. Frame 0 comes before the failing one and
    // must not stay behind, and neither may a record.
    EXPECT_EQ(scratch.work_files(), std::vector<std::string>{"f_1.png"});
}

TEST(RenderSpiral, ASignalStopsALongImageAndLeavesNothing) {
    Scratch scratch;
    // Many bands of 8 MiB: the signal is seen at the next one.
    LiveRenderer renderer(spiral({"--size", "4096x32768", "--supersample", "1", "-o", "big.png"}),
                          scratch.work());
    // The temporary file shows that the handlers are in place and drawing has begun.
    for (int i = 0; i < 6000 && scratch.work_files().empty(); ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    // Without this check a renderer that never started writing would be sent the signal too early,
    // and the failure would look like one of signal handling.
    ASSERT_FALSE(scratch.work_files().empty());
    renderer.signal(SIGINT);
    // The wait is long because the band under way is finished first, which can take a while on a
    // slow machine.
    const std::optional<std::string> line = renderer.read_line(120000);
    ASSERT_TRUE(line.has_value());
    EXPECT_NE(line->find("\"output\":\"big.png\",\"error\":\"stopped by a signal\"}"),
              std::string::npos)
        << *line;
    // 128 + 2, the shell's convention for SIGINT: the renderer handled the signal and exited by
    // itself with this status.
    EXPECT_EQ(renderer.finish(), 130);
    EXPECT_TRUE(scratch.work_files().empty());
}

// ---- Batches.

TEST(RenderSpiral, BatchLinesInOrderWithDefaultsErrorsAndOneFileInInputOrder) {
    Scratch scratch;
    const std::string input = R"({"k":0.2,"output":"same.png"}
{"phi":30,"phase":"90","center":"10,6.5","output":"same.png"}
{"mean":"x","output":"bad.png"}

{"size":[1],"output":"bad.png"}
{"type":"archimedes","a":3,"fade-centre":false,"clip":true,"output":"arch.pgm","no-sidecar":true}
{"colour":1}
)";
    const RunResult run = scratch.run(
        spiral({"--size", "24x16", "--supersample", "1", "--bits", "16", "--batch", "-"}), input);
    // One bad line is enough for status 1, yet the lines after it are still carried out.
    EXPECT_EQ(run.status, 1);

    // The command line's options are the defaults of every line. Each expected job starts again
    // from them, since nothing carries over from one line to the next: the k of the first must not
    // reach the second, where it would clash with phi.
    SpiralParams base = sized(24, 16, 1);
    SpiralParams first = base;
    first.k = 0.2;
    SpiralParams second = base;
    second.phi = 30;
    // The line gives the phase as the string "90"; a number written as a string is accepted.
    second.phase = 90;
    second.centre_x = 10;
    second.centre_y = 6.5;
    SpiralParams third = base;
    third.type = SpiralType::Archimedes;
    third.a = 3;
    third.fade_centre = false;
    third.clip = true;
    const CoreImage one = core_image(first, SampleFormat::U16);
    const CoreImage two = core_image(second, SampleFormat::U16);
    const CoreImage three = core_image(third, SampleFormat::U16);
    // Results and errors are expected in the order of the input. The text after "line N:" names
    // the key in quotes and ends with a full stop, unlike the command line's messages.
    EXPECT_EQ(run.out, line_of(one, "same.png") + "\n" + line_of(two, "same.png") + "\n" +
                           "{\"error\":\"line 3: \\\"mean\\\" must be a number, not 'x'.\"}\n" +
                           "{\"error\":\"line 5: \\\"size\\\" must be a number, a string, a "
                           "boolean or null.\"}\n" +
                           line_of(three, "arch.pgm") + "\n" +
                           "{\"error\":\"line 7: \\\"colour\\\" is not a known key.\"}\n");
    // Both jobs aimed at same.png: the later one's picture stays.
    EXPECT_TRUE(decode(scratch.work() / "same.png").values == two.values);
    EXPECT_TRUE(decode(scratch.work() / "arch.pgm").values == three.values);
    // same.png and its record appear once, although two jobs wrote them; arch.pgm has no record
    // because its line asked for none.
    EXPECT_EQ(scratch.work_files(),
              (std::vector<std::string>{"arch.pgm", "same.png", "same.png.json"}));
}

// "output": null is no file, as in the classic batch: the line reports the model and nothing is
// drawn or written; without a file there is nowhere beside it for a map.
TEST(RenderSpiral, BatchLinesWithoutAnOutputReportTheirModelAndWriteNothing) {
    Scratch scratch;
    const std::string input = R"({"output":null}
{"phi":30,"output":null,"aperture":"0"}
{"output":null,"sf-map":"m.npy"}
)";
    // The -o here is a default like any other option, and the null in the lines must override it:
    // a.png may not appear.
    const RunResult run = scratch.run(
        spiral({"--size", "24x16", "--supersample", "1", "-o", "a.png", "--batch", "-"}), input);
    // Comes from the third line alone; a line without an output is not an error in itself.
    EXPECT_EQ(run.status, 1);
    const SpiralModel plain = resolve(sized(24, 16, 1));
    // The aperture of 0 is left out here: it does not change the four reported values and shows
    // only in the warning.
    SpiralParams tilted = sized(24, 16, 1);
    tilted.phi = 30;
    const SpiralModel second = resolve(tilted);
    // Leaves the object open, so that the caller can close it at once or add the warning first.
    // Nothing was drawn, so there is no min, max or sha256 to report.
    const auto keys = [](const SpiralModel& m) {
        return "{\"k\":" + optional_number(m.k_value) +
               ",\"phi\":" + optional_number(m.phi_degrees) +
               ",\"p\":" + optional_number(m.p_percent) +
               ",\"alias_radius\":" + optional_number(m.alias_radius) + ",\"output\":null";
    };
    EXPECT_EQ(run.out, keys(plain) + "}\n" + keys(second) +
                           ",\"warning\":\"\\\"aperture\\\" R is 0: the picture is only "
                           "the background\"}\n" +
                           "{\"error\":\"line 3: \\\"sf-map\\\" needs \\\"output\\\".\"}\n");
    EXPECT_EQ(scratch.work_files(), std::vector<std::string>{});
}

// A batch with a square profile of duty 0.3 as its default: a line's own profile drops the duty,
// and a line's bad duty is that line's error.
TEST(RenderSpiral, BatchLinesTakeTheProfileAndDutyOfTheDefaultsOrTheirOwn) {
    Scratch scratch;
    const std::string input = R"({"output":"a.png"}
{"profile":"triangle","output":"b.png"}
{"duty":0,"output":"c.png"}
)";
    const RunResult run =
        scratch.run(spiral({"--size", "20x14", "--supersample", "2", "--profile", "square",
                            "--duty", "0.3", "--no-sidecar", "--batch", "-"}),
                    input);
    EXPECT_EQ(run.status, 1);
    SpiralParams square = sized(20, 14, 2);
    square.profile = Profile::Square;
    square.duty = 0.3;
    // Built afresh and not from square: with the duty of 0.3 kept, a triangle would be refused, as
    // it is on the command line.
    SpiralParams triangle = sized(20, 14, 2);
    triangle.profile = Profile::Triangle;
    const CoreImage one = core_image(square, SampleFormat::U8);
    const CoreImage two = core_image(triangle, SampleFormat::U8);
    EXPECT_EQ(run.out, line_of(one, "a.png") + "\n" + line_of(two, "b.png") + "\n" +
                           "{\"error\":\"line 3: \\\"duty\\\" must be greater than 0 and less "
                           "than 1.\"}\n");
    EXPECT_TRUE(decode(scratch.work() / "a.png").values == one.values);
    EXPECT_TRUE(decode(scratch.work() / "b.png").values == two.values);
    EXPECT_EQ(scratch.work_files(), (std::vector<std::string>{"a.png", "b.png"}));
}

// Each line's map is its own model's, with the command line's ppd; frames share one map.
TEST(RenderSpiral, BatchLinesWriteTheirLocalFrequencyMaps) {
    Scratch scratch;
    const std::string input =
        R"({"sf":"2cpd@0.5deg","output":"a.png","sf-map":"a_map.npy"}
{"type":"archimedes","n":2,"frames":2,"phase-step":90,"output":"b_#.png","sf-map":"b_map.npy"}
)";
    const RunResult run =
        scratch.run(spiral({"--size", "24x16", "--ppd", "20", "--batch", "-"}), input);
    ASSERT_EQ(run.status, 0) << run.out;
    // Builds the model from option texts by set_parameter() and computes the map with the core.
    // The texts must include the defaults of the command line, size and ppd, besides the line's
    // own keys.
    const auto expect_map = [&](const char* file,
                                const std::vector<std::pair<std::string, std::string>>& texts) {
        StimulusJob job;
        for (const auto& [key, text] : texts)
            set_parameter(job, key, text);
        const SpiralModel model = resolve(job.params);
        // The map has two planes of 24 x 16 values, 768 in all. decode_npy() reports the planes as
        // two frames, which has nothing to do with the frames of a sequence.
        std::vector<float> expected(2 * 24 * 16);
        local_frequency_map(model, expected);
        const Decoded map = decode_npy(read_bytes(scratch.work() / file));
        EXPECT_EQ(map.frames, 2);
        // Stops before the loop if the lengths differ, since the loop indexes both vectors by the
        // expected length.
        ASSERT_EQ(map.values.size(), expected.size());
        for (std::size_t at = 0; at < expected.size(); ++at) {
            const auto got = static_cast<float>(map.values[at]);
            // The bits are compared, not the values: with == a NaN would not even equal itself,
            // and -0 would pass for 0. Going through double and back does not change a finite
            // float.
            EXPECT_EQ(std::memcmp(&got, &expected[at], sizeof got), 0) << file << " " << at;
        }
    };
    expect_map("a_map.npy", {{"size", "24x16"}, {"ppd", "20"}, {"sf", "2cpd@0.5deg"}});
    // The frames and the phase step are not among the texts, because the map does not depend on
    // the phase; one file serves both frames.
    expect_map("b_map.npy", {{"size", "24x16"}, {"ppd", "20"}, {"type", "archimedes"}, {"n", "2"}});
    EXPECT_EQ(scratch.work_files(),
              (std::vector<std::string>{"a.png", "a.png.json", "a_map.npy", "b_#.png.json",
                                        "b_0.png", "b_1.png", "b_map.npy"}));
}

// ---- The classic draw through the spiral command.

struct ClassicCase {
    std::string name;
    std::vector<std::string> spiral_args;
    std::vector<std::string> classic_args;
};

void PrintTo(const ClassicCase& c, std::ostream* os) {
    *os << c.name;
}

class RenderSpiralClassic : public ::testing::TestWithParam<ClassicCase> {};

// Draws the same picture by the spiral subcommand and by the renderer called without it, and
// compares the whole files, so headers and padding must agree as well as pixels.
TEST_P(RenderSpiralClassic, SameBmpAsTheClassicRenderer) {
    const ClassicCase& c = GetParam();
    Scratch scratch;
    // The classic call is given no size, so the spiral command has to be set to what it draws: 500
    // pixels square, one sample per pixel and no fade at the centre.
    std::vector<std::string> args = spiral({"--size", "500", "--supersample", "1", "--fade-centre",
                                            "off", "--no-sidecar", "-o", "x.bmp"});
    args.insert(args.end(), c.spiral_args.begin(), c.spiral_args.end());
    ASSERT_EQ(scratch.run(args).status, 0);
    std::vector<std::string> classic = c.classic_args;
    classic.insert(classic.end(), {"-o", "y.bmp"});
    ASSERT_EQ(scratch.run(classic).status, 0);
    const Bytes x = read_bytes(scratch.work() / "x.bmp");
    const Bytes y = read_bytes(scratch.work() / "y.bmp");
    // A difference in length is reported with both numbers and ends the test before the content is
    // compared.
    ASSERT_EQ(x.size(), y.size());
    EXPECT_TRUE(x == y);
}

// The classic options take k and a in thousandths: 0.1 is written there as 100, -0.05 as -50 and
// 7.5 as 7500. The number of arms is the same in both.
INSTANTIATE_TEST_SUITE_P(Sets, RenderSpiralClassic,
                         ::testing::Values(ClassicCase{"defaultK", {"--k", "0.1"}, {"--k", "100"}},
                                           ClassicCase{"fiveArmsNegativeK",
                                                       {"--n", "5", "--k=-0.05"},
                                                       {"--n", "5", "--k=-50"}},
                                           ClassicCase{"archimedes",
                                                       {"--type", "archimedes", "--a", "7.5"},
                                                       {"--type", "archimedes", "--a", "7500"}}),
                         [](const auto& param) { return param.param.name; });

} // namespace
} // namespace kestravel::render_test

namespace kestravel::render_test {
namespace {

// An image of several bands (each of 8 MiB at most, encoded on a second thread while the next is
// drawn, through two buffers used in turn) holds the raster's values of the whole image.
TEST(RenderSpiral, AnImageOfSeveralBandsIsTheWholeRaster) {
    Scratch scratch;
    // A row takes 1100 * 2 = 2200 bytes, so at most 3813 rows fit in 8 MiB and 9000 rows need at
    // least three bands. With three, the first buffer is used again while the test can still see
    // the effect.
    const RunResult run =
        scratch.run(spiral({"--size", "1100x9000", "--supersample", "1", "--bits", "16", "--center",
                            "300,4000.5", "--no-sidecar", "-o", "tall.pgm"}));
    ASSERT_EQ(run.status, 0) << run.err;
    SpiralParams p = sized(1100, 9000, 1);
    p.centre_x = 300;
    p.centre_y = 4000.5;
    const CoreImage core = core_image(p, SampleFormat::U16);
    // The spiral differs from row to row, so a band written twice, out of order or over another
    // one still being encoded would change the values.
    EXPECT_TRUE(decode(scratch.work() / "tall.pgm").values == core.values);
    // The min, max and hash must cover all the bands, as the core's digest over the whole raster
    // does.
    EXPECT_EQ(run.out, line_of(core, "tall.pgm") + "\n");
}

} // namespace
} // namespace kestravel::render_test
