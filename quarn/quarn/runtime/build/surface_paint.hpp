#pragma once
// Native surfaces as the paint pass places them. An element showing one pulls the video that
// feeds it for the frame being painted and adds a draw at the current end of the instance list,
// so the renderer draws the picture over the element's background and under what follows; an
// element off screen is neither pulled nor drawn. What every surface shows (its video's
// version, its picture, its place) goes into the frame's surface hash.

#include <cstddef>

#include "quarn/quarn/el/visuals.hpp"
#include "quarn/quarn/native_surface/native_surface.hpp"
#include "quarn/quarn/render/instance.hpp"
#include "quarn/quarn/runtime/core/core.hpp"

namespace quarn::runtime::build::surface_paint {

// The time a video is pulled for: in a live window the instant the frame being painted is
// expected on screen, in headless runs the virtual time.
native_surface::FrameClock frame_clock(const RuntimeCore& rt);

// The draw of an element's surface over its device rect: the picture fits the rect (or covers
// it, cropped) inside the element's corners, clip and fades, at its item opacity.
native_surface::SurfaceDraw draw_of(const el::Visuals& v, render::F4 rect, render::F4 radii, render::F4 clip,
                                    render::U4 fade, float opacity);

// Grows a layer's begin record to hold what of `rect` shows inside `clip`: the renderer sizes a
// layer's target by the records in it, and a picture is none of them.
void hold_in(render::Instance& layer, render::F4 rect, render::F4 clip);

// Pulls the surface's video for this frame (waking the window when a later picture arrives)
// and appends the draw at the end of the instance list.
void paint(const RuntimeCore& rt, PaintOutputs& out, native_surface::SurfaceDraw draw);

// After the pass: what the drawn surfaces show, in their final places, goes into the hash.
void finish(PaintOutputs& out);

// A surface not drawn this frame: only its video's version goes into the hash.
void unpulled(PaintOutputs& out, const native_surface::NativeSurface& surface);

// The surfaces drawn inside a layer whose begin record sits at `begin` (the layer open now).
std::size_t inside(const PaintOutputs& out, std::size_t begin);

// The layer at `begin` was folded away: the surfaces inside it move down one place and show
// through its opacity themselves.
void fold_layer(PaintOutputs& out, std::size_t begin, float opacity);

// The surfaces drawn since `first` (a count of surfaces) take a rounded clip's corners, as the
// instances under it do.
void round_clip(PaintOutputs& out, std::size_t first, render::F4 radii);

} // namespace quarn::runtime::build::surface_paint
