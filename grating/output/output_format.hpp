#pragma once
// Which encoding a file name asks for, and the names of the frames of a sequence.

#include "grating/spiral/spiral_params.hpp" // SampleFormat

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace kestravel {

enum class ImageFormat { Png, Bmp, Pgm, Npy };

struct OutputFormat {
    ImageFormat image = ImageFormat::Png;
    SampleFormat sample = SampleFormat::U8;
    int channels = 1; // 3: R, G, B per pixel (.png; .npy as a last axis)

    bool operator==(const OutputFormat&) const = default;
};

// "png", "bmp", "pgm", "npy".
std::string_view format_name(ImageFormat format);
// "uint8", "uint16", "float32", "float64".
std::string_view sample_name(SampleFormat sample);

// The format the extension of the file name names, in any case: .png, .bmp, .npy, .pgm; none for
// any other name (a bare ".png" is a hidden file without an extension).
std::optional<ImageFormat> image_format_of(std::string_view file);

// image_format_of(), or kestravel::Error "the output FILE must end in .png, .bmp, .npy or .pgm".
ImageFormat image_format_from_name(std::string_view file);

// The values a format holds, narrowest first: .bmp uint8, .png and .pgm uint8 or uint16, .npy
// float32.
std::span<const SampleFormat> held_samples(ImageFormat format);

// The format for the file name holding `sample` values, or its usual values when none are asked
// for (8 bits; float32 for .npy). Throws kestravel::Error for values the format cannot hold:
// .bmp holds 8 bits, .png and .pgm 8 or 16, .npy float32.
OutputFormat output_format(std::string_view file, std::optional<SampleFormat> sample);

// Throws kestravel::Error when the format cannot hold such values (as output_format() does).
void check_sample_format(ImageFormat image, SampleFormat sample);

// The file name of frame `frame` of a sequence: the last run of '#' in the name part (not in the
// directories) becomes the frame number, zero-padded to the run's length; a wider number is
// written in full. A name without '#' is returned as it is. Throws kestravel::Error for a
// negative frame.
std::string frame_file_name(std::string_view pattern, std::int64_t frame);

// Whether the name part holds a '#' to number frames with.
bool has_frame_number(std::string_view pattern);

// How many separate runs of '#' the name part holds ("a_##_#.png": 2).
int frame_number_runs(std::string_view pattern);

} // namespace kestravel
