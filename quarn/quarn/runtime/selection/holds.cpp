/*
 * Keeps the selection valid while nodes are rebuilt and virtual-list rows come and go.
 * refresh_selection_holds records a baseline for the current selection: its ends, the rows to
 * hold, and hashes of the content between the ends. After a rebuild, refresh_after_rebuild finds
 * the ends again, compares new hashes with that baseline, and either drops the selection or stores
 * the ends' new paths and texts. Both share rt.text_selection.selection and the held rows and
 * pieces of rt.scroll.virtual_lists, so a changed selection needs a new baseline before the next
 * rebuild is judged.
 */
#include "quarn/quarn/runtime/selection/holds.hpp"

#include <algorithm>

#include "base/hash.hpp"
#include "quarn/quarn/runtime/hit/hit.hpp"
#include "quarn/quarn/runtime/selection/offscreen.hpp"
#include "quarn/quarn/runtime/selection/ranges.hpp"
#include "quarn/quarn/runtime/types/node_list.hpp"

namespace quarn::runtime::selection {

namespace {

// The node list as the kept-endpoint test reads it.
struct LiveFrame {
    const RuntimeCore& rt;
    std::size_t size() const { return rt.nodes.size(); }
    OrderKey order_of(std::size_t i) const { return point_order(rt, Point{i}); }
    std::string_view text_of(std::size_t i) const { return node_text(rt, i); }
    std::string_view path_of(std::size_t i) const { return rt.nodes[i].path.view(); }
    // An inert node is reported as hidden, and one outside the modal scope as not visible, so the
    // kept-endpoint test can tell the two apart.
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
        // The scan goes on after a first match for this test: with two candidates, picking either
        // could move the selection to the wrong text.
        if (found)
            return std::nullopt;
        found = i;
    }
    return found;
}

// The 0xFF after each part cannot occur in UTF-8, so path "ab" with text "c" hashes differently
// from path "a" with text "bc".
void feed(base::SipHasher& h, std::string_view path, std::string_view text) {
    h.write(path);
    h.write_u8(0xFF);
    h.write(text);
    h.write_u8(0xFF);
}

// Builds again the unmounted rows the stored ends lie in.
void renew_end_rows(RuntimeCore& rt) {
    const selectable::Selection& s = rt.text_selection.selection;
    // Remembers the row handled last, so that two ends in the same row do not build it twice.
    const selectable::VirtualEnd* done = nullptr;
    for (const auto* end : {s.anchor_end ? &*s.anchor_end : nullptr, s.focus_end ? &*s.focus_end : nullptr}) {
        if (!end || (done && done->list == end->list && done->row == end->row))
            continue;
        done = end;
        const auto it = rt.scroll.virtual_lists.find(end->list);
        if (it == rt.scroll.virtual_lists.end())
            continue;
        auto& list = it->second.list;
        const auto row = list.index_of(end->row);
        if (!row || row_mounted(it->second, *row))
            continue;
        // The old pieces go first, so none of them outlives the rebuild and answers for the row
        // with outdated text.
        std::erase_if(list.held_texts, [&](const HeldPiece& p) { return p.row_key == end->row; });
        hold_offscreen_row(rt, end->list, *row);
    }
}

void drop(RuntimeCore& rt) {
    selectable::clear_selection(rt.text_selection.selection);
    // Must follow the clear: once there is no anchor path, this refresh empties the held rows,
    // texts and handlers of the lists.
    refresh_virtual_holds(rt);
}

} // namespace

std::uint64_t empty_span_fingerprint() { return base::SipHasher().finish(); }

// Gives the rows of one list that lie from one point to the other, first and last included, in
// either order of the points. An end inside a row bounds the range at that row; an end outside the
// list extends it to the list's first or last row. None means that no such range of rows was
// found.
std::optional<VirtualRange> virtual_range_between(const RuntimeCore& rt, const Point& a, const Point& b) {
    const OrderKey ka = point_order(rt, a), kb = point_order(rt, b);
    const bool a_first = !(kb < ka);
    const Point& start = a_first ? a : b;
    const Point& end = a_first ? b : a;
    const OrderKey& ks = a_first ? ka : kb;
    const OrderKey& ke = a_first ? kb : ka;
    const auto vs = virtual_end_of(rt, start, 0);
    const auto ve = virtual_end_of(rt, end, 0);
    const auto row_of = [&](const selectable::VirtualEnd& e) -> std::optional<std::size_t> {
        const auto it = rt.scroll.virtual_lists.find(e.list);
        if (it == rt.scroll.virtual_lists.end())
            return std::nullopt;
        return it->second.list.index_of(e.row);
    };
    if (vs && ve) {
        const auto rs = row_of(*vs), re = row_of(*ve);
        // Two ends in the same row leave no rows between them, and rows of different lists have no
        // common numbering.
        if (vs->list != ve->list || !rs || !re || *rs == *re)
            return std::nullopt;
        return VirtualRange{vs->list, std::min(*rs, *re), std::max(*rs, *re)};
    }
    if (vs) {
        const auto it = rt.scroll.virtual_lists.find(vs->list);
        const auto rs = row_of(*vs);
        // The count is tested before 1 is taken from it below. With 10 rows and a start in row 7,
        // the range is 7 to 9.
        if (it == rt.scroll.virtual_lists.end() || it->second.list.count() == 0 || !rs)
            return std::nullopt;
        return VirtualRange{vs->list, *rs, it->second.list.count() - 1};
    }
    if (ve) {
        const auto re = row_of(*ve);
        if (!re)
            return std::nullopt;
        // The selection enters the list from before it, so the rows from the top down to the end's
        // row are covered.
        return VirtualRange{ve->list, 0, *re};
    }
    // Neither end lies in a row, so a list counts when its node lies between them. A list at node
    // 5 takes the order values 10 and 11: the start's first value must be at most 10, and the
    // end's above 11, or above 10 when its second or third value is not zero.
    const bool end_in_row = ke[1] != 0 || ke[2] != 0;
    for (const auto& [key, entry] : rt.scroll.virtual_lists) {
        if (entry.list.count() == 0)
            continue;
        const auto m = find_live_node(rt, key);
        if (!m)
            continue;
        if (2 * *m >= ks[0] && (end_in_row ? 2 * *m < ke[0] : 2 * *m + 1 < ke[0]))
            return VirtualRange{key, 0, entry.list.count() - 1};
    }
    return std::nullopt;
}

// Hashes the paths and texts of one mounted row, limited to live selectable texts whose scope root
// has the path `scope_key`. None means that the list or the row has no node now; a mounted row
// without such text still gives a hash, that of no input.
std::optional<std::uint64_t> scope_fingerprint(const RuntimeCore& rt, std::string_view list_key,
                                               std::string_view row_key, std::string_view scope_key) {
    const auto list = find_live_node(rt, list_key);
    if (!list)
        return std::nullopt;
    std::string row_path;
    row_path.append(list_key).append("/").append(row_key);
    const std::size_t list_end = types::subtree_end(rt.nodes, *list);
    std::optional<std::size_t> row;
    for (std::size_t i = *list + 1; i < list_end && !row; ++i)
        if (rt.nodes[i].parent == *list && rt.nodes[i].path.view() == row_path)
            row = i;
    if (!row)
        return std::nullopt;
    base::SipHasher h;
    const std::size_t stop = types::subtree_end(rt.nodes, *row);
    for (std::size_t i = *row; i < stop; ++i) {
        if (!carries_selectable_text(rt.nodes[i]) || !is_live(rt, i))
            continue;
        const auto root = scope_root_of(rt, i);
        if (root && rt.nodes[*root].path.view() == scope_key)
            feed(h, rt.nodes[i].path.view(), node_text(rt, i));
    }
    return h.finish();
}

// Hashes what lies strictly between two points, in tree order whichever comes first, so that a
// later call can tell whether it changed. The end texts themselves are not fed. Missing points,
// equal points or a missing scope give the hash of no input. The cases are a span over list rows,
// two held pieces of one list, and two mounted nodes.
std::uint64_t span_fingerprint(const RuntimeCore& rt, const MaybePoint& a, const MaybePoint& b) {
    base::SipHasher h;
    if (!a || !b || *a == *b)
        return h.finish();
    const auto scope = point_scope_key(rt, *a);
    if (!scope)
        return h.finish();
    const OrderKey ka = point_order(rt, *a), kb = point_order(rt, *b);
    const bool a_first = !(kb < ka);
    const Point& start = a_first ? *a : *b;
    const Point& end = a_first ? *b : *a;
    const OrderKey& ks = a_first ? ka : kb;
    const OrderKey& ke = a_first ? kb : ka;
    if (const auto range = virtual_range_between(rt, *a, *b)) {
        const auto root = find_live_node(rt, *scope);
        const auto list = find_live_node(rt, range->list);
        if (!root || !list)
            return h.finish();
        // The texts around the list, then the list's covered rows by key: a row coming,
        // going or moving inside the span changes it, wherever the window is.
        const std::size_t stop = types::subtree_end(rt.nodes, *root);
        const std::size_t list_end = types::subtree_end(rt.nodes, *list);
        const std::vector<OrderKey> keys = order_keys(rt, *root + 1, stop);
        for (std::size_t i = *root + 1; i < stop; ++i) {
            // Nodes below the list are skipped because scrolling alone changes which of them
            // exist. Their rows are covered by key further down.
            if (i > *list && i < list_end)
                continue;
            // The keys were taken from the node after the root onward, hence the shift by one.
            const OrderKey& k = keys[i - *root - 1];
            if (ks < k && k < ke && selectable_in_scope(rt, i, *root))
                feed(h, rt.nodes[i].path.view(), node_text(rt, i));
        }
        const auto it = rt.scroll.virtual_lists.find(range->list);
        if (it != rt.scroll.virtual_lists.end() && range->last < it->second.list.count()) {
            // For rows 3 to 6 this writes 4, then the four row keys. Row numbers are not hashed,
            // so a row inserted above the span leaves the hash as it was.
            h.write_u64(range->last - range->first + 1);
            const auto& row_keys = it->second.list.keys();
            for (std::uint64_t r = range->first; r <= range->last; ++r) {
                h.write(row_keys[r]);
                h.write_u8(0xFF);
            }
        }
        return h.finish();
    }
    // Reached when the ends share a row that is held offscreen. Its pieces have no nodes to walk,
    // so their sequence numbers give the order, and only pieces of the same row and scope count.
    if (start.held() && end.held() && start.list == end.list) {
        const HeldPiece& s = held_piece(start);
        const HeldPiece& e = held_piece(end);
        for (const HeldPiece& p : start.list->list.held_texts)
            if (p.row_key == s.row_key && p.sequence > s.sequence && p.sequence < e.sequence &&
                p.scope_path == scope)
                feed(h, p.full_path, p.spec.source_text());
        return h.finish();
    }
    if (!start.held() && !end.held()) {
        const auto root = scope_root_of(rt, start.node);
        if (!root)
            return h.finish();
        for (std::size_t i = std::min(start.node, end.node) + 1; i < std::max(start.node, end.node); ++i)
            if (selectable_in_scope(rt, i, *root))
                feed(h, rt.nodes[i].path.view(), node_text(rt, i));
    }
    return h.finish();
}

// An anchor without a scope uses its own key as the scope key. When the anchor cannot be found,
// the stored key stays as it is.
void remember_scope_key(RuntimeCore& rt) {
    const MaybePoint anchor = selection_anchor(rt);
    if (!anchor)
        return;
    rt.text_selection.selection.scope_key = point_scope_key(rt, *anchor).value_or(point_key(rt, *anchor));
}

// Brings the lists' holds in line with the selection: it works out which rows the ends lie in,
// marks those rows as held, then discards pieces that are no longer needed. Without an anchor path
// there is no selection, and everything held is let go.
void refresh_virtual_holds(RuntimeCore& rt) {
    selectable::Selection& s = rt.text_selection.selection;
    if (!s.anchor_path) {
        for (auto& [key, entry] : rt.scroll.virtual_lists) {
            entry.list.held_rows.clear();
            entry.list.held_texts.clear();
            entry.list.held_handlers.clear();
        }
        return;
    }
    // When the anchor cannot be found the stored ends stay untouched, so the rows they name remain
    // held.
    if (const MaybePoint anchor = selection_anchor(rt)) {
        const MaybePoint focus = s.focus_path ? selection_focus(rt, anchor) : std::nullopt;
        // Both ends are worked out before either is stored, so the second is read from the same
        // selection state as the first.
        auto anchor_end = virtual_end_of(rt, anchor, s.anchor_offset);
        auto focus_end = focus ? virtual_end_of(rt, focus, s.focus_offset) : std::nullopt;
        s.anchor_end = std::move(anchor_end);
        s.focus_end = std::move(focus_end);
    }
    for (auto& [key, listed] : rt.scroll.virtual_lists) {
        const scroll::VirtualListEntry& entry = listed;
        auto& list = listed.list;
        list.held_rows.clear();
        // The search in the loop keeps a row from being listed twice when both ends lie in it.
        for (const auto* end :
             {s.anchor_end ? &*s.anchor_end : nullptr, s.focus_end ? &*s.focus_end : nullptr})
            if (end && end->list == key &&
                std::find(list.held_rows.begin(), list.held_rows.end(), end->row) == list.held_rows.end())
                list.held_rows.push_back(end->row);
        // Pieces of a row that is mounted again are dropped, so the row is built afresh when it
        // leaves the window the next time.
        std::erase_if(list.held_texts, [&](const HeldPiece& p) {
            const auto row = list.index_of(p.row_key);
            // A row key that the list no longer has counts as not mounted, so its pieces stay as
            // long as an end names it.
            return std::find(list.held_rows.begin(), list.held_rows.end(), p.row_key) ==
                       list.held_rows.end() ||
                   (row && row_mounted(entry, *row));
        });
    }
}

namespace {

// Rows strictly between the ends that are mounted, fingerprinted one by one.
template <class Fn>
void for_mounted_rows_between(const RuntimeCore& rt, const Point& anchor, const Point& focus, Fn&& fn) {
    const auto range = virtual_range_between(rt, anchor, focus);
    if (!range)
        return;
    const auto it = rt.scroll.virtual_lists.find(range->list);
    if (it == rt.scroll.virtual_lists.end())
        return;
    const auto& list = it->second.list;
    // Cuts the range to the mounted window and leaves out its first and last row. For a range of 2
    // to 9 and a window from 5 up to 12, `from` is 5 and `to` is 9, which visits rows 5 to 8.
    const std::size_t from = std::max<std::size_t>(range->first + 1, list.start);
    const std::size_t to = std::min<std::size_t>(range->last, list.end);
    for (std::size_t r = from; r < to && r < list.count(); ++r)
        fn(range->list, list.keys()[r]);
}

} // namespace

// Records the state that later rebuilds are compared with, replacing the earlier fingerprints
// entirely. Call it after the selection's fields have been set, as the points are resolved from
// them.
void refresh_selection_holds(RuntimeCore& rt) {
    refresh_virtual_holds(rt);
    selectable::Selection& s = rt.text_selection.selection;
    s.row_fingerprints.clear();
    const MaybePoint anchor = selection_anchor(rt);
    const MaybePoint focus = selection_focus(rt, anchor);
    if (!anchor || !focus) {
        s.span_fingerprint = 0;
        remember_scope_key(rt);
        return;
    }
    s.span_fingerprint = span_fingerprint(rt, anchor, focus);
    if (const auto scope = point_scope_key(rt, *anchor))
        for_mounted_rows_between(rt, *anchor, *focus, [&](const std::string& list, const std::string& row) {
            // Only mounted rows can be hashed by content; a row that comes into the window later
            // is added by refresh_after_rebuild.
            if (const auto f = scope_fingerprint(rt, list, row, *scope))
                s.row_fingerprints[row] = *f;
        });
    remember_scope_key(rt);
}

// Decides whether the selection survives a rebuild. It finds both ends again, by their stored
// paths first and then by a unique node that can carry the stored end. If an end is lost, or the
// content between the ends differs from the recorded hashes, the selection is dropped. Otherwise
// the ends' paths and texts are stored afresh for the next rebuild.
void refresh_after_rebuild(RuntimeCore& rt) {
    selectable::Selection& s = rt.text_selection.selection;
    if (!s.anchor_path) {
        refresh_virtual_holds(rt);
        return;
    }
    // An end whose row left the window is answered by the row built offscreen, afresh after
    // every rebuild so a change of its text is seen.
    renew_end_rows(rt);
    bool rekeyed_any = false;
    MaybePoint anchor = selection_anchor(rt);
    // An end stored as lying in a virtual row is not searched among the nodes, since its row may
    // merely be out of the window.
    if (!anchor && !s.anchor_end) {
        // The node must suit all the offsets kept with the anchor, so the largest is passed:
        // anchor 4, focus 9 and unit end 6 give 9.
        const std::uint64_t at = std::max({s.anchor_offset, s.focus_offset, s.anchor_unit[1]});
        if (const auto i = rekeyed(rt, {*s.anchor_path, s.anchor_text, at})) {
            s.anchor_path = std::string(rt.nodes[*i].path.view());
            anchor = selection_anchor(rt);
            rekeyed_any = true;
        }
    }
    // Resolved only now, because it depends on the anchor, which may just have been given a new
    // path.
    MaybePoint focus = selection_focus(rt, anchor);
    if (anchor && !focus && !s.focus_end && s.focus_path) {
        if (const auto i = rekeyed(rt, {*s.focus_path, s.focus_text, s.focus_offset})) {
            s.focus_path = std::string(rt.nodes[*i].path.view());
            focus = selection_focus(rt, anchor);
            rekeyed_any = true;
        }
    }
    // Paths are part of the hash, so nodes that moved along with an end would look like changed
    // content. The baseline is therefore taken again from the new tree, and the span comparison
    // below then passes.
    if (rekeyed_any && anchor && focus)
        s.span_fingerprint = span_fingerprint(rt, anchor, focus);
    if (!anchor || !focus) {
        drop(rt);
        return;
    }
    if (s.focus_path) {
        if (span_fingerprint(rt, anchor, focus) != s.span_fingerprint) {
            drop(rt);
            return;
        }
        bool changed = false;
        if (const auto scope = point_scope_key(rt, *anchor))
            for_mounted_rows_between(rt, *anchor, *focus,
                                     [&](const std::string& list, const std::string& row) {
                                         const auto f = scope_fingerprint(rt, list, row, *scope);
                                         // A row without a fingerprint has no node to compare,
                                         // which is not taken as a change.
                                         if (!f)
                                             return;
                                         const auto it = s.row_fingerprints.find(row);
                                         // Only a row recorded earlier can count as changed. One
                                         // seen for the first time, for instance after scrolling,
                                         // is recorded here and compared from the next rebuild on.
                                         if (it != s.row_fingerprints.end() && it->second != *f)
                                             changed = true;
                                         else
                                             s.row_fingerprints[row] = *f;
                                     });
        // The drop waits until the walk is over, because it alters the selection and the list
        // state that the walk is using.
        if (changed) {
            drop(rt);
            return;
        }
    }
    // Stored only after the checks have passed, so these paths and texts describe an accepted
    // state.
    s.anchor_path = point_key(rt, *anchor);
    s.anchor_text = std::string(point_text(rt, *anchor));
    if (s.focus_path && !(*focus == *anchor)) {
        s.focus_path = point_key(rt, *focus);
        s.focus_text = std::string(point_text(rt, *focus));
    }
    // Runs last, so that the stored ends and held rows follow from the paths just written.
    refresh_virtual_holds(rt);
}

} // namespace quarn::runtime::selection
