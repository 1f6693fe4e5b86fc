#pragma once
// A picture painted on the CPU for a window of its own: whole-pixel fills, anti-aliased lines
// and text from the text system's glyph atlas, over opaque RGBA rows. Pop-up menus and tool
// tips are painted with it.

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <string_view>
#include <vector>

#include "quarn/quarn/text/atlas.hpp"
#include "quarn/quarn/text/emit.hpp"
#include "quarn/quarn/text/text_system.hpp"

namespace quarn::popup_menu {

struct Rgb {
    std::uint8_t r, g, b;
};

namespace ts_ns = text::text_system;

class Canvas {
  public:
    Canvas(std::uint32_t w, std::uint32_t h) : w_(w), h_(h), rgba_(std::size_t{w} * h * 4, 255) {}

    // Fills whole pixels of a rectangle given in pixels.
    void fill(float x0, float y0, float x1, float y1, Rgb c) {
        const int ax = std::max(0, int(std::lround(x0))), bx = std::min(int(w_), int(std::lround(x1)));
        const int ay = std::max(0, int(std::lround(y0))), by = std::min(int(h_), int(std::lround(y1)));
        for (int y = ay; y < by; ++y)
            for (int x = ax; x < bx; ++x)
                put(x, y, c, 255);
    }
    // Blends a colour over a pixel with an 8-bit coverage.
    void put(int x, int y, Rgb c, std::uint32_t cover) {
        if (x < 0 || y < 0 || x >= int(w_) || y >= int(h_) || cover == 0)
            return;
        std::uint8_t* p = &rgba_[(std::size_t(y) * w_ + std::size_t(x)) * 4];
        const auto mix = [cover](std::uint8_t under, std::uint8_t over) {
            return std::uint8_t((under * (255 - cover) + over * cover + 127) / 255);
        };
        p[0] = mix(p[0], c.r);
        p[1] = mix(p[1], c.g);
        p[2] = mix(p[2], c.b);
        p[3] = 255;
    }
    // A line of a width, anti-aliased by the distance of each pixel centre to the segment.
    void line(float ax, float ay, float bx, float by, float width, Rgb c) {
        const int x0 = int(std::floor(std::min(ax, bx) - width)),
                  x1 = int(std::ceil(std::max(ax, bx) + width));
        const int y0 = int(std::floor(std::min(ay, by) - width)),
                  y1 = int(std::ceil(std::max(ay, by) + width));
        const float dx = bx - ax, dy = by - ay, len2 = dx * dx + dy * dy;
        for (int y = y0; y <= y1; ++y)
            for (int x = x0; x <= x1; ++x) {
                const float px = float(x) + 0.5f, py = float(y) + 0.5f;
                const float t = std::clamp(((px - ax) * dx + (py - ay) * dy) / len2, 0.0f, 1.0f);
                const float ex = ax + t * dx - px, ey = ay + t * dy - py;
                const float d = std::sqrt(ex * ex + ey * ey) - width / 2;
                put(x, y, c, std::uint32_t(std::clamp(0.5f - d, 0.0f, 1.0f) * 255));
            }
    }
    // A text's glyphs from the text system's atlas, its line's top-left at (x, y) in pixels.
    void text(ts_ns::TextSystem& ts, std::string_view s, const text::el_text::TextStyle& style, float x,
              float y, float scale, Rgb c) {
        if (!s.empty())
            glyphs(ts, *ts.layout_live(s, style, 1.0f), x, y, scale, c);
    }
    // A laid-out text (in points), its first line's top-left at (x, y) in pixels.
    void glyphs(ts_ns::TextSystem& ts, const text::emit::Layout& layout, float x, float y, float scale,
                Rgb c) {
        quads_.clear();
        text::emit::glyphs_for_layout_scaled(ts, layout, {x, y}, false, quads_, scale);
        const auto& atlas = ts.atlas();
        for (const auto& q : quads_) {
            if (q.image != 0)
                continue; // colour glyphs don't come up in the short texts drawn here
            const std::size_t page = std::size_t(q.v) / text::atlas::PAGE_SIDE;
            const std::uint32_t v = std::uint32_t(q.v) % text::atlas::PAGE_SIDE;
            const auto pixels = atlas.page_pixels(page);
            for (std::uint32_t r = 0; r < std::uint32_t(q.h); ++r)
                for (std::uint32_t k = 0; k < std::uint32_t(q.w); ++k) {
                    const std::uint8_t cover =
                        pixels[std::size_t(v + r) * text::atlas::PAGE_SIDE + std::uint32_t(q.u) + k];
                    put(int(q.x) + int(k), int(q.y) + int(r), c, cover);
                }
        }
    }

    std::vector<std::uint8_t> take() { return std::move(rgba_); }

  private:
    std::uint32_t w_, h_;
    std::vector<std::uint8_t> rgba_;
    std::vector<text::glyph_cache::GlyphQuad> quads_;
};

} // namespace quarn::popup_menu
