#pragma once
// The GPU side of a composed desktop frame: the backdrop, then every window bottom first, each
// with rounded corners over its drop shadow. A shadow is the window's coverage at a quarter of
// its resolution, blurred along x then y, drawn black at the shadow's opacity.

#include <cstdint>
#include <memory>
#include <span>

#include "quarn/quarn/desktop/sizes.hpp"
#include "quarn/quarn/gpu/format.hpp"

namespace quarn::gpu {
class Device;
class Encoder;
class Texture;
} // namespace quarn::gpu

namespace quarn::desktop {

struct ComposedWindow {
    std::shared_ptr<gpu::Texture> texture; // premultiplied, its uniforms' size
    WindowUniforms uniforms;
    bool shadow = true;
    // Every texel has alpha 1, as in a window that isn't transparent. Inside its rounded corners
    // nothing under it then shows: that part is copied in when the texture came from
    // `window_texture`, else drawn without blending, and neither reads the shadow.
    bool opaque = false;
};

class Composer {
  public:
    // Draws into targets of `output_format`.
    Composer(std::shared_ptr<gpu::Device> device, gpu::Format output_format);
    ~Composer();
    Composer(const Composer&) = delete;
    Composer& operator=(const Composer&) = delete;

    // A texture for the backdrop, of the output's format, to fill by copies (an upload). A
    // backdrop made here is copied into each frame's output instead of drawn, so the output
    // must then take copies too, as an offscreen target's texture does.
    std::shared_ptr<gpu::Texture> backdrop_texture(PixelSize size);
    // A window's texture (8-bit RGBA, sRGB) to render into, that frames can also copy from; the
    // output must then take copies, as for the backdrop.
    std::shared_ptr<gpu::Texture> window_texture(PixelSize size);

    // Records the frame's passes: the shadows' masks and blurs, then one pass into `output`
    // (the backdrop's size) with the backdrop and the windows in order.
    void compose(gpu::Encoder& encoder, const std::shared_ptr<gpu::Texture>& output,
                 const std::shared_ptr<gpu::Texture>& backdrop, std::span<const ComposedWindow> windows);

    // How many shadow masks were made so far: a window keeps its mask from frame to frame
    // while its texture and its mask's size stay.
    std::uint64_t shadow_masks_made() const;

  private:
    struct State;
    std::unique_ptr<State> s_;
};

} // namespace quarn::desktop
