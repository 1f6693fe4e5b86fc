/*
 * Queries the driver afresh on each call and turns a surface's composite alpha bits into one
 * `Alpha`.
 */
#include "quarn/quarn/gpu/translucency.hpp"

#include "quarn/quarn/gpu/pick.hpp"
#include "quarn/quarn/gpu/vk.hpp"

namespace quarn::gpu::translucency {

std::optional<Alpha> serves(void* adapter, void* surface) {
    // The short circuit keeps a null surface from reaching `can_present`.
    if (!surface || !can_present(adapter, surface))
        return std::nullopt;
    VkSurfaceCapabilitiesKHR caps{};
    // A failed query also gives none, so callers can't tell it from an opaque-only surface.
    if (vkGetPhysicalDeviceSurfaceCapabilitiesKHR(static_cast<VkPhysicalDevice>(adapter),
                                                  reinterpret_cast<VkSurfaceKHR>(surface),
                                                  &caps) != VK_SUCCESS)
        return std::nullopt;
    // Several bits may be set, so test order decides: post-multiplied plus inherit gives
    // `PostMultiplied`.
    if (caps.supportedCompositeAlpha & VK_COMPOSITE_ALPHA_PRE_MULTIPLIED_BIT_KHR)
        return Alpha::Premultiplied;
    if (caps.supportedCompositeAlpha & VK_COMPOSITE_ALPHA_POST_MULTIPLIED_BIT_KHR)
        return Alpha::PostMultiplied;
    if (caps.supportedCompositeAlpha & VK_COMPOSITE_ALPHA_INHERIT_BIT_KHR)
        return Alpha::Inherit;
    return std::nullopt;
}

} // namespace quarn::gpu::translucency
