#include "quarn/quarn/gpu/format.hpp"

namespace quarn::gpu {

bool is_srgb(Format f) { return f == Format::rgba8_srgb || f == Format::bgra8_srgb; }

quarn_staging::TexelFormat texel_format(Format f) {
    using T = quarn_staging::TexelFormat;
    switch (f) {
    case Format::rgba8_unorm:
        return T::rgba8;
    case Format::rgba8_srgb:
        return T::rgba8_srgb;
    case Format::bgra8_unorm:
        return T::bgra8;
    case Format::bgra8_srgb:
        return T::bgra8_srgb;
    case Format::r8_unorm:
        return T::r8;
    case Format::rgba32_float:
        return T::rgba32;
    }
    return T::multi_planar;
}

uint32_t texel_size(Format f) { return quarn_staging::bytes_per_texel(texel_format(f)); }

} // namespace quarn::gpu
