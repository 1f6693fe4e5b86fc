#pragma once
// What a desktop frame draws: the visible windows in stacking order, bottom first, each with
// its texture size and the uniforms its passes read.

#include <cstddef>
#include <cstdint>
#include <vector>

#include "base/result.hpp"
#include "quarn/quarn/desktop/sizes.hpp"
#include "quarn/quarn/desktop/window_stack.hpp"

namespace quarn::desktop {

struct DrawEntry {
    std::size_t index = 0; // in the stack's window list
    PixelSize texture;
    WindowUniforms uniforms{};
    bool shadow = true;
};

// The frame's windows for an output of `output` pixels; a texture side over `limit` ends the
// run with the window message.
base::Result<std::vector<DrawEntry>> draw_list(const WindowStack& stack, PixelSize output,
                                               std::uint32_t limit);

} // namespace quarn::desktop
