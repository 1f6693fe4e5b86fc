/*
 * Places native surfaces between a frame's instances and sums what they show into one hash. Each
 * draw notes the instance count at the moment it is added, so the draws stay ordered by that
 * place, and inside and fold_layer can walk them from the back and stop early. fold_layer and
 * round_clip still change draws that paint added, so finish has to run after both, or the hash
 * would describe places and opacities that are no longer drawn.
 */
#include "quarn/quarn/runtime/build/surface_paint.hpp"

#include <algorithm>
#include <bit>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <optional>
#include <utility>

namespace quarn::runtime::build::surface_paint {

namespace {

// Xor, odd multiplier and rotation each lose nothing of h, so the order of the words matters as
// well as their values.
std::uint64_t mix(std::uint64_t h, std::uint64_t word) {
    return std::rotl((h ^ word) * 0x517cc1b727220a95ull, 5);
}

std::uint64_t mix(std::uint64_t h, const float (&v)[4]) {
    for (float f : v)
        h = mix(h, std::bit_cast<std::uint32_t>(f));
    return h;
}

// What a drawn surface shows beyond its video's version: the picture it holds now and where
// and how it is drawn. A picture pushed without a version change (a poster, the next frame
// of a paused seek) changes it.
std::uint64_t shown(const native_surface::SurfaceDraw& d) {
    std::uint64_t h = mix(0, d.surface.identity());
    const std::optional<native_surface::Latest> latest = d.surface.latest_frame();
    h = mix(h, latest ? latest->frame->seq : 0);
    // A frame numbered 0 and no frame at all both mixed 0 above; this flag tells them apart.
    h = mix(h, latest ? 1 : 0);
    h = mix(mix(mix(h, d.rect), d.radii), d.clip);
    for (std::uint32_t w : d.fade)
        h = mix(h, w);
    h = mix(h, d.at_instance);
    h = mix(h, std::bit_cast<std::uint32_t>(d.opacity));
    return mix(h, d.fill ? 1 : 0);
}

} // namespace

// video_surface must be set, as it is dereferenced here. rect is x, y, width, height, while clip
// is min and max corners.
native_surface::SurfaceDraw draw_of(const el::Visuals& v, render::F4 rect, render::F4 radii, render::F4 clip,
                                    render::U4 fade, float opacity) {
    native_surface::SurfaceDraw d;
    d.surface = *v.video_surface;
    d.rect[0] = rect.x;
    d.rect[1] = rect.y;
    d.rect[2] = rect.z;
    d.rect[3] = rect.w;
    // The picture's mask rounds circular corners; a continuous corner is drawn as the circle.
    d.radii[0] = std::fabs(radii.x);
    d.radii[1] = std::fabs(radii.y);
    d.radii[2] = std::fabs(radii.z);
    d.radii[3] = std::fabs(radii.w);
    d.clip[0] = clip.x;
    d.clip[1] = clip.y;
    d.clip[2] = clip.z;
    d.clip[3] = clip.w;
    d.fade[0] = fade.x;
    d.fade[1] = fade.y;
    // The fourth fade word is not copied: round_clip packs clip corners there and reads 0 as none
    // yet.
    d.fade[2] = fade.z;
    d.opacity = opacity;
    d.fill = v.surface_fit == el::SurfaceFit::Cover;
    return d;
}

// A layer {10, 10, 20, 20} and a picture {0, 0, 15, 15} clipped to {5, 5, 100, 100} show 5..15 on
// both axes, so the layer becomes {5, 5, 25, 25}.
void hold_in(render::Instance& layer, render::F4 rect, render::F4 clip) {
    const float x0 = std::max(rect.x, clip.x), y0 = std::max(rect.y, clip.y);
    const float x1 = std::min(rect.x + rect.z, clip.z), y1 = std::min(rect.y + rect.w, clip.w);
    if (!(x1 > x0 && y1 > y0))
        return;
    const render::F4 l = layer.rect;
    const float lx0 = std::min(l.x, x0), ly0 = std::min(l.y, y0);
    layer.rect = render::F4{lx0, ly0, std::max(l.x + l.z, x1) - lx0, std::max(l.y + l.w, y1) - ly0};
}

native_surface::FrameClock frame_clock(const RuntimeCore& rt) {
    using native_surface::FrameClock;
    if (!rt.clock_origin)
        return FrameClock::virtual_time(rt.time);
    // rt.time counts seconds from clock_origin.
    return FrameClock::live(*rt.clock_origin +
                            std::chrono::duration_cast<std::chrono::steady_clock::duration>(
                                std::chrono::duration<double>(rt.time)));
}

void paint(const RuntimeCore& rt, PaintOutputs& out, native_surface::SurfaceDraw draw) {
    if (const auto pulled = draw.surface.pull_video(frame_clock(rt), rt.live.wake)) {
        out.video_playing = out.video_playing || pulled->animating;
        out.surface_hash += native_surface::redraw_term(pulled->version, draw.surface.identity());
    }
    // With 7 instances so far the draw gets 7: over instances 0 to 6 and under the next one.
    draw.at_instance = static_cast<std::uint32_t>(out.instances.size());
    out.surfaces.push_back(std::move(draw));
}

void finish(PaintOutputs& out) {
    for (const native_surface::SurfaceDraw& d : out.surfaces)
        out.surface_hash += shown(d);
    out.drew_surfaces = !out.surfaces.empty();
}

void unpulled(PaintOutputs& out, const native_surface::NativeSurface& surface) {
    if (const auto video = surface.video())
        out.surface_hash += native_surface::redraw_term(video->version(), surface.identity());
}

std::size_t inside(const PaintOutputs& out, std::size_t begin) {
    std::size_t n = 0;
    for (auto it = out.surfaces.rbegin(); it != out.surfaces.rend() && it->at_instance > begin; ++it)
        ++n;
    return n;
}

void fold_layer(PaintOutputs& out, std::size_t begin, float opacity) {
    for (auto it = out.surfaces.rbegin(); it != out.surfaces.rend() && it->at_instance > begin; ++it) {
        // The begin record leaves the list, so a draw right after it goes from begin + 1 to begin.
        // A draw at begin itself was added before the layer opened and stays as it is.
        --it->at_instance;
        it->opacity *= opacity;
    }
}

void round_clip(PaintOutputs& out, std::size_t first, render::F4 radii) {
    for (std::size_t k = first; k < out.surfaces.size(); ++k) {
        native_surface::SurfaceDraw& d = out.surfaces[k];
        // Corners already packed are kept, so of two rounded clips around a draw the one applied
        // first wins.
        if (d.fade[3] == 0)
            d.fade[3] =
                render::pack_clip_radii(render::F4{d.clip[0], d.clip[1], d.clip[2], d.clip[3]}, radii);
    }
}

} // namespace quarn::runtime::build::surface_paint
