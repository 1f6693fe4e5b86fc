#pragma once
// Ink levels: how light a brush is, 0 (black) to 4 (white), from its luminance. Cached glyph
// runs are kept per set of levels.

#include <cstdint>
#include <span>
#include <vector>

#include "quarn/quarn/color/color.hpp"
#include "quarn/quarn/text/span.hpp"

namespace quarn::text::ink {

std::uint8_t ink_level(const color::Color& c);

// Empties `levels`, then the base colour's level and one per span (its own colour's level, or
// the base level when the span sets none).
void glyph_ink_levels(std::vector<std::uint8_t>& levels, const color::Color& base,
                      std::span<const span::TextSpan> spans);

} // namespace quarn::text::ink

namespace quarn::text {
using ink::glyph_ink_levels;
}
