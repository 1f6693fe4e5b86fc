#pragma once
// A rounded rectangle as the pixel rows X11 regions are made of: a window's Shape and the
// blur-behind region of its materials both take rectangles, so corners become spans.

#include <cstdint>
#include <vector>

namespace quarn::system_material {

// A rectangle of whole pixels.
struct Span {
    std::int32_t x = 0, y = 0;
    std::uint32_t width = 0, height = 0;
    bool operator==(const Span&) const = default;
};

// The rectangle at (x, y) of width × height pixels with every corner rounded by `radius`
// pixels: a circular arc, or the renderer's continuous curve. A pixel is in when its centre
// is; rows with the same extent are one span. Appends to `out`.
void rounded_spans(std::int32_t x, std::int32_t y, std::uint32_t width, std::uint32_t height, float radius,
                   bool continuous, std::vector<Span>& out);

} // namespace quarn::system_material
