/*
 * Draws render instances on the CPU into a float canvas and converts the result to 8-bit RGBA. The
 * canvas holds premultiplied colour throughout: draw_instance blends each instance over what is
 * already there, so call order is paint order, and Canvas::bytes divides the alpha out at the end.
 * Rounded rects get their coverage from a signed distance, while glyphs and images read the
 * nearest texel of their page. A kind outside these three leaves the canvas unchanged.
 */
#include "quarn/quarn/runtime/paint/tests/probe/cpu_render.hpp"

#include <algorithm>
#include <cmath>

namespace quarn::runtime::cpu_render {

using render::F4;

// bg is stored as given, so it must already be premultiplied. Widening w first keeps the product
// from wrapping at 32 bits.
Canvas::Canvas(std::uint32_t w, std::uint32_t h, F4 bg) : width(w), height(h), rgba(std::size_t{w} * h * 4) {
    for (std::size_t i = 0; i < std::size_t{w} * h; ++i) {
        rgba[i * 4 + 0] = bg.x;
        rgba[i * 4 + 1] = bg.y;
        rgba[i * 4 + 2] = bg.z;
        rgba[i * 4 + 3] = bg.w;
    }
}

std::vector<std::uint8_t> Canvas::bytes() const {
    std::vector<std::uint8_t> out(rgba.size());
    for (std::size_t i = 0; i < rgba.size(); i += 4) {
        float a = std::clamp(rgba[i + 3], 0.0f, 1.0f);
        for (int c = 0; c < 3; ++c) {
            // Zero alpha would divide by zero, so such pixels become black. A stored 0.25 at alpha
            // 0.5 gives 0.5, which rounds to 128.
            float v = a > 0 ? rgba[i + c] / a : 0.0f;
            out[i + c] = static_cast<std::uint8_t>(std::lround(std::clamp(v, 0.0f, 1.0f) * 255));
        }
        out[i + 3] = static_cast<std::uint8_t>(std::lround(a * 255));
    }
    return out;
}

namespace {

// Signed distance from a point, relative to the centre, to the outline: negative inside, 0 on the
// edge. The radius loses its sign and is capped at the half sides. With half sides 10 and radius
// 2, the centre gives -10.
float sd_rounded(float px, float py, float hx, float hy, float r) {
    r = std::min({std::abs(r), hx, hy});
    float qx = std::abs(px) - hx + r, qy = std::abs(py) - hy + r;
    float ox = std::max(qx, 0.0f), oy = std::max(qy, 0.0f);
    return std::sqrt(ox * ox + oy * oy) + std::min(std::max(qx, qy), 0.0f) - r;
}

// Source-over for premultiplied colours; a straight-alpha src would come out too bright.
void over(float* dst, F4 src) {
    float k = 1 - src.w;
    dst[0] = src.x + dst[0] * k;
    dst[1] = src.y + dst[1] * k;
    dst[2] = src.z + dst[2] * k;
    dst[3] = src.w + dst[3] * k;
}

F4 scaled(F4 c, float k) { return F4{c.x * k, c.y * k, c.z * k, c.w * k}; }

} // namespace

void draw_instance(Canvas& canvas, const render::Instance& inst, const std::uint8_t* glyph_page,
                   const pixels::ImageAtlas* images) {
    const F4 r = inst.rect;
    const int kind = inst.kind();
    // rect is position and size, but clip is left, top, right, bottom. The extra pixel leaves room
    // for soft edges, and limiting to the canvas keeps the indexing below in range.
    int x0 = std::max(0, static_cast<int>(std::floor(std::max(r.x - 1, inst.clip.x))));
    int y0 = std::max(0, static_cast<int>(std::floor(std::max(r.y - 1, inst.clip.y))));
    int x1 = std::min<int>(canvas.width, static_cast<int>(std::ceil(std::min(r.x + r.z + 1, inst.clip.z))));
    int y1 = std::min<int>(canvas.height, static_cast<int>(std::ceil(std::min(r.y + r.w + 1, inst.clip.w))));
    const pixels::ImagePage* image_page = nullptr;
    if (kind == render::IMAGE) {
        if (!images || static_cast<std::size_t>(inst.params.x) >= images->pages().size())
            return;
        image_page = &images->pages()[static_cast<std::size_t>(inst.params.x)];
    }
    for (int y = y0; y < y1; ++y)
        for (int x = x0; x < x1; ++x) {
            const float px = x + 0.5f, py = y + 0.5f;
            // The loop bounds were rounded outwards, so pixel centres are tested again: with a
            // clip starting at 10.6, column 10 is visited but its centre 10.5 is skipped.
            if (px < inst.clip.x || px >= inst.clip.z || py < inst.clip.y || py >= inst.clip.w)
                continue;
            float* dst =
                &canvas.rgba[(std::size_t{canvas.height} * 0 + std::size_t(y) * canvas.width + x) * 4];
            if (kind == render::RoundedRect) {
                float d =
                    sd_rounded(px - (r.x + r.z / 2), py - (r.y + r.w / 2), r.z / 2, r.w / 2, inst.radii.x);
                // Coverage falls from 1 to 0 over one pixel centred on the edge: distance -0.5
                // gives 1, 0 gives 0.5, 0.5 gives 0.
                auto cov = [](float v) { return std::clamp(0.5f - v, 0.0f, 1.0f); };
                float bw = inst.params.x;
                F4 c;
                if (bw > 0) {
                    float inner = cov(d + bw);
                    // The border takes the coverage the inner shape leaves, so the two never add
                    // up to more than the whole. With width 2, distance -2 gives half fill and
                    // half border.
                    F4 f = scaled(inst.fill, inner), b = scaled(inst.border, cov(d) - inner);
                    c = F4{f.x + b.x, f.y + b.y, f.z + b.z, f.w + b.w};
                } else {
                    c = scaled(inst.fill, cov(d));
                }
                over(dst, c);
            } else if (kind == render::GLYPH) {
                if (!glyph_page || px < r.x || py < r.y || px >= r.x + r.z || py >= r.y + r.w)
                    continue;
                // Glyphs are copied one texel per pixel, without scaling; the page byte then
                // serves as coverage for the fill.
                int u = static_cast<int>(inst.uv.x + std::floor(px - r.x));
                int v = static_cast<int>(inst.uv.y + std::floor(py - r.y));
                if (u < 0 || v < 0 || u >= 2048 || v >= 2048)
                    continue;
                over(dst, scaled(inst.fill, glyph_page[std::size_t(v) * 2048 + u] / 255.0f));
            } else if (kind == render::IMAGE) {
                if (px < r.x || py < r.y || px >= r.x + r.z || py >= r.y + r.w || image_page->bytes.empty())
                    continue;
                // The source size uv.z is stretched over the rect's width: 20 texels across 10
                // pixels make the first centre, 0.5, read texel 1.
                int u = static_cast<int>(inst.uv.x + std::floor((px - r.x) * inst.uv.z / r.z));
                int v = static_cast<int>(inst.uv.y + std::floor((py - r.y) * inst.uv.w / r.w));
                // Keeps a source box that reaches past the page from reading outside its bytes.
                u = std::clamp<int>(u, 0, static_cast<int>(image_page->width) - 1);
                v = std::clamp<int>(v, 0, static_cast<int>(image_page->height) - 1);
                const std::uint8_t* t = &image_page->bytes[(std::size_t(v) * image_page->width + u) * 4];
                float a = t[3] / 255.0f;
                bool premultiplied = inst.params.z > 0.5f;
                F4 c = premultiplied ? F4{t[0] / 255.0f, t[1] / 255.0f, t[2] / 255.0f, a}
                                     : F4{t[0] / 255.0f * a, t[1] / 255.0f * a, t[2] / 255.0f * a, a};
                // Only the fill's alpha matters for an image, as opacity; its colour is ignored.
                over(dst, scaled(c, inst.fill.w));
            }
        }
}

} // namespace quarn::runtime::cpu_render
