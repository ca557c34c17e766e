#include "grating/spiral/window_map.hpp"

#include "grating/spiral/sample.hpp"

#include <cstddef>

namespace kestravel {

void window_map(const SpiralModel& model, std::span<float> out) {
    const std::int32_t width = model.params.width;
    const std::int32_t height = model.params.height;
    const int s_count = model.params.supersample;
    std::size_t at = 0;
    for (std::int32_t j = 0; j < height; ++j)
        for (std::int32_t i = 0; i < width; ++i) {
            extended sum = 0;
            for (int t = 0; t < s_count; ++t) {
                const extended y = sample_coordinate(j, model.centre_y, t, s_count);
                for (int s = 0; s < s_count; ++s) {
                    const extended x = sample_coordinate(i, model.centre_x, s, s_count);
                    const double r = spiral_radius(x, y);
                    sum += spiral_window_weight(model, r, r == 0 ? 0.0 : spiral_angle(x, y));
                }
            }
            out[at++] = static_cast<float>(sum / (s_count * s_count));
        }
}

} // namespace kestravel
