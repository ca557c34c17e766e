/*
 * Chooses the encoding and value type of an output from its file name, and turns a '#' pattern
 * into the names of numbered frames. output_format() gets the encoding from
 * image_format_from_name(), fills in a default value type and has check_sample_format() test the
 * pair against held_samples(), so that table decides what is accepted. Both halves look only at
 * what follows the last '/', so dots and '#' in directory names have no effect. No state is kept
 * between calls; unusable names, values and frame numbers are thrown as Error.
 */
#include "grating/output/output_format.hpp"

#include "grating/error.hpp"

#include <algorithm>
#include <array>

namespace kestravel {
namespace {

std::string_view name_part(std::string_view path) {
    const std::size_t slash = path.rfind('/');
    return slash == std::string_view::npos ? path : path.substr(slash + 1);
}

// Only A to Z in `text` are folded, whatever the locale. The suffix is compared as it stands, so
// it must be given in lower case: a capital in it could never match.
bool ends_with_ignoring_case(std::string_view text, std::string_view lower_suffix) {
    if (text.size() < lower_suffix.size()) return false;
    text.remove_prefix(text.size() - lower_suffix.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        char c = text[i];
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
        if (c != lower_suffix[i]) return false;
    }
    return true;
}

} // namespace

std::string_view format_name(ImageFormat format) {
    switch (format) {
    case ImageFormat::Png:
        return "png";
    case ImageFormat::Bmp:
        return "bmp";
    case ImageFormat::Pgm:
        return "pgm";
    case ImageFormat::Npy:
        return "npy";
    }
    return "?";
}

std::string_view sample_name(SampleFormat sample) {
    switch (sample) {
    case SampleFormat::U8:
        return "uint8";
    case SampleFormat::U16:
        return "uint16";
    case SampleFormat::F32:
        return "float32";
    case SampleFormat::F64:
        return "float64";
    }
    return "?";
}

// In the order the messages name them.
constexpr std::array image_formats = {ImageFormat::Png, ImageFormat::Bmp, ImageFormat::Npy,
                                      ImageFormat::Pgm};

std::optional<ImageFormat> image_format_of(std::string_view file) {
    const std::string_view name = name_part(file);
    for (ImageFormat format : image_formats) {
        const std::string suffix = "." + std::string(format_name(format));
        // A bare ".png" is a hidden file without an extension.
        if (name.size() > suffix.size() && ends_with_ignoring_case(name, suffix)) return format;
    }
    return std::nullopt;
}

ImageFormat image_format_from_name(std::string_view file) {
    // From here on the name is already refused; the tests below only pick the most helpful
    // message.
    if (const std::optional<ImageFormat> format = image_format_of(file)) return *format;
    const std::string_view name = name_part(file);
    for (ImageFormat format : image_formats) {
        const std::string suffix = "." + std::string(format_name(format));
        // Equal length means nothing stands before the dot: "out/.PNG" has the name ".PNG", as
        // long as ".png", and gets the hint "(s.png)".
        if (name.size() == suffix.size() && ends_with_ignoring_case(name, suffix))
            throw Error("the output FILE '" + std::string(file) + "' is an extension alone: it " +
                        "needs a name before the " + suffix + " (s" + suffix + ")");
    }
    // A path ending in '/' has an empty name. An empty `file` has one too but names no directory,
    // so it falls through to the general message.
    if (name.empty() && !file.empty())
        throw Error("the output FILE '" + std::string(file) +
                    "' names a directory: it needs a file name ending in .png, .bmp, .npy or "
                    ".pgm");
    throw Error("the output FILE must end in .png, .bmp, .npy or .pgm");
}

// The arrays are static because the returned span only points at them and must stay valid after
// the call.
std::span<const SampleFormat> held_samples(ImageFormat format) {
    static constexpr std::array bytes = {SampleFormat::U8};
    static constexpr std::array integers = {SampleFormat::U8, SampleFormat::U16};
    static constexpr std::array floats = {SampleFormat::F32};
    switch (format) {
    case ImageFormat::Bmp:
        return bytes;
    case ImageFormat::Png:
    case ImageFormat::Pgm:
        return integers;
    case ImageFormat::Npy:
        return floats;
    }
    return {};
}

void check_sample_format(ImageFormat image, SampleFormat wanted) {
    const std::span<const SampleFormat> held = held_samples(image);
    // F64 is in none of the lists, so it is refused for every image format.
    if (std::find(held.begin(), held.end(), wanted) != held.end()) return;
    switch (image) {
    case ImageFormat::Bmp:
        throw Error("a .bmp file holds 8-bit values only");
    case ImageFormat::Png:
    case ImageFormat::Pgm:
        throw Error("a ." + std::string(format_name(image)) +
                    " file holds 8- or 16-bit values only");
    case ImageFormat::Npy:
        throw Error("a .npy file holds float32 values only");
    }
}

OutputFormat output_format(std::string_view file, std::optional<SampleFormat> sample) {
    const ImageFormat image = image_format_from_name(file);
    const SampleFormat usual = image == ImageFormat::Npy ? SampleFormat::F32 : SampleFormat::U8;
    const SampleFormat wanted = sample.value_or(usual);
    check_sample_format(image, wanted);
    // The channel count is not given here and keeps its default of 1.
    return {image, wanted};
}

bool has_frame_number(std::string_view pattern) {
    return name_part(pattern).find('#') != std::string_view::npos;
}

// Counts a run at its first '#', the one whose predecessor is something else: "##a#" counts at the
// first and the last '#', giving 2.
int frame_number_runs(std::string_view pattern) {
    int runs = 0;
    char before = '\0';
    for (const char c : name_part(pattern)) {
        if (c == '#' && before != '#') ++runs;
        before = c;
    }
    return runs;
}

std::string frame_file_name(std::string_view pattern, std::int64_t frame) {
    if (frame < 0) throw Error("frame numbers start at 0, not " + std::to_string(frame));
    // An index into the whole pattern, so that the directories can be copied unchanged. For
    // "d#/f_###.png" it is 3, `last` is 7, `first` becomes 5 and the run is 3 long: frame 7 gives
    // "d#/f_007.png", frame 1234 "d#/f_1234.png".
    const std::size_t name_at = pattern.size() - name_part(pattern).size();
    const std::size_t last = pattern.rfind('#');
    // A last '#' before the name belongs to a directory and is not replaced.
    if (last == std::string_view::npos || last < name_at) return std::string(pattern);
    std::size_t first = last;
    // The bound is tested first, so a name that begins with '#' never leads to a read before its
    // start.
    while (first > name_at && pattern[first - 1] == '#')
        --first;
    const std::size_t run = last + 1 - first;
    std::string number = std::to_string(frame);
    if (number.size() < run) number.insert(0, run - number.size(), '0');
    return std::string(pattern.substr(0, first)) + number + std::string(pattern.substr(last + 1));
}

} // namespace kestravel
