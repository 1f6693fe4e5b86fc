#pragma once
// Icons are small one-colour SVG documents drawn as an 8-bit coverage mask of side × side
// pixels, tinted when drawn. Five shapes (circle, ellipse, rect, line, path) and a handful of
// presentation attributes on the element itself are understood; colours only matter as "none".

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "quarn/quarn/text/icon.hpp"

namespace quarn::text::svg_icon {

// Larger masks are refused before anything is rasterised: they could never be placed.
inline constexpr std::uint32_t MAX_ICON_SIDE = 2046;

// Row-major side × side bytes (0 transparent, 255 opaque); empty when side is 0 or above
// MAX_ICON_SIDE. The document's box is 0..view_size on both axes, scaled to the side.
std::vector<std::uint8_t> icon_coverage(std::string_view svg, float view_size, std::uint32_t side);
std::vector<std::uint8_t> icon_coverage(const icon::Icon& icon, std::uint32_t side);

// The path data text a shape element stands for (empty for other elements and for a path
// without `d`).
std::string shape_path(std::string_view name, std::string_view element);

} // namespace quarn::text::svg_icon
