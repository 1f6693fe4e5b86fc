/*
 * Picks the format from the surface's offered list, where order matters: the first sRGB entry
 * wins, and the first entry of all is the fallback.
 */
#include "quarn/quarn/window/surface_choice.hpp"

#include <algorithm>

namespace quarn::window {

gpu::Format linear_twin(gpu::Format f) {
    switch (f) {
    case gpu::Format::Rgba8Srgb:
        return gpu::Format::Rgba8Unorm;
    case gpu::Format::Bgra8Srgb:
        return gpu::Format::Bgra8Unorm;
    default:
        return f;
    }
}

std::optional<SurfaceChoice> choose_surface_format(std::span<const gpu::Format> offered, bool colour) {
    if (offered.empty())
        return std::nullopt;
    auto srgb = std::find_if(offered.begin(), offered.end(), [](gpu::Format f) { return gpu::is_srgb(f); });
    SurfaceChoice out{srgb != offered.end() ? *srgb : offered.front(), {}};
    // A linear fallback is left as it is, with no extra view. Given only Bgra8Srgb, the format
    // stays and Bgra8Unorm becomes the view; given both, Bgra8Unorm is the format and the view
    // list stays empty.
    if (colour && gpu::is_srgb(out.format)) {
        const gpu::Format twin = linear_twin(out.format);
        if (std::find(offered.begin(), offered.end(), twin) != offered.end())
            out.format = twin;
        else
            out.view_formats.push_back(twin);
    }
    return out;
}

} // namespace quarn::window
