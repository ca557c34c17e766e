/*
 * Checks the JSON record written beside an output file, from the spelling of single numbers and
 * strings up to a whole record compared character by character. example_model and example_job
 * supply matching inputs, and sidecar_json combines them with the output format and the frame
 * list. The text is then parsed again, and its params are passed to job_from_json, which must
 * return the job it came from. A change to a key, its order or the indentation therefore has to be
 * made in the expected text as well.
 */
#include "grating/output/sidecar.hpp"
#include "grating/version.hpp"

#include <cstdlib>
#include <gtest/gtest.h>
#include <limits>
#include <nlohmann/json.hpp>
#include <string>

namespace kestravel {
namespace {

TEST(Sidecar, NumbersReadBackToTheSameDouble) {
    struct Case {
        double value;
        const char* text;
    };
    // Each number has the shortest text that still reads back to the same double: 0.1 stays 0.1,
    // but 0.1 + 0.2 needs 17 digits. JSON has no infinity or NaN, so both become null.
    const Case cases[] = {
        {0.1, "0.1"},
        {0.5, "0.5"},
        {1024, "1024"},
        {-0.0, "-0"},
        {1e-300, "1e-300"},
        {5e-324, "5e-324"},
        {1.7976931348623157e308, "1.7976931348623157e+308"},
        {0.1 + 0.2, "0.30000000000000004"},
        {3.141592653589793 / 180, "0.017453292519943295"},
        {std::numeric_limits<double>::infinity(), "null"},
        {std::numeric_limits<double>::quiet_NaN(), "null"},
    };
    for (const Case& c : cases) {
        const std::string text = json_number(c.value);
        EXPECT_EQ(text, c.text);
        // null is skipped because strtod would read it as 0. For -0.0 the text comparison alone
        // checks the sign, since -0.0 == 0.0.
        if (text != "null") {
            EXPECT_EQ(std::strtod(text.c_str(), nullptr), c.value) << text;
        }
    }
    EXPECT_EQ(json_string("a\"b\\c\n\x01 é"), "\"a\\\"b\\\\c\\u000a\\u0001 é\"");
}

// The fields are filled by hand, with no call that derives one from another, so a changed
// parameter must be carried over to the matching model field and to the expected text in
// WholeRecord.
SpiralModel example_model() {
    SpiralModel m;
    m.params.width = 640;
    m.params.height = 480;
    m.params.centre_x = 320.25;
    m.params.centre_y = 240;
    m.params.phi = 30;
    m.params.phase = 12.5;
    m.params.contrast = 0.3;
    m.params.aperture = Ring{200, 3};
    m.params.supersample = 2;
    m.phase = PhaseLaw::Logarithmic;
    m.n = 3;
    m.a = 10;
    m.k = 0.19245008972987526;
    // params.phase is in degrees and phase0 in radians: 12.5 degrees give the 0.2181661564992912
    // of the record.
    m.phase0 = 12.5 * 3.141592653589793 / 180;
    m.centre_x = 320.25;
    m.centre_y = 240;
    m.contrast = 0.3;
    m.k_value = m.k;
    m.phi_degrees = 30;
    m.p_percent = 29.83;
    m.alias_radius = 1.8;
    m.value_min = 0.35;
    m.value_max = 0.65;
    return m;
}

// The values are given by position. In the record 16 appears as bits, 2 as frames, 22.5 as
// phase-step and the pattern as output.
StimulusJob example_job() {
    // frames given, as a record's params give it
    return {example_model().params, 16, 2, 22.5, "drift_###.png", true, {}, {}, true};
}

TEST(Sidecar, WholeRecord) {
    // The second name contains quotes, so that escaping is checked inside a record too. The short
    // digests are copied as they are.
    const FrameRecord frames[] = {
        {0, "drift_000.png", {"ab12", 89, 166}},
        {22.5, "drift_\"1\".png", {"cd34", 90, 165}},
    };
    const std::string text =
        sidecar_json(example_job(), example_model(), {ImageFormat::Png, SampleFormat::U16}, frames);
    // The literal is split so that program_version can be inserted, and a new version number does
    // not break the test. params holds what was asked for and model what was worked out: k is null
    // in the first, because phi was given, and a number in the second.
    const std::string expected = R"({
  "schema": 3,
  "program": "Kestravel",
  "version": ")" + std::string(program_version) +
                                 R"(",
  "output": {
    "format": "png",
    "sample": "uint16"
  },
  "params": {
    "size": "640x480",
    "type": "log",
    "n": 3,
    "a": 10,
    "k": null,
    "phi": 30,
    "p": null,
    "phase": 12.5,
    "mean": 0.5,
    "contrast": 0.3,
    "background": null,
    "clip": false,
    "aperture": "200,3",
    "inner": null,
    "fade-centre": true,
    "fade-edge": 3,
    "max-frequency": 0.475,
    "supersample": 2,
    "center": "320.25,240",
    "frames": 2,
    "phase-step": 22.5,
    "bits": 16,
    "output": "drift_###.png"
  },
  "model": {
    "phase": "logarithmic",
    "n": 3,
    "a": 10,
    "k": 0.19245008972987526,
    "phase0": 0.2181661564992912,
    "centre_x": 320.25,
    "centre_y": 240,
    "mean": 0.5,
    "contrast": 0.3,
    "background": 0.5,
    "k_value": 0.19245008972987526,
    "phi_degrees": 30,
    "p_percent": 29.83,
    "alias_radius": 1.8,
    "value_min": 0.35,
    "value_max": 0.65
  },
  "frames": [
    {
      "phase": 0,
      "file": "drift_000.png",
      "sha256": "ab12",
      "min": 89,
      "max": 166
    },
    {
      "phase": 22.5,
      "file": "drift_\"1\".png",
      "sha256": "cd34",
      "min": 90,
      "max": 165
    }
  ]
}
)";
    EXPECT_EQ(text, expected);
    // And it is JSON whose reals read back exactly.
    const nlohmann::json parsed = nlohmann::json::parse(text);
    EXPECT_EQ(parsed["model"]["phase0"].get<double>(), example_model().phase0);
    EXPECT_EQ(parsed["frames"][1]["file"], "drift_\"1\".png");
    // Its params are a batch line of the same job.
    EXPECT_EQ(job_from_json(parsed["params"].dump(), StimulusJob{}), example_job());
    // The .json is added to the full name and does not replace .png, so outputs that differ only
    // in extension get separate records.
    EXPECT_EQ(sidecar_file_name("out/drift_000.png"), "out/drift_000.png.json");
}

TEST(Sidecar, EmptyFrameListAndRadial) {
    // Apart from the phase law and the spiral type, the defaults stand. The two are set separately
    // because the record names them separately, as radial and as archimedes.
    SpiralModel m;
    m.phase = PhaseLaw::Radial;
    m.params.type = SpiralType::Archimedes;
    const std::string text = sidecar_json(
        StimulusJob{m.params, std::nullopt, 1, std::nullopt, std::nullopt, true, {}, {}}, m,
        {ImageFormat::Npy, SampleFormat::F32}, {});
    // An empty list closes on its own line, and the record still ends with a newline.
    EXPECT_NE(text.find("\"frames\": []\n}\n"), std::string::npos) << text;
    EXPECT_NE(text.find("\"phase\": \"radial\""), std::string::npos);
    EXPECT_NE(text.find("\"type\": \"archimedes\""), std::string::npos);
    EXPECT_NE(text.find("\"sample\": \"float32\""), std::string::npos);
    // accept checks the syntax alone and returns false on bad text where parse would throw.
    EXPECT_TRUE(nlohmann::json::accept(text));
}

} // namespace
} // namespace kestravel
