/*
 * Maps the framework's texture formats to the staging library's texel formats. The byte size of a
 * texel is looked up through that same mapping, so the two can't disagree.
 */
#include "quarn/quarn/gpu/format.hpp"

namespace quarn::gpu {

bool is_srgb(Format f) { return f == Format::Rgba8Srgb || f == Format::Bgra8Srgb; }

quarn_staging::TexelFormat texel_format(Format f) {
    using T = quarn_staging::TexelFormat;
    switch (f) {
    case Format::Rgba8Unorm:
        return T::Rgba8;
    case Format::Rgba8Srgb:
        return T::Rgba8Srgb;
    case Format::Bgra8Unorm:
        return T::Bgra8;
    case Format::Bgra8Srgb:
        return T::Bgra8Srgb;
    case Format::R8Unorm:
        return T::R8;
    case Format::Rgba32Float:
        return T::Rgba32;
    case Format::Rgba16Float:
        return T::Rgba16;
    case Format::Rg8Unorm:
        return T::Rg8;
    }
    // Each Format enumerator returns above, so this is reached for a value outside the enum.
    return T::MultiPlanar;
}

uint32_t texel_size(Format f) { return quarn_staging::bytes_per_texel(texel_format(f)); }

} // namespace quarn::gpu
