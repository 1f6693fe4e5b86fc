#pragma once
// The surface format a window draws into: the first sRGB format the surface offers (else the
// surface's default); with the colour flag, drawn through its linear twin, as the format when
// offered, else as the one extra view of the sRGB format.

#include <optional>
#include <span>
#include <vector>

#include "quarn/quarn/gpu/format.hpp"

namespace quarn::window {

struct SurfaceChoice {
    gpu::Format format = gpu::Format::Bgra8Unorm;
    std::vector<gpu::Format> view_formats;
    friend bool operator==(const SurfaceChoice&, const SurfaceChoice&) = default;
};

// The linear twin of an sRGB format (itself for a linear one).
gpu::Format linear_twin(gpu::Format format);

// None when the surface offers no format at all.
std::optional<SurfaceChoice> choose_surface_format(std::span<const gpu::Format> offered, bool colour);

} // namespace quarn::window
