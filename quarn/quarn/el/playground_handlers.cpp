/*
 * Builds the event handlers of the playground's controls. Each function captures its arguments and
 * returns a handler that, when it runs, changes the Controls or passes a request to the
 * transaction. The two panel widths share one drag routine, which keeps the starting width in the
 * drag record, follows the moves and saves at the end. The reset handlers write a default width
 * and save it at once.
 */
#include "quarn/quarn/el/playground_handlers.hpp"

#include <cmath>

#include "base/check.hpp"

namespace quarn::el::playground_handlers {

namespace {

// max then min, a NaN operand giving the other one (so only a NaN bound can leak through).
float clamp_to(float x, float lo, float hi) { return std::fmin(std::fmax(x, lo), hi); }

// The room a width may take; a width that is not a number would size the chrome by garbage.
float limit(float available, float other, float lo, float hi) {
    // With 1000 available and 240 for the other panel this gives 558; with 600 it gives 158,
    // raised to lo.
    const float l = clamp_to(available - other - 200.0f - 2.0f, lo, hi);
    // The input is tested because a NaN is already lost from the result: clamp_to turns it into
    // lo.
    KESTRIN_ASSERT(!std::isnan(available), "playground width is not a number");
    return l;
}

enum class Edge { Side, Sidebar };

void drag(Edge edge, Controls& c, DragRecord& d, el_tx::Tx& tx, float available) {
    tx.changed = true;
    // A reference to the dragged panel's stored width, so the branches below write straight into
    // the controls.
    float& width = edge == Edge::Side ? c.side_width : c.sidebar_width;
    if (d.phase == DragPhase::Start) {
        const auto p = playground_controls::widths::clamp_pair(c.sidebar_width, c.side_width, available);
        // The drag starts from the clamped width, which may differ from the stored one. The stored
        // width stays as it is until the first move.
        d.value = edge == Edge::Side ? p.side : p.sidebar;
    } else if (d.phase == DragPhase::Move) {
        const auto p = playground_controls::widths::clamp_pair(c.sidebar_width, c.side_width, available);
        if (edge == Edge::Side) {
            const float room = limit(available, p.sidebar, 180.0f, 560.0f);
            // Travel is subtracted here and added for the sidebar, so the two panels grow in
            // opposite directions: from 300, a travel of -40 gives 340. Each move starts again
            // from d.value, not from the last width. Room is never below 180, so the minimum
            // survives the outer fmin.
            width = std::round(std::fmin(std::fmax(d.value - d.travel, 180.0f), room));
        } else {
            const float room = limit(available, p.side, 150.0f, 520.0f);
            width = std::round(std::fmin(std::fmax(d.value + d.travel, 150.0f), room));
        }
    } else if (d.cancelled) {
        // Goes back to the width recorded at the start and saves nothing.
        width = d.value;
    } else {
        // Moves change the widths only in memory; this is the one place where a drag saves them.
        c.save_widths();
    }
}

} // namespace

HandlerFn<ClickSig> back_to_app() {
    return make_handler<Controls, ClickSig>([](Controls&, el_tx::Tx& tx) { tx.close_playground(); });
}

HandlerFn<ClickSig> open_playground() {
    return make_handler<Controls, ClickSig>([](Controls&, el_tx::Tx& tx) { tx.open_playground(); });
}

HandlerFn<ClickSig> push(PlaygroundRequest request) {
    // The handler keeps its own request and passes it on without moving from it, so repeated
    // clicks push the same contents.
    return make_handler<Controls, ClickSig>(
        [request = std::move(request)](Controls&, el_tx::Tx& tx) { tx.push_request(request); });
}

HandlerFn<ClickSig> push_kind(std::uint8_t kind, std::uint64_t value) {
    return make_handler<Controls, ClickSig>([kind, value](Controls&, el_tx::Tx& tx) {
        PlaygroundRequest r = PlaygroundRequest::of(kind);
        r.value = value;
        tx.push_request(std::move(r));
    });
}

HandlerFn<ClickSig> push_text_pair(const char* text) {
    // Only the pointer is captured, so the characters must outlive the handler, as a string
    // literal does. Both requests carry the same text, kind 12 going first.
    return make_handler<Controls, ClickSig>([text](Controls&, el_tx::Tx& tx) {
        PlaygroundRequest a = PlaygroundRequest::of(12);
        a.text = text;
        tx.push_request(std::move(a));
        PlaygroundRequest b = PlaygroundRequest::of(13);
        b.text = text;
        b.byte = 2;
        tx.push_request(std::move(b));
    });
}

HandlerFn<ClickSig> stage_size(std::vector<std::pair<std::string, std::string>> items,
                               std::uint64_t current) {
    return make_handler<Controls, ClickSig>([items = std::move(items), current](Controls&, el_tx::Tx& tx) {
        popup_menu::PopupMenu menu;
        // The pairs hold the title first, while item() takes the value first.
        for (const auto& [title, value] : items)
            menu.item(value, title);
        // The current size becomes decimal text, as the item values are strings: 1280 gives
        // "1280".
        menu.selected = std::to_string(current);
        tx.popup_menu(std::move(menu), "playground-size");
    });
}

HandlerFn<ClickSig> reset_side() {
    return make_handler<Controls, ClickSig>([](Controls& c, el_tx::Tx& tx) {
        c.side_width = SIDE_DEFAULT;
        tx.changed = true;
        c.save_widths();
    });
}

HandlerFn<ClickSig> reset_sidebar() {
    return make_handler<Controls, ClickSig>([](Controls& c, el_tx::Tx& tx) {
        c.sidebar_width = SIDEBAR_DEFAULT;
        tx.changed = true;
        c.save_widths();
    });
}

HandlerFn<DragSig> drag_side(float available) {
    // The available width is fixed when the handler is made, so a changed width takes effect only
    // through a newly built handler.
    return make_handler<Controls, DragSig>(
        [available](Controls& c, DragRecord& d, el_tx::Tx& tx) { drag(Edge::Side, c, d, tx, available); });
}

HandlerFn<DragSig> drag_sidebar(float available) {
    return make_handler<Controls, DragSig>(
        [available](Controls& c, DragRecord& d, el_tx::Tx& tx) { drag(Edge::Sidebar, c, d, tx, available); });
}

} // namespace quarn::el::playground_handlers
