#pragma once
// The names of the draw commands and spiral types, as the command line and batch lines spell them.

#include "grating/sample.hpp"

#include <optional>
#include <string_view>

namespace kestravel::render {

enum class DrawKind { KBased, PhiBased, PBased };

inline constexpr std::string_view draw_kind_names[] = {"k", "phi", "p"};
inline constexpr std::string_view spiral_type_names[] = {"bernoulli", "archimedes"};

// "k", "phi" or "p"; nothing for any other text.
std::optional<DrawKind> draw_kind_named(std::string_view name);

// "bernoulli" (the logarithmic spiral) or "archimedes"; nothing for any other text.
std::optional<SpiralType> spiral_type_named(std::string_view name);

} // namespace kestravel::render
