#pragma once
// What a window needs of its GPU surface, without Vulkan: configure it, acquire the next
// image (or learn why not), and a hook that numbers acquired images and hears when each was
// presented. The swapchain implements it; tests use fakes.

#include <cstdint>
#include <memory>

#include "quarn/quarn/gpu/format.hpp"

namespace quarn::gpu {

class Texture;

enum class PresentMode : std::uint8_t { Fifo, Mailbox, Immediate };

struct SurfaceConfig {
    Format format = Format::Bgra8Unorm;
    std::uint32_t width = 1, height = 1;
    PresentMode present_mode = PresentMode::Fifo;
    std::uint32_t max_latency = 2; // images in the swapchain
    // How the window composites the surface: 0 opaque, 1 premultiplied, 2 post-multiplied,
    // 3 inherited; a way the surface doesn't offer falls back to opaque.
    std::uint8_t alpha = 0;
    friend bool operator==(const SurfaceConfig&, const SurfaceConfig&) = default;
};

// Why an image could not be had: the window can't be seen, the surface must be rebuilt (out of
// date or lost), or it timed out (and every other failure).
enum class Missed : std::uint8_t { Occluded = 0, TimedOut = 1, Stale = 2 };

struct SurfaceImage {
    std::shared_ptr<Texture> texture;
    std::uint32_t index = 0;
    std::uint64_t number = 0; // the hook's number for it; 0 without a hook
    bool suboptimal = false;
};

// Numbers acquired images and hears their present times (monotonic seconds; 0: never shown).
// `presented` may run on any thread.
class PresentHook {
  public:
    virtual ~PresentHook() = default;
    virtual std::uint64_t acquired() = 0;
    virtual void presented(std::uint64_t number, double media_time) = 0;
};

class Surface {
  public:
    virtual ~Surface() = default;
    virtual const SurfaceConfig& config() const = 0;
    virtual void configure(const SurfaceConfig& config) = 0;
    // An image, or why there is none.
    virtual bool acquire(SurfaceImage& image, Missed& missed) = 0;
    virtual void set_hook(std::shared_ptr<PresentHook> hook) = 0;
};

} // namespace quarn::gpu
