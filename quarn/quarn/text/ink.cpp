/*
 * Reduces colours to five steps of luminance, so near shades fall on the same level.
 */
#include "quarn/quarn/text/ink.hpp"

#include <algorithm>
#include <cmath>

namespace quarn::text::ink {

std::uint8_t ink_level(const color::Color& c) {
    const double luma = 0.2126 * double{c.r} + 0.7152 * double{c.g} + 0.0722 * double{c.b};
    const double level = std::round(4.0 * luma); // halves away from zero
    if (!(level > 0.0))                          // NaN too
        return 0;
    // A luma of 0.6 gives 2.4 and so level 2; brighter than white stays at 4.
    return static_cast<std::uint8_t>(std::min(level, 4.0));
}

void glyph_ink_levels(std::vector<std::uint8_t>& levels, const color::Color& base,
                      std::span<const span::TextSpan> spans) {
    levels.clear();
    const std::uint8_t base_level = ink_level(base);
    // The base level takes index 0, so span i is found at i + 1.
    levels.push_back(base_level);
    for (const span::TextSpan& s : spans)
        levels.push_back(s.color ? ink_level(*s.color) : base_level);
}

} // namespace quarn::text::ink
