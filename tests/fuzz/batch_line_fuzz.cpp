// Any bytes as one line of a batch: a job or the reason there is none. An exception escaping or a
// sanitizer report is a failure.

#include "render/batch.hpp"

#include <cstdint>
#include <string_view>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view line(reinterpret_cast<const char*>(data), size);
    (void)kestravel::render::parse_batch_line(line, 1, kestravel::render::Job{});
    return 0;
}
