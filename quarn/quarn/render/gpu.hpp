#pragma once
// Bring-up: a Vulkan instance, the chosen adapter and a device with its queue, opened under
// one process-wide lock; and a prewarm that does all this, plus a first renderer, on a
// worker thread while the program starts.

#include <memory>
#include <optional>

#include "base/result.hpp"

namespace quarn::gpu {
class Instance;
class Device;
} // namespace quarn::gpu

namespace quarn::render {

class Renderer;

struct Gpu {
    std::shared_ptr<gpu::Instance> api;
    std::shared_ptr<gpu::Device> device;

    // A fresh instance (with the validation layer when QUARN_GPU_VALIDATION is "1").
    static std::shared_ptr<gpu::Instance> instance();
    // Opens the adapter `pick` chooses; with a window surface (a VkSurfaceKHR of `api`) one
    // that can present to it. With `translucency`, a default choice whose surface would be
    // opaque gives way to the first adapter (integrated, virtual, discrete, other, CPU) that
    // offers translucent compositing, if any.
    static base::Result<Gpu> try_for(std::shared_ptr<gpu::Instance> api, void* surface, uint64_t features,
                                     bool translucency);
    static base::Result<Gpu> try_with_features(std::shared_ptr<gpu::Instance> api, void* surface,
                                               uint64_t features) {
        return try_for(std::move(api), surface, features, false);
    }
};

struct Warm {
    Gpu gpu;
    std::shared_ptr<Renderer> renderer;
};

// Starts the prewarm thread once per process.
void prewarm_gpu();
// Drops the prewarm: a running prewarm stops at its next step, and the call returns once its
// thread has ended.
void discard_prewarm();

namespace prewarm {
// The prewarmed GPU and renderer; waits for a running prewarm; nothing after a take or a
// discard, without a prewarm, or when it failed.
std::optional<Warm> take();
// Prewarm threads started by this process, and those still running.
int threads_started();
int live_threads();
// The prewarmed renderer, kept when a window took the prewarmed GPU, until the window's first
// frame takes it: nothing when it was taken already or draws with another device.
void keep_renderer(std::shared_ptr<gpu::Device> device, std::shared_ptr<Renderer> renderer);
std::shared_ptr<Renderer> take_renderer(const std::shared_ptr<gpu::Device>& device);
} // namespace prewarm

} // namespace quarn::render
