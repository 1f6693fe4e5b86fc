#pragma once
// A window's Vulkan swapchain behind the `Surface` interface. The window layer makes the
// VkSurfaceKHR (SDL on X11) and hands it over; the swapchain owns it from then on. Each frame:
// `acquire` an image, `begin` and `end` around the encoder that draws into it (they move the
// image between layouts and tie the submission to the image's semaphores), submit, `present`.
// An image counts as presented once its present succeeded and its frame's fence is seen
// signalled (`poll`); a failed present reports 0.

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <vector>

#include "base/result.hpp"
#include "quarn/quarn/gpu/surface.hpp"

namespace quarn::gpu {

class Device;
class Encoder;

// What the window system offers for a surface on this device.
struct SurfaceOffer {
    std::vector<Format> formats; // the formats the renderer can draw, in the surface's order
    std::vector<PresentMode> modes;
    std::uint32_t min_images = 1, max_images = 0; // 0: no maximum
    bool opaque_only = true;                      // no translucent composite alpha
};

// A rectangle of an image's pixels that changed since the image presented before it.
struct ChangedRect {
    std::int32_t x = 0, y = 0;
    std::uint32_t width = 0, height = 0;
};

class Swapchain final : public Surface {
  public:
    // `surface` is a VkSurfaceKHR of the device's instance.
    static base::Result<std::unique_ptr<Swapchain>> create(std::shared_ptr<Device> device, void* surface,
                                                           SurfaceConfig config);
    static SurfaceOffer offer(const Device& device, void* surface);
    // The first sRGB format offered, or its non-sRGB twin for sRGB-space blending.
    static std::optional<Format> pick_format(const SurfaceOffer& offer, bool srgb_space_blending);
    ~Swapchain() override;
    Swapchain(const Swapchain&) = delete;
    Swapchain& operator=(const Swapchain&) = delete;

    const SurfaceConfig& config() const override { return config_; }
    // Rebuilds the swapchain for the configuration (the size clamped to what the surface allows).
    void configure(const SurfaceConfig& config) override;
    bool acquire(SurfaceImage& image, Missed& missed) override;
    void set_hook(std::shared_ptr<PresentHook> hook) override { hook_ = std::move(hook); }

    // Around the commands that draw into the acquired image.
    void begin(Encoder& encoder);
    void end(Encoder& encoder);
    // Presents the acquired image; false when the present failed (the surface is then stale).
    // `changed`, when the device takes such hints, tells the window system which pixels differ
    // from the image presented before (none: all of them); the image holds the whole frame.
    bool present(std::span<const ChangedRect> changed = {});
    // Whether its images can be copied into (else a frame is drawn into them directly).
    bool takes_copies() const;
    // Reports presented images whose frames the GPU has finished; with `wait`, waits for them.
    void poll(bool wait = false);
    // Images the swapchain holds now, and its size.
    std::uint32_t image_count() const;
    std::uint32_t width() const;
    std::uint32_t height() const;
    PresentMode present_mode() const;

  private:
    struct State;
    explicit Swapchain(std::unique_ptr<State> s);
    std::unique_ptr<State> s_;
    SurfaceConfig config_;
    std::shared_ptr<PresentHook> hook_;
};

} // namespace quarn::gpu
