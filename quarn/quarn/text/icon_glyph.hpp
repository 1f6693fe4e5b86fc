#pragma once
// The icon record widgets hold references to: a name, an SVG body drawn in "currentColor"
// and a square view box.

#include "quarn/quarn/text/icon.hpp"

namespace quarn::text::icon {

using IconGlyph = Icon;

// A square glyph of `size` points a side.
constexpr IconGlyph square_glyph(std::string_view name, std::string_view body, float size) {
    return IconGlyph{name, body, size, size};
}

} // namespace quarn::text::icon
