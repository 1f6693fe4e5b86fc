/*
 * Ties the runtime's live sources to its nodes, scene and clock, and lends the refresh a way to
 * lay out text at the window's pixel scale.
 */
#include "quarn/quarn/runtime/frame/step/live.hpp"

namespace quarn::runtime::finish {

void subscribe_live_sources(RuntimeCore& rt) {
    live_sources::attach_live_sources(rt.live, rt.nodes, rt.scene, rt.time);
}

bool refresh_live_data(RuntimeCore& rt, bool woken) {
    const float scale = rt.pixel_scale;
    text::text_system::TextSystem& text = *rt.text;
    return live_sources::refresh_live_text(
        rt.live, rt.nodes, rt.scene, rt.time, woken,
        [&](std::string_view t, const el::TextStyle& style) -> std::shared_ptr<const void> {
            // The layout goes back as an untyped shared pointer, which keeps it alive for its
            // holder.
            return text.layout_live(t, style, scale);
        });
}

} // namespace quarn::runtime::finish
