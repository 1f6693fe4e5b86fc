#pragma once
// For a surface that composites with straight (post-multiplied) alpha: the renderer draws into
// an intermediate texture, "premultiplied composition", and one full-screen pass divides
// colour by alpha into the surface's image.

#include <cstdint>
#include <memory>

#include "quarn/quarn/gpu/format.hpp"

namespace quarn::gpu {
class Device;
class Encoder;
class Texture;
} // namespace quarn::gpu

namespace quarn::surface_alpha {

// The surface's way of compositing alpha, as the window system offers it.
enum class CompositeAlpha : std::uint8_t { Opaque, Premultiplied, PostMultiplied, Inherit };

// Whether a window needs the pass: a transparent window whose surface composites
// post-multiplied, on a GPU that is not a discrete one.
bool needed(bool transparent, CompositeAlpha alpha, bool discrete_gpu);

class AlphaSurface {
  public:
    AlphaSurface(std::shared_ptr<gpu::Device> device, gpu::Format format, std::uint32_t width,
                 std::uint32_t height);
    ~AlphaSurface();
    AlphaSurface(const AlphaSurface&) = delete;
    AlphaSurface& operator=(const AlphaSurface&) = delete;

    // The renderer's target while the window has this pass.
    const std::shared_ptr<gpu::Texture>& intermediate() const;
    // Records the pass "straight alpha" into `target` (the surface image), cleared first.
    void draw(gpu::Encoder& encoder, const std::shared_ptr<gpu::Texture>& target);
    // Rebuilds the intermediate when the size (each side at least 1) changed.
    void resize(std::uint32_t width, std::uint32_t height);
    // Intermediates built so far.
    std::uint32_t builds() const;

  private:
    struct State;
    std::unique_ptr<State> s_;
};

} // namespace quarn::surface_alpha
