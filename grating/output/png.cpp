#include "grating/output/png.hpp"

#include "grating/error.hpp"
#include "grating/output/image_size.hpp"
#include "grating/version.hpp"

#include <csetjmp>
#include <cstring>
#include <exception>
#include <png.h>
#include <string>
#include <vector>
#include <zlib.h>

// libpng reports failures by longjmp from C frames. No C++ exception may cross those frames, and
// no frame a longjmp skips may own an object with a destructor: every libpng call runs inside
// guarded() below, the callbacks catch everything and longjmp only after leaving their catch
// block, and the C++ exception is thrown once control is back in ordinary code.

namespace kestravel {

struct PngWriter::State {
    ByteSink* sink = nullptr;
    png_structp png = nullptr;
    png_infop info = nullptr;
    std::int32_t width = 0;
    std::int32_t height = 0;
    int bits = 8;
    int channels = 1;
    std::int64_t rows_done = 0;
    bool failed = false;
    bool finished = false;
    std::exception_ptr sink_error;
    char message[200] = {};
    std::string software;
    std::vector<png_byte> row; // one 16-bit row, big-endian

    ~State() { png_destroy_write_struct(&png, &info); }

    std::size_t row_values() const {
        return static_cast<std::size_t>(width) * static_cast<std::size_t>(channels);
    }

    [[noreturn]] void throw_failure() {
        failed = true;
        if (sink_error) {
            std::exception_ptr e = sink_error;
            sink_error = nullptr;
            std::rethrow_exception(e);
        }
        throw Error(std::string("PNG encoding failed: ") + message);
    }

    void check_usable() const {
        if (failed) throw Error("the PNG writer has already failed");
        if (finished) throw Error("the PNG file is already finished");
    }
};

namespace {

using State = PngWriter::State;

void on_error(png_structp png, png_const_charp text) {
    auto* state = static_cast<State*>(png_get_error_ptr(png));
    std::strncpy(state->message, text != nullptr ? text : "", sizeof state->message - 1);
    png_longjmp(png, 1);
}

void on_warning(png_structp, png_const_charp) {}

void on_write(png_structp png, png_bytep data, std::size_t size) {
    auto* state = static_cast<State*>(png_get_io_ptr(png));
    bool ok = true;
    try {
        state->sink->write(std::span<const std::uint8_t>(data, size));
    } catch (...) {
        state->sink_error = std::current_exception();
        ok = false;
    }
    if (!ok) png_error(png, "the output could not be written");
}

void on_flush(png_structp) {}

// Runs f, a libpng call; false when libpng failed (the reason is in the state).
template <typename F> bool guarded(png_structp png, const F& f) {
    if (setjmp(png_jmpbuf(png))) return false;
    f();
    return true;
}

} // namespace

PngWriter::PngWriter(ByteSink& sink, std::int32_t width, std::int32_t height, int bits,
                     int channels)
    : state_(std::make_unique<State>()) {
    check_image_size(width, height);
    check_integer_bits(bits);
    if (channels != 1 && channels != 3)
        throw Error("a PNG file holds 1 or 3 channels, not " + std::to_string(channels));
    State& s = *state_;
    s.sink = &sink;
    s.width = width;
    s.height = height;
    s.bits = bits;
    s.channels = channels;
    s.software = "Kestravel " + std::string(program_version);
    if (bits == 16) s.row.resize(2 * s.row_values());

    s.png = png_create_write_struct(PNG_LIBPNG_VER_STRING, &s, on_error, on_warning);
    if (s.png == nullptr) throw Error("PNG encoding failed: libpng could not start");
    const bool ok = guarded(s.png, [&s] {
        s.info = png_create_info_struct(s.png);
        if (s.info == nullptr) png_error(s.png, "out of memory");
        png_set_write_fn(s.png, &s, on_write, on_flush);
        png_set_user_limits(s.png, 0x7FFFFFFF, 0x7FFFFFFF);
        png_set_IHDR(s.png, s.info, static_cast<png_uint_32>(s.width),
                     static_cast<png_uint_32>(s.height), s.bits,
                     s.channels == 3 ? PNG_COLOR_TYPE_RGB : PNG_COLOR_TYPE_GRAY, PNG_INTERLACE_NONE,
                     PNG_COMPRESSION_TYPE_BASE, PNG_FILTER_TYPE_BASE);
        // Everything that decides the compressed bytes, set explicitly. Sub on every row: on a
        // dense logarithmic spiral (1024 x 1024, k = 0.1) it gave the smallest 8-bit file (12 %
        // below Paeth) and a 16-bit one 4 % above the smallest (Up).
        png_set_filter(s.png, PNG_FILTER_TYPE_BASE, PNG_FILTER_SUB);
        png_set_compression_level(s.png, 6);
        png_set_compression_mem_level(s.png, 8);
        png_set_compression_strategy(s.png, Z_FILTERED);
        png_set_compression_window_bits(s.png, 15);
        png_set_compression_method(s.png, 8);
        png_set_compression_buffer_size(s.png, 65536);
        png_text text{};
        text.compression = PNG_TEXT_COMPRESSION_NONE;
        text.key = const_cast<png_charp>("Software");
        text.text = s.software.data();
        text.text_length = s.software.size();
        png_set_text(s.png, s.info, &text, 1);
        png_write_info(s.png, s.info);
    });
    if (!ok) s.throw_failure();
}

PngWriter::~PngWriter() = default;

void PngWriter::write_rows(std::span<const std::uint8_t> values) {
    State& s = *state_;
    s.check_usable();
    if (s.bits != 8) throw Error("this PNG file holds 16-bit values, not 8-bit ones");
    const std::size_t rows = take_whole_rows(
        values.size(), static_cast<std::int32_t>(s.row_values()), s.rows_done, s.height);
    const std::size_t w = s.row_values();
    const bool ok = guarded(s.png, [&s, values, rows, w] {
        // libpng copies each row before filtering it; the caller's values are only read.
        for (std::size_t r = 0; r < rows; ++r)
            png_write_row(s.png, const_cast<png_bytep>(values.data() + r * w));
    });
    if (!ok) s.throw_failure();
    s.rows_done += static_cast<std::int64_t>(rows);
}

void PngWriter::write_rows(std::span<const std::uint16_t> values) {
    State& s = *state_;
    s.check_usable();
    if (s.bits != 16) throw Error("this PNG file holds 8-bit values, not 16-bit ones");
    const std::size_t rows = take_whole_rows(
        values.size(), static_cast<std::int32_t>(s.row_values()), s.rows_done, s.height);
    const std::size_t w = s.row_values();
    const bool ok = guarded(s.png, [&s, values, rows, w] {
        png_bytep out = s.row.data();
        for (std::size_t r = 0; r < rows; ++r) {
            const std::uint16_t* in = values.data() + r * w;
            for (std::size_t x = 0; x < w; ++x) {
                out[2 * x] = static_cast<png_byte>(in[x] >> 8);
                out[2 * x + 1] = static_cast<png_byte>(in[x]);
            }
            png_write_row(s.png, out);
        }
    });
    if (!ok) s.throw_failure();
    s.rows_done += static_cast<std::int64_t>(rows);
}

void PngWriter::finish() {
    State& s = *state_;
    s.check_usable();
    check_all_rows(s.rows_done, s.height);
    const bool ok = guarded(s.png, [&s] { png_write_end(s.png, s.info); });
    if (!ok) s.throw_failure();
    s.finished = true;
}

} // namespace kestravel
