#pragma once
// Where an encoder's bytes go: a file being written, a buffer in memory, a hash.

#include <cstdint>
#include <span>
#include <vector>

namespace kestravel {

class ByteSink {
  public:
    virtual ~ByteSink() = default;
    // Takes all of `bytes` or throws kestravel::Error.
    virtual void write(std::span<const std::uint8_t> bytes) = 0;
};

// Collects everything written, for tests and for small files written in one piece.
class MemorySink final : public ByteSink {
  public:
    void write(std::span<const std::uint8_t> bytes) override {
        bytes_.insert(bytes_.end(), bytes.begin(), bytes.end());
    }
    const std::vector<std::uint8_t>& bytes() const { return bytes_; }

  private:
    std::vector<std::uint8_t> bytes_;
};

} // namespace kestravel
