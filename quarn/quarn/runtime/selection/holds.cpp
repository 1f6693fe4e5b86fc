#include "quarn/quarn/runtime/selection/holds.hpp"

#include <algorithm>

#include "base/hash.hpp"
#include "quarn/quarn/runtime/hit/hit.hpp"
#include "quarn/quarn/runtime/selection/ranges.hpp"

namespace quarn::runtime::selection {

namespace {

// The node list as the kept-endpoint test reads it.
struct LiveFrame {
    const RuntimeCore& rt;
    std::size_t size() const { return rt.nodes.size(); }
    OrderKey order_of(std::size_t i) const { return point_order(rt, Point{i}); }
    std::string_view text_of(std::size_t i) const { return node_text(rt, i); }
    std::string_view path_of(std::size_t i) const { return rt.nodes[i].path.view(); }
    selectable::NodeTraits traits_of(std::size_t i) const {
        const Node& n = rt.nodes[i];
        selectable::NodeTraits t;
        t.has_input = n.input != nullptr;
        t.selectable = n.text && n.text->selectable;
        t.secure = n.text && n.text->secure;
        t.exiting = hit::is_exiting(rt, i);
        t.hidden = n.flags.inert != 0;
        t.visible = hit::in_modal_scope(rt, i);
        return t;
    }
};

// The one live node that can carry the stored end; none when no node or several can.
std::optional<std::size_t> rekeyed(const RuntimeCore& rt, const selectable::StoredEnd& end) {
    const LiveFrame frame{rt};
    std::optional<std::size_t> found;
    for (std::size_t i = 0; i < rt.nodes.size(); ++i) {
        if (!selectable::is_kept_endpoint(frame, i, end))
            continue;
        if (found)
            return std::nullopt;
        found = i;
    }
    return found;
}

void feed(base::SipHasher& h, std::string_view path, std::string_view text) {
    h.write(path);
    h.write_u8(0xFF);
    h.write(text);
    h.write_u8(0xFF);
}

void drop(RuntimeCore& rt) {
    selectable::clear_selection(rt.text_selection.selection);
    refresh_virtual_holds(rt);
}

} // namespace

std::uint64_t empty_span_fingerprint() { return base::SipHasher().finish(); }

std::uint64_t span_fingerprint(const RuntimeCore& rt, const MaybePoint& a, const MaybePoint& b) {
    base::SipHasher h;
    if (!a || !b || *a == *b || !point_scope_key(rt, *a))
        return h.finish();
    const bool a_first = !(point_order(rt, *b) < point_order(rt, *a));
    const std::size_t start = a_first ? a->node : b->node;
    const std::size_t end = a_first ? b->node : a->node;
    const auto root = scope_root_of(rt, start);
    if (!root)
        return h.finish();
    for (std::size_t i = std::min(start, end) + 1; i < std::max(start, end); ++i)
        if (selectable_in_scope(rt, i, *root))
            feed(h, rt.nodes[i].path.view(), node_text(rt, i));
    return h.finish();
}

void remember_scope_key(RuntimeCore& rt) {
    const MaybePoint anchor = selection_anchor(rt);
    if (!anchor)
        return;
    rt.text_selection.selection.scope_key = point_scope_key(rt, *anchor).value_or(point_key(rt, *anchor));
}

void refresh_virtual_holds(RuntimeCore& rt) {
    selectable::Selection& s = rt.text_selection.selection;
    if (!s.anchor_path)
        return;
    const MaybePoint anchor = selection_anchor(rt);
    if (!anchor)
        return;
    s.anchor_end = virtual_end_of(rt, anchor, s.anchor_offset);
    const MaybePoint focus = s.focus_path ? selection_focus(rt, anchor) : std::nullopt;
    s.focus_end = focus ? virtual_end_of(rt, focus, s.focus_offset) : std::nullopt;
}

void refresh_selection_holds(RuntimeCore& rt) {
    refresh_virtual_holds(rt);
    selectable::Selection& s = rt.text_selection.selection;
    s.row_fingerprints.clear();
    const MaybePoint anchor = selection_anchor(rt);
    const MaybePoint focus = selection_focus(rt, anchor);
    s.span_fingerprint = anchor && focus ? span_fingerprint(rt, anchor, focus) : 0;
    remember_scope_key(rt);
}

void refresh_after_rebuild(RuntimeCore& rt) {
    selectable::Selection& s = rt.text_selection.selection;
    if (!s.anchor_path)
        return;
    bool rekeyed_any = false;
    MaybePoint anchor = selection_anchor(rt);
    if (!anchor && !s.anchor_end) {
        const std::uint64_t at = std::max({s.anchor_offset, s.focus_offset, s.anchor_unit[1]});
        if (const auto i = rekeyed(rt, {*s.anchor_path, s.anchor_text, at})) {
            s.anchor_path = std::string(rt.nodes[*i].path.view());
            anchor = selection_anchor(rt);
            rekeyed_any = true;
        }
    }
    MaybePoint focus = selection_focus(rt, anchor);
    if (anchor && !focus && !s.focus_end && s.focus_path) {
        if (const auto i = rekeyed(rt, {*s.focus_path, s.focus_text, s.focus_offset})) {
            s.focus_path = std::string(rt.nodes[*i].path.view());
            focus = selection_focus(rt, anchor);
            rekeyed_any = true;
        }
    }
    if (rekeyed_any && anchor && focus)
        s.span_fingerprint = span_fingerprint(rt, anchor, focus);
    if (!anchor || !focus) {
        drop(rt);
        return;
    }
    if (s.focus_path && span_fingerprint(rt, anchor, focus) != s.span_fingerprint) {
        drop(rt);
        return;
    }
    s.anchor_path = point_key(rt, *anchor);
    s.anchor_text = std::string(point_text(rt, *anchor));
    if (s.focus_path && !(*focus == *anchor)) {
        s.focus_path = point_key(rt, *focus);
        s.focus_text = std::string(point_text(rt, *focus));
    }
    refresh_virtual_holds(rt);
}

} // namespace quarn::runtime::selection
