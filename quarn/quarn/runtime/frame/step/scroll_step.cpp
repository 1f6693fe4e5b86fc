/*
 * Moves scroll containers for the frame step and carries out the scroll requests handlers left.
 * Time passes only in the advance; elsewhere scrolling is stepped by 0 seconds, which settles
 * offsets without spending frame time. Callers pass in the remeasure callback, so the scroll code
 * can ask for a new layout without knowing the state type.
 */
#include "quarn/quarn/runtime/frame/step/scroll_step.hpp"

#include <cmath>

#include "quarn/quarn/runtime/keyboard/text_press.hpp"
#include "quarn/quarn/runtime/scroll/reveal.hpp"
#include "quarn/quarn/runtime/scroll/step.hpp"
#include "quarn/quarn/runtime/scroll/tracks.hpp"
#include "quarn/quarn/runtime/scroll/virtual_window.hpp"

namespace quarn::runtime::scroll_step {

bool advance(RuntimeCore& rt, double scaled) {
    if (!(scaled > 0))
        return false;
    const bool grew = tracks::step_tracks(rt, static_cast<float>(scaled));
    // The scroll step stands before the `||` so that it runs even when a track grew; the other way
    // round, a growing track would hold scrolling still for the frame.
    const bool more = scroll::step_scroll(rt, static_cast<float>(scaled)) || grew;
    if (more)
        rt.anim.bits |= anim::SCROLL;
    return more;
}

// The order matters: states are settled for the new tree before offsets are stepped, and the
// lists' row windows come last because they depend on those offsets.
void after_measure(RuntimeCore& rt) {
    scroll::keep_scroll_states(rt);
    scroll::step_scroll(rt, 0.0f);
    scroll::note_chosen(rt);
    scroll::update_virtual_windows(rt);
}

bool report_rows(RuntimeCore& rt) { return scroll::update_virtual_windows(rt); }

bool rows_stale(const RuntimeCore& rt) { return scroll::any_window_changed(rt); }

void run_reveals(RuntimeCore& rt, const std::vector<std::string>& keys, bool instant,
                 const std::function<void()>& remeasure) {
    for (const std::string& key : keys)
        scroll::run_reveal_request(rt, scroll::RevealRequest{key, std::nullopt, 0, true}, instant, remeasure);
}

void run_requests(RuntimeCore& rt, const std::vector<std::string>& reveals,
                  const std::vector<el_tx::ScrollRequest>& to_end,
                  const std::vector<el_tx::ScrollRequest>& pages, const std::vector<el_tx::ScrollRequest>& to,
                  bool caret, bool instant, const std::function<void()>& remeasure) {
    if (!reveals.empty()) {
        run_reveals(rt, reveals, instant, remeasure);
        scroll::step_scroll(rt, 0.0f);
    }
    // The caret needs settled offsets as well; after reveals that zero step has already run, so it
    // isn't repeated. A focused input with no caret position in the layout scrolls nothing.
    if (caret && rt.focus.key) {
        if (reveals.empty())
            scroll::step_scroll(rt, 0.0f);
        if (const auto at = keys::focused_caret_in_layout(rt))
            scroll::keep_caret_in_view(rt, at->first, at->second, remeasure);
    }
    if (!to_end.empty())
        scroll::scroll_to_end(rt, to_end, instant, remeasure);
    if (!pages.empty())
        scroll::page_scroll(rt, pages, remeasure);
    if (!to.empty())
        scroll::scroll_to(rt, to, instant, remeasure);
}

bool moving(const RuntimeCore& rt) {
    // Momentum counts in either direction, but a speed exactly at the stop threshold is already at
    // rest. A glide counts whatever its momentum.
    for (const auto& [id, s] : rt.scroll_states)
        if (s.glide_x_active || s.glide_y_active || std::fabs(s.momentum_x) > scroll::MOMENTUM_STOP ||
            std::fabs(s.momentum_y) > scroll::MOMENTUM_STOP)
            return true;
    return false;
}

} // namespace quarn::runtime::scroll_step
