#pragma once
// Texture formats the framework draws into and samples from.

#include <cstdint>

#include "quarn/staging/device.hpp"

namespace quarn::gpu {

enum class Format {
    Rgba8Unorm,
    Rgba8Srgb,
    Bgra8Unorm,
    Bgra8Srgb,
    R8Unorm,
    Rgba32Float,
    Rgba16Float, // isolated layers: additive groups accumulate without saturating
    Rg8Unorm,    // a video frame's Cb, Cr pairs
};

bool is_srgb(Format format);
uint32_t texel_size(Format format);
quarn_staging::TexelFormat texel_format(Format format);

} // namespace quarn::gpu
