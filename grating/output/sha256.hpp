#pragma once
// SHA-256 (FIPS 180-4), and the value hash every spiral output reports.

#include "grating/output/byte_sink.hpp"

#include <array>
#include <cstdint>
#include <span>
#include <string>

namespace kestravel {

class Sha256 {
  public:
    using Digest = std::array<std::uint8_t, 32>;

    void update(std::span<const std::uint8_t> bytes);
    // The digest of everything given so far; the object starts over afterwards.
    Digest finish();

    // 64 lower-case hex digits.
    static std::string hex(const Digest& digest);

  private:
    void compress(const std::uint8_t* block);

    std::array<std::uint32_t, 8> state_ = {0x6a09e667, 0xbb67ae85, 0x3c6ef372, 0xa54ff53a,
                                           0x510e527f, 0x9b05688c, 0x1f83d9ab, 0x5be0cd19};
    std::array<std::uint8_t, 64> block_{};
    std::size_t filled_ = 0;
    std::uint64_t length_ = 0; // bytes
};

// A sink that hashes what is written to it.
class Sha256Sink final : public ByteSink {
  public:
    void write(std::span<const std::uint8_t> bytes) override { hash_.update(bytes); }
    Sha256::Digest finish() { return hash_.finish(); }

  private:
    Sha256 hash_;
};

// The values of an image as its sha256 covers them, row by row from the top: one byte each at
// 8 bits, two bytes little-endian at 16 bits, the four little-endian bytes of each float32.
// Call with the rows in order, in bands of any size.
void hash_values(Sha256& hash, std::span<const std::uint8_t> values);
void hash_values(Sha256& hash, std::span<const std::uint16_t> values);
void hash_values(Sha256& hash, std::span<const float> values);

// What the record beside an output says about one image: the value hash and the value range.
struct ValueSummary {
    std::string sha256; // hex
    double min = 0;
    double max = 0;
};

// Collects a ValueSummary from the rows of one image, top-down, band by band.
class ValueDigest {
  public:
    void add(std::span<const std::uint8_t> values);
    void add(std::span<const std::uint16_t> values);
    void add(std::span<const float> values);
    // The summary of everything added (min and max 0 when nothing was); starts over afterwards.
    ValueSummary finish();

  private:
    template <typename T> void add_range(std::span<const T> values);

    Sha256 hash_;
    double min_ = 0;
    double max_ = 0;
    bool any_ = false;
};

} // namespace kestravel
