#pragma once
// Mixing colours lane by lane, as styles mix OKLab values.

#include <array>
#include <cstddef>

namespace quarn_kit::palette {

using Lanes = std::array<float, 4>;

// For each output k with i = indices[k]: lane i of a + (b − a)·t, except that lane 3 (alpha)
// is always a's. An index above 3 is a programming error.
Lanes mix_selected_channels(std::array<std::size_t, 4> indices, const Lanes& a, const Lanes& b, float t);

} // namespace quarn_kit::palette
