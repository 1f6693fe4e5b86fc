#pragma once
// A small CPU renderer of instances for tests: rounded rectangles with borders (kind 0), atlas
// glyphs (kind 2) and RGBA images (kind 7), composited premultiplied-over at pixel centres,
// clipped to each instance's clip rectangle.

#include <cstdint>
#include <span>
#include <vector>

#include "quarn/quarn/pixels/image_atlas.hpp"
#include "quarn/quarn/render/instance.hpp"

namespace quarn::runtime::cpu_render {

struct Canvas {
    std::uint32_t width = 0, height = 0;
    std::vector<float> rgba; // premultiplied, 4 floats a pixel
    Canvas(std::uint32_t w, std::uint32_t h, render::F4 background);
    std::vector<std::uint8_t> bytes() const; // 8-bit straight RGBA
};

// `glyph_page(n)` gives the 2048 × 2048 coverage bytes of glyph page n.
template <class GlyphPage>
void draw(Canvas& canvas, std::span<const render::Instance> instances, GlyphPage&& glyph_page,
          const pixels::ImageAtlas* images);

void draw_instance(Canvas& canvas, const render::Instance& inst, const std::uint8_t* glyph_page,
                   const pixels::ImageAtlas* images);

template <class GlyphPage>
void draw(Canvas& canvas, std::span<const render::Instance> instances, GlyphPage&& glyph_page,
          const pixels::ImageAtlas* images) {
    for (const render::Instance& i : instances) {
        const std::uint8_t* page =
            i.kind() == render::GLYPH ? glyph_page(static_cast<std::uint32_t>(i.params.z)) : nullptr;
        draw_instance(canvas, i, page, images);
    }
}

} // namespace quarn::runtime::cpu_render
