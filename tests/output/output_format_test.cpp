/*
 * Checks how a file name and an optional sample format are resolved to an output format, and how
 * frame numbers are filled into file name patterns. output_format either returns a pair of image
 * and sample format or throws Error; the tests turn both outcomes into text, so one table covers
 * acceptance and refusal. held_samples is compared with what output_format really accepts, so the
 * two must change together.
 */
#include "grating/error.hpp"
#include "grating/output/output_format.hpp"

#include <gtest/gtest.h>
#include <optional>
#include <string>
#include <utility>

namespace kestravel {
namespace {

TEST(OutputFormat, FromFileName) {
    using S = SampleFormat;
    // An empty asked means that no sample format was requested, and the expected text then shows
    // the default: uint8 for png, bmp and pgm, float32 for npy.
    struct Case {
        const char* file;
        std::optional<S> asked;
        const char* result; // "format sample" or the error
    };
    // Only the last extension of the name part decides, in any letter case: dir.npy/OUT.PNG is a
    // png and out.png.gz is refused. A bare extension and a trailing slash get messages of their
    // own, while "png" without a dot gets the general one.
    const Case cases[] = {
        {"out.png", std::nullopt, "png uint8"},
        {"out.png", S::U16, "png uint16"},
        {"dir.npy/OUT.PNG", S::U8, "png uint8"},
        {"a.b.Bmp", std::nullopt, "bmp uint8"},
        {"x.bmp", S::U16, "a .bmp file holds 8-bit values only"},
        {"x.bmp", S::F32, "a .bmp file holds 8-bit values only"},
        {"stack.npy", std::nullopt, "npy float32"},
        {"stack.NpY", S::F32, "npy float32"},
        {"stack.npy", S::U8, "a .npy file holds float32 values only"},
        {"stack.npy", S::F64, "a .npy file holds float32 values only"},
        {"g.pgm", S::U16, "pgm uint16"},
        {"g.PGM", std::nullopt, "pgm uint8"},
        {"g.pgm", S::F32, "a .pgm file holds 8- or 16-bit values only"},
        {"g.png", S::F64, "a .png file holds 8- or 16-bit values only"},
        {"picture.tif", S::U8, "the output FILE must end in .png, .bmp, .npy or .pgm"},
        {"png", std::nullopt, "the output FILE must end in .png, .bmp, .npy or .pgm"},
        {".png", std::nullopt,
         "the output FILE '.png' is an extension alone: it needs a name before the .png (s.png)"},
        {"out/.PNG", std::nullopt,
         "the output FILE 'out/.PNG' is an extension alone: it needs a name before the .png "
         "(s.png)"},
        {"out.png/", std::nullopt,
         "the output FILE 'out.png/' names a directory: it needs a file name ending in .png, "
         ".bmp, .npy or .pgm"},
        {"out.png.gz", std::nullopt, "the output FILE must end in .png, .bmp, .npy or .pgm"},
        {"", std::nullopt, "the output FILE must end in .png, .bmp, .npy or .pgm"},
    };
    for (const Case& c : cases) {
        std::string result;
        try {
            const OutputFormat f = output_format(c.file, c.asked);
            result = std::string(format_name(f.image)) + " " + std::string(sample_name(f.sample));
        } catch (const Error& e) {
            result = e.what();
        }
        EXPECT_EQ(result, c.result) << c.file;
    }
}

// The lists Python's save() names in its refusals: each is exactly what the writer accepts.
TEST(OutputFormat, HeldValuesAreWhatTheWriterAccepts) {
    // The names are compared as one string, so the order within held_samples matters as well:
    // uint8 has to come before uint16.
    const std::pair<const char*, const char*> held[] = {
        {"a.png", "uint8 uint16"},
        {"a.bmp", "uint8"},
        {"a.pgm", "uint8 uint16"},
        {"a.npy", "float32"},
    };
    for (const auto& [file, names] : held) {
        // The ASSERT below ends the test on an empty result, before *image is read.
        const std::optional<ImageFormat> image = image_format_of(file);
        ASSERT_TRUE(image) << file;
        std::string listed, accepted;
        for (const SampleFormat sample : held_samples(*image))
            listed += (listed.empty() ? "" : " ") + std::string(sample_name(sample));
        // The sample formats are listed by hand. A new SampleFormat has to be added here, or its
        // acceptance by output_format goes unnoticed.
        for (const SampleFormat sample :
             {SampleFormat::U8, SampleFormat::U16, SampleFormat::F32, SampleFormat::F64}) {
            // A refusal throws before the append, so accepted collects just the samples for which
            // output_format returned.
            try {
                output_format(file, sample);
                accepted += (accepted.empty() ? "" : " ") + std::string(sample_name(sample));
            } catch (const Error&) {
            }
        }
        EXPECT_EQ(listed, names) << file;
        EXPECT_EQ(accepted, names) << file;
    }
    // Where output_format throws, image_format_of answers with an empty optional.
    EXPECT_FALSE(image_format_of(".png"));
    EXPECT_FALSE(image_format_of("out.png.gz"));
}

TEST(OutputFormat, FrameNames) {
    struct Case {
        const char* pattern;
        std::int64_t frame;
        const char* name;
    };
    // The count of # signs is a minimum width, filled with zeros: ### turns 7 into 007, but 12345
    // is kept whole and not cut. A pattern without # in its name part comes back unchanged,
    // whatever the frame.
    const Case cases[] = {
        {"drift_###.png", 7, "drift_007.png"},
        {"drift_###.png", 0, "drift_000.png"},
        {"drift_###.png", 999, "drift_999.png"},
        {"drift_###.png", 12345, "drift_12345.png"},
        {"#.png", 42, "42.png"},
        {"a##_b###.pgm", 5, "a##_b005.pgm"},             // the last run only
        {"run#3/frame_##.npy", 4, "run#3/frame_04.npy"}, // not in a directory
        {"run#3/frame.png", 4, "run#3/frame.png"},       // none in the name part
        {"still.bmp", 9, "still.bmp"},
        {"x/##/####", 123, "x/##/0123"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(frame_file_name(c.pattern, c.frame), c.name) << c.pattern;
    // The same rule as in frame_file_name: a # counts only after the last slash.
    EXPECT_TRUE(has_frame_number("out/drift_#.png"));
    EXPECT_FALSE(has_frame_number("out#/drift.png"));
    // Frame numbers start at 0; a negative one is refused and not printed with a minus sign.
    EXPECT_THROW(frame_file_name("f_#.png", -1), Error);
}

} // namespace
} // namespace kestravel
