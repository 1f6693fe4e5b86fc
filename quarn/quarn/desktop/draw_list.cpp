/*
 * Walks the stacking order, drops hidden windows and derives each remaining window's texture size,
 * which its uniforms then build on. The first texture that fails the size check ends the walk with
 * an error, so no partial list comes back.
 */
#include "quarn/quarn/desktop/draw_list.hpp"

namespace quarn::desktop {

base::Result<std::vector<DrawEntry>> draw_list(const WindowStack& stack, PixelSize output,
                                               std::uint32_t limit) {
    std::vector<DrawEntry> out;
    for (std::size_t i : stack.order) {
        const DesktopWindow& w = stack.at(i);
        if (!w.is_visible())
            continue;
        const Rect f = w.frame();
        const PixelSize texture = window_texture({f.width, f.height}, stack.scale);
        TRY(check_window_texture(i, texture, limit));
        // An inactive application keeps its key window, so both conditions are needed.
        const bool key_while_active = stack.active && stack.key == i;
        out.push_back({i, texture,
                       window_uniforms({f.x, f.y}, stack.origin, stack.scale, texture, output,
                                       w.corner_radius(), key_while_active),
                       w.has_shadow()});
    }
    return out;
}

} // namespace quarn::desktop
