#pragma once
// The atlas pages a frame hands the renderer: glyph pages of one-byte coverage and RGBA
// image pages, each with the rows that changed since the renderer last saw it.

#include <cstdint>
#include <utility>
#include <vector>

namespace quarn::render {

inline constexpr uint32_t GLYPH_PAGE = 2048;

struct GlyphPage {
    std::vector<uint8_t> pixels = std::vector<uint8_t>(GLYPH_PAGE * GLYPH_PAGE);
    bool dirty = false;
    uint32_t dirty_begin = 0, dirty_end = 0; // rows
};

struct GlyphAtlas {
    GlyphPage main;
    std::vector<GlyphPage> overflow;
    // Keys (two words) of the retained layers whose pixels the renderer holds, refilled
    // each frame with layers: the paint step may skip painting a layer found here.
    std::vector<std::pair<uint64_t, uint64_t>> retained;
};

struct ImagePage {
    std::vector<uint8_t> pixels; // 8-bit RGBA rows; empty: no image on this page
    uint32_t width = 0, height = 0;
    bool dirty = false;
    uint32_t dirty_begin = 0, dirty_end = 0;
};

} // namespace quarn::render
