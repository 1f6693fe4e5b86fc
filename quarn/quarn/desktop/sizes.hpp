#pragma once
// The sizes a composed desktop frame is made of: the output in pixels, each window's texture,
// its shadow's pad and quarter-resolution mask, and the centred crop that makes a backdrop fit
// the output. Points convert to pixels with saturation, so an absurd size or scale ends the
// run with its message instead of wrapping around.

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>

#include "base/result.hpp"
#include "quarn/geometry/geometry.hpp"

namespace quarn::desktop {

// The mask works at a quarter of the window's resolution.
inline constexpr std::uint32_t MASK_DOWN = 4;
inline constexpr std::uint32_t MAX_BACKDROP_SIDE = 16384;

struct PixelSize {
    std::uint32_t width = 0, height = 0;
    friend bool operator==(const PixelSize&, const PixelSize&) = default;
};

// round(points × scale) on each side, halves away from zero; each side 1 to `limit`.
base::Result<PixelSize> output_pixels(geometry::Size points, float scale, std::uint32_t limit);
// max(1, round(points × scale)) on each side.
PixelSize window_texture(geometry::Size points, float scale);
// A texture side over the GPU's largest: the run's message for window `index`.
base::Result<void> check_window_texture(std::size_t index, PixelSize texture, std::uint32_t limit);
// Room around a window for its shadow's blur and drop: 4 × ceil(10.5 × scale) pixels.
std::uint32_t shadow_pad(float scale);
// max(1, ceil((texture + 2 × pad) / 4)) on each side.
PixelSize mask_size(PixelSize texture, std::uint32_t pad);

// The part of a backdrop image that fills the output: its aspect ratio, centred.
struct Crop {
    std::uint32_t x = 0, y = 0, width = 0, height = 0;
    friend bool operator==(const Crop&, const Crop&) = default;
};
Crop backdrop_crop(PixelSize image, PixelSize output);
// A side over 16,384 pixels: the run's message for the backdrop at `path`.
base::Result<void> check_backdrop(const std::string& path, PixelSize image);
// Straight RGBA8 to premultiplied and opaque: what is transparent shows black.
void premultiply_opaque(std::span<std::uint8_t> rgba);

// How a window's drop shadow looks: the key window of an active application stands out.
struct ShadowLook {
    float blur = 0, drop = 0, opacity = 0; // points, points, 0 to 1
};
ShadowLook shadow_look(bool key_while_active);

// What the compositor's shaders know of one window, laid out as the GPU reads it: pixels of
// the output unless said otherwise.
struct WindowUniforms {
    float origin[2];        // the window's top-left, on the output's pixel grid
    float size[2];          // its texture
    float out_size[2];      // the output
    float shadow_offset[2]; // (0, the shadow's drop)
    float mask_size[2];     // mask texels
    float radius;           // the corners
    float pad;              // around the window, for the shadow
    float sigma;            // the shadow's blur, in mask texels
    float opacity;          // the shadow's
    float reserved[2];
};
static_assert(sizeof(WindowUniforms) == 64);

// The uniforms of a window whose frame starts at `frame_origin` (global points) on an output
// starting at `output_origin`, drawn at `scale`.
WindowUniforms window_uniforms(geometry::Point frame_origin, geometry::Point output_origin, float scale,
                               PixelSize texture, PixelSize output, float corner_radius,
                               bool key_while_active);

} // namespace quarn::desktop
