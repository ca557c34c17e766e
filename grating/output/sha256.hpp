#pragma once
// SHA-256 (OpenSSL's libcrypto, which uses the processor's SHA instructions where it has them),
// and the value hash every spiral output reports.

#include "grating/output/byte_sink.hpp"

#include <array>
#include <cstdint>
#include <memory>
#include <span>
#include <string>

namespace kestravel {

class Sha256 {
  public:
    using Digest = std::array<std::uint8_t, 32>;

    Sha256();
    ~Sha256();
    Sha256(Sha256&&) noexcept;
    Sha256& operator=(Sha256&&) noexcept;

    void update(std::span<const std::uint8_t> bytes);
    // The digest of everything given so far; the object starts over afterwards.
    Digest finish();

    // 64 lower-case hex digits.
    static std::string hex(const Digest& digest);

  private:
    struct Context;
    std::unique_ptr<Context> context_;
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
