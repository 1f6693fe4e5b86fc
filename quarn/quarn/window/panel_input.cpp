/*
 * Decides which pointer events an overlay panel takes and keeps the state that outlives a single
 * event. Presses queue clicks and start a capture, while each poll compares the real button and
 * pointer with that state, ends a capture whose release went missing, and reports what the
 * platform must change. Hiding clears the pointer state, and a fade's end counts only while its
 * generation is still current.
 */
#include "quarn/quarn/window/panel_input.hpp"

#include <algorithm>

namespace quarn::window::panel {

std::string_view name(InputMode m) {
    switch (m) {
    case InputMode::Legacy:
        return "Legacy";
    case InputMode::None:
        return "None";
    case InputMode::Regions:
        return "Regions";
    case InputMode::All:
        return "All";
    }
    return "All";
}

InputMode resolve(InputMode m, bool interactive) {
    if (m != InputMode::Legacy)
        return m;
    return interactive ? InputMode::All : InputMode::None;
}

bool PanelInput::takes(Pos p) const {
    if (captured || input_mode == InputMode::All)
        return true;
    return input_mode == InputMode::Regions &&
           std::any_of(regions.begin(), regions.end(), [&](const Region& r) { return r.contains(p); });
}

PollResult poll(PanelInput& in, const PollInput& p) {
    PollResult out;
    // A release the panel never heard (the button went up outside it) ends the capture after a
    // grace period.
    if (p.left_down || !in.captured) {
        // Either the button is down or nothing is captured, so an earlier sighting of a raised
        // button must not count towards the grace period.
        in.release_noticed.reset();
    } else {
        if (!in.release_noticed)
            in.release_noticed.emplace(p.now, p.local);
        const bool release_queued =
            std::any_of(in.clicks.begin(), in.clicks.end(), [](const Click& c) { return !c.down; });
        // A queued release means the capture is about to end normally, so it gets 2000 ms rather
        // than 100 ms before its clicks are thrown away.
        const auto grace =
            release_queued ? Clock::duration(STALE_CAPTURE_QUEUED) : Clock::duration(STALE_CAPTURE);
        if (p.now - in.release_noticed->first >= grace) {
            in.captured = false;
            in.clicks.clear();
            // The release is placed where the pointer was when the button was first seen up, not
            // where it has moved since.
            in.pending_release = in.release_noticed->second;
            in.release_noticed.reset();
        }
    }

    // Asked after the stale capture is dropped, so the same poll can already give clicks back to
    // the windows below.
    const bool take = in.takes(p.local);
    // `ignoring` and `take` are opposites when the window is set correctly; equal values mean that
    // click-through must flip.
    if (p.ignoring == take)
        out.ignore = !take;

    const bool was_inside = in.inside;
    in.inside = 0.0f <= p.local.x && p.local.x < p.width && 0.0f <= p.local.y && p.local.y < p.height;
    if (in.track_screen && p.screen_under && in.screen != p.screen_under) {
        out.screen_changed = true;
        in.screen = p.screen_under;
    }
    // The poll that sees the pointer leave still gets past this through `was_inside`, so one last
    // move outside the panel is reported.
    if (!in.inside && !was_inside && !out.screen_changed && !in.captured)
        return out;
    if (in.last_position == p.local)
        return out;
    in.last_position = p.local;
    in.pending_move = p.local;
    out.moved = true;
    return out;
}

bool press(PanelInput& in, Pos at, bool down) {
    if (!in.takes(at))
        return false;
    if (down) {
        in.captured = true;
        // A new press restarts the grace period, or a sighting left from the previous press could
        // end this capture early.
        in.release_noticed.reset();
    }
    in.clicks.push_back({at.x, down, at.y});
    return true;
}

bool monitors_needed(const PanelInput& in, bool shown, bool track_pointer) {
    if (!shown)
        return false;
    return track_pointer || in.input_mode == InputMode::Regions || in.captured || in.cursor.has_value();
}

bool reset_on_hide(PanelInput& in) {
    in.captured = false;
    in.inside = false;
    in.pending_move.reset();
    in.last_position.reset();
    in.clicks.clear();
    in.release_noticed.reset();
    in.pending_release.reset();
    const bool had_cursor = in.cursor.has_value();
    in.cursor.reset();
    return had_cursor;
}

std::optional<FadeEnd> fade_completed(Visibility& v, bool& fading, std::uint64_t generation, bool to_zero,
                                      bool order_out) {
    // A newer show or hide owns `visible` and `fading` now, so an outdated fade must leave both
    // alone.
    if (v.generation != generation)
        return std::nullopt;
    if (to_zero)
        v.visible = false;
    fading = false;
    return FadeEnd{order_out, to_zero};
}

} // namespace quarn::window::panel
