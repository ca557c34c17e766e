// A sequence's frames: each is the single stimulus its frame rule gives (the phase stepped, the
// wedge turned), and a job with several faults is refused for the first of them in the order
// the writer checks: the count and steps, the file names, every frame's numbers, the model.

#include "grating/raster/raster.hpp"
#include "grating/spiral/frame_sequence.hpp"
#include "grating/spiral/stimulus_writer.hpp"

#include <gtest/gtest.h>
#include <string>
#include <utility>
#include <vector>

namespace kestravel {
namespace {

using Texts = std::vector<std::pair<std::string, std::string>>;

StimulusJob job_of(const Texts& texts) {
    StimulusJob job;
    for (const auto& [key, text] : texts)
        set_parameter(job, key, text);
    return job;
}

std::vector<double> picture(const SpiralModel& model) {
    std::vector<double> values(static_cast<std::size_t>(model.params.width) *
                               static_cast<std::size_t>(model.params.height));
    draw_rows(model, 0, model.params.height, std::span<double>(values));
    return values;
}

std::vector<double> picture_of(const Texts& texts) {
    return picture(resolve(job_of(texts).params));
}

// The writer of a sequence into one .npy file: its frames without any name checks.
StimulusWriter sequence_of(const Texts& texts) {
    StimulusJob job = job_of(texts);
    job.output = "frames.npy";
    return StimulusWriter(job);
}

TEST(FrameSequence, EachFrameIsTheStimulusItsRuleGives) {
    const StimulusWriter stepped =
        sequence_of({{"size", "24x20"}, {"phase", "5"}, {"frames", "3"}, {"phase-step", "40"}});
    EXPECT_EQ(picture(stepped.frame_model(0)), picture_of({{"size", "24x20"}, {"phase", "5"}}));
    EXPECT_EQ(picture(stepped.frame_model(2)), picture_of({{"size", "24x20"}, {"phase", "85"}}));

    const StimulusWriter turned = sequence_of({{"size", "24"},
                                               {"frames", "3"},
                                               {"phase-step", "0"},
                                               {"wedge", "30,90,5"},
                                               {"wedge-step", "100"}});
    EXPECT_EQ(picture(turned.frame_model(2)), picture_of({{"size", "24"}, {"wedge", "230,90,5"}}));
    EXPECT_NE(picture(turned.frame_model(1)), picture(turned.frame_model(0)));

    // On a clock, --duration sets the count: 0.05 s at 60 frames a second.
    const StimulusWriter clocked =
        sequence_of({{"size", "8"}, {"fps", "60"}, {"duration", "0.05"}, {"drift", "2"}});
    EXPECT_EQ(clocked.stimulus().frames, 3);
    EXPECT_EQ(picture(clocked.frame_model(1)), picture_of({{"size", "8"}, {"phase", "12"}}));
}

struct OrderCase {
    const char* name;
    Texts texts;
    const char* output;
    const char* refused; // the parameter named
};

TEST(FrameSequence, TheFirstFaultInTheWritersOrderIsTheOneNamed) {
    const OrderCase cases[] = {
        {"countBeforeName", {{"frames", "0"}}, "x.png", "frames"},
        {"stepBeforeName", {{"frames", "3"}}, "x.png", "phase-step"},
        {"nameBeforeModel",
         {{"frames", "3"}, {"phase-step", "10"}, {"mean", "0.9"}},
         "x.png",
         "output"},
        {"nameBeforeLastFrame",
         {{"frames", "3"}, {"phase-step", "1e308"}, {"phase", "1e308"}},
         "x.png",
         "output"},
        {"lastFrameBeforeModel",
         {{"frames", "3"}, {"phase-step", "1e308"}, {"phase", "1e308"}, {"mean", "0.9"}},
         "x_#.png",
         "phase-step"},
    };
    for (const OrderCase& c : cases) {
        StimulusJob job = job_of(c.texts);
        job.output = c.output;
        try {
            (void)StimulusWriter(job);
            ADD_FAILURE() << c.name << ": taken";
        } catch (const Refused& e) {
            EXPECT_EQ(e.refusal().parameter, c.refused) << c.name << ": " << e.what();
        }
    }
}

TEST(FrameSequence, StepsInMemoryAllowOneFrameButNeedTheirWedge) {
    StimulusJob one = job_of({{"wedge", "0,90"}, {"wedge-step", "10"}});
    EXPECT_NO_THROW(check_steps_in_memory(one));
    StimulusJob bare = job_of({{"wedge-step", "10"}, {"frames", "3"}, {"phase-step", "1"}});
    try {
        check_steps_in_memory(bare);
        ADD_FAILURE() << "a wedge step without a wedge was taken";
    } catch (const Refused& e) {
        EXPECT_EQ(e.refusal(),
                  (Refusal{"wedge-step", RefusalKind::Missing, "{wedge-step} needs {wedge}", {}}));
    }
}

} // namespace
} // namespace kestravel
