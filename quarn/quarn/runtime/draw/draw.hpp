#pragma once
// Draws what a runtime's last paint pass left: its image pages (the changed rows only), its
// native surfaces, its text system's glyph pages and its instance list go through the renderer
// into a target of
// viewport × pixel scale device pixels. A window draws into its swapchain image; snapshots
// draw into an offscreen target and read it back.

#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "base/result.hpp"
#include "quarn/quarn/render/damage.hpp"
#include "quarn/quarn/render/instance.hpp"
#include "quarn/quarn/runtime/core/core.hpp"

namespace quarn::gpu {
class Device;
class Encoder;
class Texture;
} // namespace quarn::gpu

namespace quarn::render {
class Renderer;
}

namespace quarn::runtime::draw {

// The target size the runtime's frame is drawn at: viewport × pixel scale, rounded, at least 1.
std::array<std::uint32_t, 2> frame_size(const RuntimeCore& rt);

// Records the pass that draws the frame into `target`, cleared to `clear` (premultiplied, in
// the target's colour space); the caller submits `encoder`.
void draw_frame(RuntimeCore& rt, render::Renderer& renderer, gpu::Encoder& encoder,
                const std::shared_ptr<gpu::Texture>& target, render::F4 clear);
// The same into a target of a fixed size (a recording's frames keep theirs while the
// window resizes): what lies past the target is cut off, and the clear colour fills the rest.
void draw_frame(RuntimeCore& rt, render::Renderer& renderer, gpu::Encoder& encoder,
                const std::shared_ptr<gpu::Texture>& target, render::F4 clear,
                std::array<std::uint32_t, 2> size);

// The frame drawn through the renderer's kept frame into `target` (a window's surface image):
// only what differs from the frame this drew last is drawn anew. Returns the boxes drawn anew,
// in target pixels (empty: nothing changed).
std::vector<render::damage::Box> draw_kept(RuntimeCore& rt, render::Renderer& renderer, gpu::Encoder& encoder,
                                           const std::shared_ptr<gpu::Texture>& target, render::F4 clear);

// The frame drawn into an offscreen RGBA8 (sRGB) target and read back: frame_size rows of
// 4-byte pixels. The renderer must draw that format (`add_format`).
std::vector<std::uint8_t> snapshot(RuntimeCore& rt, render::Renderer& renderer,
                                   const std::shared_ptr<gpu::Device>& device, render::F4 clear);

// Why a frame cannot be drawn: records of a kind the renderer has no program for. None when
// every kind is drawable (backdrop blurs and effect slots included).
std::optional<std::string> undrawable(const RuntimeCore& rt);

// snapshot, written as a PNG.
base::Result<void> write_frame_png(RuntimeCore& rt, render::Renderer& renderer,
                                   const std::shared_ptr<gpu::Device>& device, const std::string& path,
                                   render::F4 clear);

} // namespace quarn::runtime::draw
