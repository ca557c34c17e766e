/*
 * Checks PngWriter from three sides: the exact chunks of a tiny file, the pixels libpng reads back
 * from larger ones, and the behaviour on misuse, failing sinks and a huge image. write_png sends
 * values through a writer in bands and returns the file, noise supplies repeatable pixels, and
 * chunk builds the expected chunks with zlib's checksum. Two kinds of failure are kept apart:
 * after a refused call the writer can go on, after a sink error it cannot.
 */
#include "error_of.hpp"
#include "failing_sink.hpp"
#include "grating/error.hpp"
#include "grating/output/png.hpp"
#include "grating/version.hpp"
#include "png_decode.hpp"

#include <cstdint>
#include <gtest/gtest.h>
#include <malloc.h>
#include <optional>
#include <png.h>
#include <random>
#include <string>
#include <vector>
#include <zlib.h>

namespace kestravel {
namespace {

using Bytes = std::vector<std::uint8_t>;

using test_support::DecodedPng;
using test_support::error_of;

// Uses EXPECT because gtest's ASSERT macros cannot be used in a function that returns a value. An
// unreadable file yields an empty DecodedPng, so the caller's comparisons fail instead of an
// exception ending the test.
DecodedPng decode(const Bytes& file) {
    std::optional<DecodedPng> d = test_support::decode_png(file);
    EXPECT_TRUE(d.has_value()) << "libpng could not read the file";
    return d.value_or(DecodedPng{});
}

// T must fit bits, std::uint8_t for 8 and std::uint16_t for 16, or the writer refuses the band.
// band_rows must be at least 1, because the loop advances by it.
template <typename T>
Bytes write_png(std::int32_t width, std::int32_t height, int bits, const std::vector<T>& values,
                std::size_t band_rows) {
    MemorySink sink;
    PngWriter writer(sink, width, height, bits);
    const std::size_t band = band_rows * static_cast<std::size_t>(width);
    // The last band may be shorter: 29 rows in bands of 5 give five full bands and one of 4 rows.
    for (std::size_t at = 0; at < values.size(); at += band)
        writer.write_rows(std::span(values).subspan(at, std::min(band, values.size() - at)));
    writer.finish();
    return sink.bytes();
}

// The C++ standard fixes the sequence of mt19937 for a seed, whereas the results of its
// distributions differ between libraries; hence the plain remainder. max is included, and max + 1u
// is computed as unsigned int, so 0xFFFF gives 65536 and does not wrap to 0.
std::vector<std::uint16_t> noise(std::size_t count, unsigned seed, std::uint16_t max) {
    std::mt19937 random(seed);
    std::vector<std::uint16_t> values(count);
    for (auto& v : values)
        v = static_cast<std::uint16_t>(random() % (max + 1u));
    return values;
}

// Lays out a PNG chunk: a big-endian length that counts the data alone, the four type letters, the
// data and a big-endian CRC.
Bytes chunk(const char* type, const Bytes& data) {
    Bytes out = {
        static_cast<std::uint8_t>(data.size() >> 24), static_cast<std::uint8_t>(data.size() >> 16),
        static_cast<std::uint8_t>(data.size() >> 8), static_cast<std::uint8_t>(data.size())};
    for (int i = 0; i < 4; ++i)
        out.push_back(static_cast<std::uint8_t>(type[i]));
    for (std::uint8_t b : data)
        out.push_back(b);
    // The inner call's result seeds the outer one, so the CRC runs over type and data as if they
    // were one buffer. The length field is not part of it.
    const uLong crc = crc32(crc32(0, reinterpret_cast<const Bytef*>(type), 4), data.data(),
                            static_cast<uInt>(data.size()));
    for (int s = 24; s >= 0; s -= 8)
        out.push_back(static_cast<std::uint8_t>(crc >> s));
    return out;
}

// 3 x 2, 8 bits: signature, IHDR, tEXt, one IDAT holding Sub-filtered rows, IEND.
TEST(Png, ExactChunksOfASmallImage) {
    // The values rise by 10 along each row, which makes the filtered bytes easy to predict.
    const Bytes file = write_png<std::uint8_t>(3, 2, 8, {10, 20, 30, 40, 50, 60}, 2);
    Bytes expected = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
    // Width 3 and height 2 as four bytes each, then 8 bits, colour type 0 for grey, and zeros for
    // compression, filter method and no interlacing.
    const Bytes ihdr = chunk("IHDR", {0, 0, 0, 3, 0, 0, 0, 2, 8, 0, 0, 0, 0});
    expected.insert(expected.end(), ihdr.begin(), ihdr.end());
    // Keyword, NUL, text, appended piece by piece: GCC 12 takes the chain of + here for an
    // overflow (-Warray-bounds) in builds with precompiled headers.
    std::string software = "Software";
    software += '\0';
    software += "Kestravel ";
    software += program_version;
    EXPECT_EQ(std::string(program_version).find_first_not_of("0123456789."), std::string::npos);
    const Bytes text = chunk("tEXt", Bytes(software.begin(), software.end()));
    expected.insert(expected.end(), text.begin(), text.end());
    // Guards the reads below: 12 bytes are the length, type and CRC of a chunk, so the IDAT header
    // lies within the file.
    ASSERT_GT(file.size(), expected.size() + 12);
    EXPECT_EQ(Bytes(file.begin(), file.begin() + static_cast<std::ptrdiff_t>(expected.size())),
              expected);

    // The IDAT: every row with filter type 1 (Sub), each byte less the one on its left.
    const std::size_t idat_at = expected.size();
    // Only the two low bytes of the length are read, which is enough because this IDAT is far
    // smaller than 65,536 bytes.
    const std::size_t idat_size = (std::size_t{file[idat_at + 2]} << 8) | file[idat_at + 3];
    const auto idat = file.begin() + static_cast<std::ptrdiff_t>(idat_at);
    EXPECT_EQ(std::string(idat + 4, idat + 8), "IDAT");
    Bytes raw(64);
    // uncompress reads the room available from raw_size and replaces it with the size it produced,
    // here 2 rows of 1 + 3 bytes.
    uLongf raw_size = raw.size();
    ASSERT_EQ(uncompress(raw.data(), &raw_size, file.data() + idat_at + 8, idat_size), Z_OK);
    raw.resize(raw_size);
    // The first pixel of a row has no left neighbour and stays whole: 10, 20, 30 becomes 10, 10,
    // 10 and 40, 50, 60 becomes 40, 10, 10.
    EXPECT_EQ(raw, (Bytes{1, 10, 10, 10, 1, 40, 10, 10}));

    const Bytes iend = {0, 0, 0, 0, 'I', 'E', 'N', 'D', 0xAE, 0x42, 0x60, 0x82};
    // The sizes add up to the file only if IEND follows directly, so this also shows that there is
    // a single IDAT.
    EXPECT_EQ(idat_at + 12 + idat_size + iend.size(), file.size());
    EXPECT_EQ(Bytes(file.end() - 12, file.end()), iend);
}

TEST(Png, DecodesToTheValuesWritten) {
    struct Case {
        std::int32_t width, height;
        int bits;
    };
    // Bands are 4 rows high: the small images fit in one short band, while 77 rows make 19 full
    // bands and a last one of a single row.
    for (const Case c : {Case{3, 2, 8}, Case{5, 3, 8}, Case{3, 2, 16}, Case{5, 3, 16},
                         Case{301, 77, 8}, Case{301, 77, 16}}) {
        const auto count = static_cast<std::size_t>(c.width * c.height);
        // The values stay in 16-bit form at both depths. At 8 bits they are limited to 0xFF, so
        // narrowing them for the writer loses nothing and the same vector serves for comparison.
        const std::vector<std::uint16_t> values = noise(count, 7, c.bits == 16 ? 0xFFFF : 0xFF);
        const Bytes file =
            c.bits == 16 ? write_png(c.width, c.height, 16, values, 4)
                         : write_png(c.width, c.height, 8,
                                     std::vector<std::uint8_t>(values.begin(), values.end()), 4);
        const DecodedPng d = decode(file);
        EXPECT_EQ(d.width, static_cast<std::uint32_t>(c.width));
        EXPECT_EQ(d.height, static_cast<std::uint32_t>(c.height));
        EXPECT_EQ(d.bits, c.bits);
        EXPECT_EQ(d.colour_type, PNG_COLOR_TYPE_GRAY);
        EXPECT_EQ(d.interlace, PNG_INTERLACE_NONE);
        EXPECT_EQ(d.software, "Kestravel " + std::string(program_version));
        EXPECT_EQ(d.values, values) << c.width << " x " << c.height << " at " << c.bits;
    }
}

// The band split does not change a byte; neither does writing twice.
TEST(Png, BandsGiveTheSameBytes) {
    const std::vector<std::uint16_t> values = noise(37 * 29, 3, 0xFFFF);
    const Bytes whole = write_png(37, 29, 16, values, 29);
    for (std::size_t band : {1u, 2u, 5u, 28u})
        EXPECT_EQ(write_png(37, 29, 16, values, band), whole);
    // The conversion keeps the low byte of each 16-bit value.
    const std::vector<std::uint8_t> bytes(values.begin(), values.end());
    EXPECT_EQ(write_png(37, 29, 8, bytes, 3), write_png(37, 29, 8, bytes, 29));
}

TEST(Png, RefusedUses) {
    MemorySink sink;
    EXPECT_EQ(error_of([&] { PngWriter(sink, 3, 2, 4); }), "values must have 8 or 16 bits, not 4");
    EXPECT_EQ(error_of([&] { PngWriter(sink, 3, 0, 8); }),
              "the image must be at least 1 x 1 pixels, not 3 x 0");
    PngWriter writer(sink, 3, 2, 8);
    EXPECT_EQ(error_of([&] { writer.write_rows(std::vector<std::uint16_t>(3, 0)); }),
              "this PNG file holds 8-bit values, not 16-bit ones");
    EXPECT_EQ(error_of([&] { writer.write_rows(Bytes(2, 0)); }),
              "a band must hold whole rows of 3 values");
    // The refusals above must not have used up a row or spoiled the writer: this first row is
    // accepted, and after the early finish the second one is too.
    writer.write_rows(Bytes(3, 0));
    EXPECT_EQ(error_of([&] { writer.finish(); }), "the image is missing rows: 1 of 2 written");
    writer.write_rows(Bytes(3, 0));
    writer.finish();
    EXPECT_EQ(error_of([&] { writer.finish(); }), "the PNG file is already finished");
}

// A sink that fails in the signature, inside the pixel data or at the very end: its own message
// comes out of whichever call hit it, and the writer refuses to go on.
TEST(Png, SinkFailureSurfacesItsOwnMessage) {
    // Random 16-bit values hardly compress, so the 80,000 bytes of pixels stay large enough for a
    // capacity of 30,000 to end among them.
    const std::vector<std::uint16_t> values = noise(200 * 200, 11, 0xFFFF);
    const std::size_t full_size = write_png(200, 200, 16, values, 10).size();
    // Capacity 7 ends within the 8-byte signature. full_size - 1 lacks one byte and relies on the
    // writer producing the same file again for the same values.
    for (std::size_t capacity :
         {std::size_t{0}, std::size_t{7}, std::size_t{30000}, full_size - 1}) {
        FailingSink sink(capacity);
        std::string failure = "no error";
        std::string after = "no error";
        // Two levels, because a constructor that throws leaves no writer to ask. The inner catch
        // can call write_rows again and record the answer; the outer one fills in the expected
        // text so that the common checks hold.
        try {
            PngWriter writer(sink, 200, 200, 16);
            try {
                for (std::size_t at = 0; at < values.size(); at += 2000)
                    writer.write_rows(std::span(values).subspan(at, 2000));
                writer.finish();
            } catch (const Error& e) {
                failure = e.what();
                after = error_of([&] { writer.write_rows(std::span(values).first(200)); });
            }
        } catch (const Error& e) {
            failure = e.what();
            after = "the PNG writer has already failed";
        }
        EXPECT_EQ(failure, "ストリームへの書き込みエラー") << capacity;
        EXPECT_EQ(after, "the PNG writer has already failed") << capacity;
        EXPECT_LE(sink.taken(), capacity);
    }
}

// A sink that throws something other than kestravel::Error: it passes through as it is.
TEST(Png, OtherSinkExceptionsPassThrough) {
    // The first write already throws, and it happens during construction, so no row is needed to
    // reach it.
    struct Throwing final : ByteSink {
        void write(std::span<const std::uint8_t>) override { throw std::bad_alloc(); }
    } sink;
    EXPECT_THROW(PngWriter(sink, 3, 2, 8), std::bad_alloc);
}

// Drops the data and keeps its total size and the highest heap use seen. The heap is sampled at
// each write, while the writer's buffers are alive.
struct CountingSink final : ByteSink {
    std::uint64_t bytes = 0;
    std::size_t peak_heap = 0;
    void write(std::span<const std::uint8_t> data) override {
        bytes += data.size();
        peak_heap = std::max(peak_heap, mallinfo2().uordblks);
    }
};

// The largest size the renderer offers, 16384 x 16384 at 16 bits (512 MiB of values), written
// in bands of 16 rows: the heap stays within a few MiB of the band.
TEST(Png, HugeImageWithBoundedMemory) {
    constexpr std::int32_t size = 16384;
    constexpr std::int32_t band_rows = 16;
    std::vector<std::uint16_t> band(static_cast<std::size_t>(size) * band_rows);
    CountingSink sink;
    // Taken after the band is allocated, so that the band does not count as growth. It is unused
    // when the check below is compiled out.
    [[maybe_unused]] const std::size_t heap_before = mallinfo2().uordblks;
    PngWriter writer(sink, size, size, 16);
    // The image height must be a multiple of band_rows, or the last band would run past the image;
    // 16384 / 16 gives 1024 calls.
    for (std::int32_t y = 0; y < size; y += band_rows) {
        for (std::int32_t r = 0; r < band_rows; ++r)
            for (std::int32_t x = 0; x < size; ++x)
                band[static_cast<std::size_t>(r * size + x)] =
                    static_cast<std::uint16_t>((x * 3 + (y + r) * 5) & 0xFFFF);
        writer.write_rows(band);
    }
    writer.finish();
    EXPECT_GT(sink.bytes, 1000u);
#if !defined(__SANITIZE_ADDRESS__)
    // AddressSanitizer replaces malloc, so the figures from mallinfo2 mean nothing there and the
    // check is left out.
    EXPECT_LT(sink.peak_heap, heap_before + 4 * 1024 * 1024)
        << "heap grew by " << (sink.peak_heap - heap_before);
#endif
}

} // namespace
} // namespace kestravel
