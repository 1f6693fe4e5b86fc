#pragma once
// Which translucent way of compositing a window surface offers an adapter: premultiplied
// preferred, then post-multiplied, then inherited; none when it offers only opaque, or the
// adapter can't present to the surface at all.

#include <optional>

#include "quarn/quarn/gpu/surface.hpp"

namespace quarn::gpu::translucency {

enum class Alpha : std::uint8_t { Premultiplied, PostMultiplied, Inherit };

// `adapter` a VkPhysicalDevice, `surface` a VkSurfaceKHR.
std::optional<Alpha> serves(void* adapter, void* surface);

} // namespace quarn::gpu::translucency
