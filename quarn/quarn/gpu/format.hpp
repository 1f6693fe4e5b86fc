#pragma once
// Texture formats the framework draws into and samples from.

#include <cstdint>

#include "quarn/staging/device.hpp"

namespace quarn::gpu {

enum class Format {
    rgba8_unorm,
    rgba8_srgb,
    bgra8_unorm,
    bgra8_srgb,
    r8_unorm,
    rgba32_float,
};

bool is_srgb(Format format);
uint32_t texel_size(Format format);
quarn_staging::TexelFormat texel_format(Format format);

} // namespace quarn::gpu
