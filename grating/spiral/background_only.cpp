#include "grating/spiral/background_only.hpp"

namespace kestravel {

std::vector<Refusal> background_only(const SpiralModel& model) {
    const SpiralParams& p = model.params;
    std::vector<Refusal> found;
    const auto warn = [&](const char* key, const char* sentence) {
        found.push_back({key, RefusalKind::Unreachable, sentence, {}});
    };
    if (p.aperture && p.aperture->radius == 0)
        warn("aperture", "{aperture:R} is 0: the picture is only the background");
    else if (p.aperture && p.inner && p.inner->radius >= p.aperture->radius)
        warn("inner", "{inner:R} is at or beyond {aperture:R}: the picture is only the background");
    if (model.phase == PhaseLaw::Radial && model.n == 0)
        warn("n", "radial bars with {n} 0 have no arms: the picture is one flat value");
    return found;
}

} // namespace kestravel
