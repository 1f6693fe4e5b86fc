/*
 * Works out which elements must hear that the selection changed. The current state is compared
 * with the one last published; if it differs, the nodes holding part of the selection and all
 * their ancestors are marked, and each live handler's content is compared with what it was last
 * given. w.published and w.delivered carry this memory between calls, so a call has a lasting
 * effect even when its result is dropped.
 */
#include "quarn/quarn/runtime/selection/sync.hpp"

#include "quarn/quarn/runtime/selectable/keyed_paths.hpp"
#include "quarn/quarn/runtime/selection/ranges.hpp"

namespace quarn::runtime::selection {

namespace {

using selectable::SelectionPiece;
using selectable::SharedContent;

// Paths that differ as strings still match when same_keyed_path accepts them, so a piece whose
// path changed only in that way is not reported as new.
bool same_piece(const SelectionPiece& a, const SelectionPiece& b) {
    return a.key == b.key && a.from == b.from && a.to == b.to && a.length == b.length &&
           a.complete == b.complete && a.text == b.text &&
           (a.path == b.path || selectable::same_keyed_path(a.path, b.path));
}

// Equal pointers settle both the shared and the both-null case; a null against real content is a
// change.
bool same_content(const SharedContent& a, const SharedContent& b) {
    if (a == b)
        return true;
    if (!a || !b || a->text != b->text || a->backward != b->backward || a->pieces.size() != b->pieces.size())
        return false;
    for (std::size_t i = 0; i < a->pieces.size(); ++i)
        if (!same_piece(a->pieces[i], b->pieces[i]))
            return false;
    return true;
}

bool has_selection_handler(const Node& n) { return n.handlers && n.handlers->on_selection; }

} // namespace

std::vector<action::SelectionChange> sync_selection_state(RuntimeCore& rt) {
    selectable::WindowSelection& w = rt.text_selection;
    selectable::SelectionState state = current_state(rt);
    if (w.published && *w.published == state)
        return {};
    // Notifications that only repeat what a holder has are held back, except in the frame
    // where a pointer selection ends: that one publishes every holder's content again.
    const bool quiet = !w.published || state.selecting || !w.published->selecting;
    w.published = state;

    std::vector<std::size_t> handlers;
    for (std::size_t i = 0; i < rt.nodes.size(); ++i)
        if (has_selection_handler(rt.nodes[i]) && is_live(rt, i))
            handlers.push_back(i);
    // Nobody listens: the content waits until a handler or a copy reads it.
    if (w.delivered.empty() && handlers.empty())
        return {};

    // Which nodes hold part of the selection, and their ancestors.
    std::vector<std::uint8_t> holds(rt.nodes.size(), 0);
    const std::vector<NodeRange> ranges = selected_ranges(rt);
    std::vector<std::size_t> selected;
    for (const NodeRange& r : ranges)
        selected.push_back(r.node);
    // An end in a row out of the window is held by its list's node.
    const MaybePoint anchor = selection_anchor(rt);
    const MaybePoint focus = selection_focus(rt, anchor);
    if (anchor && focus && (!(*anchor == *focus) || !ranges.empty()))
        for (const Point& p : {*anchor, *focus})
            if (p.held())
                if (const auto list = stand_in_node(rt, p))
                    selected.push_back(*list);
    // The climb stops at a node already marked, because its ancestors were marked along with it.
    for (const std::size_t n : selected)
        for (std::optional<std::uint64_t> i = n; i && *i < rt.nodes.size() && !holds[*i];
             i = rt.nodes[*i].parent)
            holds[*i] = 1;
    bool any_holder = false;
    for (std::size_t h : handlers)
        any_holder = any_holder || holds[h];
    if (w.delivered.empty() && !any_holder)
        return {};
    // Built once and shared: every holder is handed the content of the whole selection, not just
    // the part inside it.
    const SharedContent content = selected.empty() ? nullptr : selection_content(rt);

    std::vector<action::SelectionChange> out;
    std::map<std::string, SharedContent> fresh;
    for (std::size_t h : handlers) {
        const std::string key(rt.nodes[h].path.view());
        const SharedContent now = holds[h] ? content : nullptr;
        SharedContent old;
        bool had = false;
        if (const auto it = w.delivered.find(key); it != w.delivered.end()) {
            old = it->second;
            had = true;
        } else {
            // A holder whose path has changed is still recognised by its keyed path, so it is not
            // treated as a newcomer.
            for (const auto& [path, c] : w.delivered)
                if (selectable::same_keyed_path(path, key)) {
                    old = c;
                    had = true;
                    break;
                }
        }
        // Only current holders are carried over. A handler that loses the selection gets one
        // change with null content and is then forgotten, so later calls skip it.
        if (now)
            fresh[key] = now;
        if (!had && !now)
            continue;
        if (had && same_content(old, now) && quiet)
            continue;
        out.push_back(action::SelectionChange{key, now, had, state.selecting});
    }
    // Replaced even when notifications were held back, so that the next call compares with the
    // content as it is now.
    w.delivered = std::move(fresh);
    return out;
}

} // namespace quarn::runtime::selection
