#pragma once
// Refusals in the designer's words: a parameter is named as its field is labelled.

#include "grating/spiral/refusal.hpp"

#include <string>
#include <string_view>

namespace kestravel::designer {

// The field's label: the table's key with spaces ("fade centre").
std::string field_label(std::string_view key);

// The sentence of a refusal, its first letter capitalised and a full stop at the end:
// "Aperture's edge must be at least 0."
std::string designer_words(const Refusal& refusal);

} // namespace kestravel::designer
