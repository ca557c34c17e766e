/*
 * Turns names into enum values by exact, case-sensitive comparison, so "K" or an empty text gives
 * nothing and the caller decides what that means.
 */
#include "render/names.hpp"

namespace kestravel::render {

std::optional<DrawKind> draw_kind_named(std::string_view name) {
    if (name == "k") return DrawKind::KBased;
    if (name == "phi") return DrawKind::PhiBased;
    if (name == "p") return DrawKind::PBased;
    return std::nullopt;
}

std::optional<SpiralType> spiral_type_named(std::string_view name) {
    if (name == "bernoulli") return SpiralType::Bernoulli;
    if (name == "archimedes") return SpiralType::Archimedes;
    return std::nullopt;
}

} // namespace kestravel::render
