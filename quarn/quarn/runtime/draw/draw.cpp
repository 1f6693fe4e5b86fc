#include "quarn/quarn/runtime/draw/draw.hpp"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <set>

#include "quarn/quarn/gpu/vk.hpp"
#include "quarn/quarn/render/png.hpp"
#include "quarn/quarn/render/renderer.hpp"

namespace quarn::runtime::draw {

namespace {

// Brings the renderer's copy of the image pages up to date: only rows that changed since the
// last draw are copied, then the atlas forgets them.
void sync_images(RuntimeCore& rt) {
    const std::vector<pixels::ImagePage>& pages = rt.images.pages();
    std::vector<render::ImagePage>& mirror = rt.paint.image_pages;
    if (mirror.size() != pages.size())
        mirror.resize(pages.size());
    for (std::size_t i = 0; i < pages.size(); ++i) {
        const pixels::ImagePage& from = pages[i];
        render::ImagePage& to = mirror[i];
        if (from.bytes.empty()) {
            if (!to.pixels.empty()) {
                to = render::ImagePage{};
                to.dirty = true;
            }
            continue;
        }
        std::uint32_t begin = from.dirty_start, end = std::min(from.dirty_end, from.height);
        if (to.width != from.width || to.height != from.height || to.pixels.size() != from.bytes.size()) {
            to.width = from.width;
            to.height = from.height;
            to.pixels.assign(from.bytes.size(), 0);
            begin = 0;
            end = from.height;
        } else if (!from.dirty || begin >= end) {
            continue;
        }
        const std::size_t row = std::size_t(from.width) * 4;
        std::memcpy(to.pixels.data() + begin * row, from.bytes.data() + begin * row, (end - begin) * row);
        if (to.dirty) {
            to.dirty_begin = std::min(to.dirty_begin, begin);
            to.dirty_end = std::max(to.dirty_end, end);
        } else {
            to.dirty = true;
            to.dirty_begin = begin;
            to.dirty_end = end;
        }
        rt.images.clear_dirty(i);
    }
}

} // namespace

std::array<std::uint32_t, 2> frame_size(const RuntimeCore& rt) {
    auto side = [&](float v) {
        const float px = std::round(v * rt.pixel_scale);
        return px >= 1.0f ? static_cast<std::uint32_t>(std::min(px, 16384.0f)) : 1u;
    };
    return {side(rt.viewport[0]), side(rt.viewport[1])};
}

void draw_frame(RuntimeCore& rt, render::Renderer& renderer, gpu::Encoder& encoder,
                const std::shared_ptr<gpu::Texture>& target, render::F4 clear) {
    draw_frame(rt, renderer, encoder, target, clear, frame_size(rt));
}

namespace {

// Hands the renderer the frame's image rows, glyph pages and instance list at w × h.
void prepare(RuntimeCore& rt, render::Renderer& renderer, std::uint32_t w, std::uint32_t h) {
    sync_images(rt);
    renderer.upload_images(rt.paint.image_pages);
    renderer.prepare_surfaces(rt.paint.surfaces, w, h);
    render::GlyphAtlas& atlas = rt.text->atlas().pages();
    renderer.prepare(atlas, rt.paint.instances, w, h);
    // What the renderer holds a texture for, and which content: a cached layer recorded again
    // with that content is cut back to its composite; one the renderer dropped is drawn anew.
    cache_layer::CacheMaps& cache = rt.paint.cache;
    if (!cache.entries.empty() || !cache.rendered.empty()) {
        cache.rendered.clear();
        for (const auto& [key, hash] : atlas.retained) {
            const auto e = cache.entries.find(key);
            if (e == cache.entries.end())
                continue;
            // A root's older texture stays in the renderer's pool beside the new one until it
            // is evicted: the one of the entry's content is what the renderer holds for it.
            if (!cache.rendered.contains(key) || hash == e->second.content_hash)
                cache.note_rendered(key, hash);
        }
    }
}

} // namespace

void draw_frame(RuntimeCore& rt, render::Renderer& renderer, gpu::Encoder& encoder,
                const std::shared_ptr<gpu::Texture>& target, render::F4 clear,
                std::array<std::uint32_t, 2> size) {
    prepare(rt, renderer, size[0], size[1]);
    renderer.draw(encoder, target, clear);
}

std::vector<render::damage::Box> draw_kept(RuntimeCore& rt, render::Renderer& renderer, gpu::Encoder& encoder,
                                           const std::shared_ptr<gpu::Texture>& target, render::F4 clear) {
    const auto [w, h] = frame_size(rt);
    prepare(rt, renderer, w, h);
    return renderer.draw_retained(encoder, target, clear);
}

std::vector<std::uint8_t> snapshot(RuntimeCore& rt, render::Renderer& renderer,
                                   const std::shared_ptr<gpu::Device>& device, render::F4 clear) {
    const auto [w, h] = frame_size(rt);
    render::Offscreen target = render::Offscreen::with_format(device, w, h, renderer.format());
    auto encoder = device->encoder();
    draw_frame(rt, renderer, *encoder, target.texture, clear);
    target.copy_to(*encoder);
    renderer.submit(std::move(encoder));
    return target.read(*device);
}

std::optional<std::string> undrawable(const RuntimeCore& rt) {
    std::set<int> kinds;
    for (const render::Instance& i : rt.paint.instances) {
        const int k = i.kind();
        if (k < render::RoundedRect || k > render::BackdropBlur)
            kinds.insert(k);
    }
    if (kinds.empty())
        return std::nullopt;
    std::string line = "the frame holds records of unknown kind";
    for (int k : kinds)
        line += " " + std::to_string(k);
    return line;
}

base::Result<void> write_frame_png(RuntimeCore& rt, render::Renderer& renderer,
                                   const std::shared_ptr<gpu::Device>& device, const std::string& path,
                                   render::F4 clear) {
    const auto [w, h] = frame_size(rt);
    const std::vector<std::uint8_t> rgba = snapshot(rt, renderer, device, clear);
    return render::write_png(path, w, h, rgba);
}

} // namespace quarn::runtime::draw
