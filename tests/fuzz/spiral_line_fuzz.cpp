// Any bytes as one line of a spiral batch, or a record's params: a job that passed every check
// (drawn nowhere) or the reason there is none. An exception escaping or a sanitizer report is a
// failure.

#include "render/spiral_job.hpp"

#include <cstdint>
#include <string_view>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view line(reinterpret_cast<const char*>(data), size);
    (void)kestravel::render::parse_spiral_line(line, 1, kestravel::StimulusJob{});
    return 0;
}
