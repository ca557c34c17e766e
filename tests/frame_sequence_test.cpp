// A sequence drawn into memory (Python's frames, Octave's kestravel_frames) is the sequence the
// writer writes: the same refusals, and every frame the same picture.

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

const Texts sequences[] = {
    {{"size", "24x20"}, {"frames", "3"}, {"phase-step", "40"}},
    {{"size", "24"},
     {"frames", "3"},
     {"phase-step", "0"},
     {"wedge", "30,90,5"},
     {"wedge-step", "100"}},
    {{"size", "24"},
     {"fps", "60"},
     {"duration", "0.05"},
     {"drift", "2"},
     {"rotate", "90"},
     {"wedge", "0,120"},
     {"ramp", "0.02"}},
    {{"size", "24"}, {"fps", "30"}, {"frames", "4"}, {"counterphase", "8,square"}},
};

TEST(FrameSequence, EveryFrameIsTheWritersPicture) {
    for (const Texts& texts : sequences) {
        const StimulusJob job = job_of(texts);
        const FrameSequence sequence(job);
        StimulusJob written = job;
        written.output = "frame_#.png";
        const StimulusWriter writer(written);
        ASSERT_EQ(sequence.count(), writer.stimulus().frames);
        ASSERT_GT(sequence.count(), 1);
        for (std::int32_t f = 0; f < sequence.count(); ++f)
            EXPECT_EQ(picture(sequence.model(f)), picture(writer.frame_model(f)))
                << texts.front().second << " frame " << f;
        EXPECT_NE(picture(sequence.model(0)), picture(sequence.model(1)));
    }
}

TEST(FrameSequence, RefusesWhatTheWriterRefuses) {
    const Texts faults[] = {
        {{"frames", "100001"}, {"phase-step", "1"}},
        {{"frames", "3"}},
        {{"wedge-step", "10"}, {"frames", "3"}, {"phase-step", "1"}},
        {{"wedge", "0,90"}, {"wedge-step", "10"}},
        {{"frames", "3"}, {"phase-step", "1e308"}, {"phase", "1e308"}},
        {{"drift", "1"}, {"frames", "3"}},
    };
    for (const Texts& texts : faults) {
        const StimulusJob job = job_of(texts);
        StimulusJob written = job;
        written.output = "frames.npy";
        Refusal from_writer;
        try {
            (void)StimulusWriter(written);
            ADD_FAILURE() << "the writer took " << texts.front().first;
        } catch (const Refused& e) {
            from_writer = e.refusal();
        }
        try {
            (void)FrameSequence(job);
            ADD_FAILURE() << "the sequence took " << texts.front().first;
        } catch (const Refused& e) {
            EXPECT_EQ(e.refusal(), from_writer);
        }
    }
}

} // namespace
} // namespace kestravel
