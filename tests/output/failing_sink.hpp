#pragma once
// A sink that takes a set number of bytes and then fails the way a full disk does.

#include "grating/classic/messages.hpp"
#include "grating/error.hpp"
#include "grating/output/byte_sink.hpp"

#include <cstddef>
#include <string>

namespace kestravel {

class FailingSink final : public ByteSink {
  public:
    explicit FailingSink(std::size_t capacity) : capacity_(capacity) {}
    void write(std::span<const std::uint8_t> bytes) override {
        if (bytes.size() > capacity_ - taken_) throw Error(std::string(messages::write_failed));
        taken_ += bytes.size();
    }
    std::size_t taken() const { return taken_; }

  private:
    std::size_t capacity_;
    std::size_t taken_ = 0;
};

} // namespace kestravel
