/*
 * Maps stored selection ends to points in the current tree and back, and puts points in document
 * order. A point names either a node or, for a row outside the mounted window, a piece held in its
 * list entry; most helpers branch on that and answer alike for both. Ends go through
 * resolve_point, after which the anchor and then the focus are checked against the text recorded
 * with the selection. Nothing here changes the runtime: an end that fails a check yields an empty
 * result, and dropping the selection is left to callers. Points carry indexes and pointers into
 * lists, so they must be resolved anew after a rebuild.
 */
#include "quarn/quarn/runtime/selection/points.hpp"

#include <algorithm>

#include "quarn/quarn/runtime/hit/hit.hpp"
#include "quarn/quarn/runtime/selectable/keyed_paths.hpp"
#include "quarn/quarn/runtime/types/node_list.hpp"
#include "quarn/quarn/runtime/types/node_path.hpp"

namespace quarn::runtime::selection {

namespace {

// The list node holding node i (its nearest ancestor registered as a virtual list) and the
// row root below it on the way up.
struct ListPlace {
    std::size_t list = 0;
    std::size_t row_root = 0;
    const scroll::VirtualListEntry* entry = nullptr;
};

// Climbs from the parent of i, so a list node is not placed inside itself, and the innermost list
// wins. With list 3, row 5 and text 7, starting at 7 gives list 3 and row root 5.
std::optional<ListPlace> list_place(const RuntimeCore& rt, std::size_t i) {
    if (rt.scroll.virtual_lists.empty())
        return std::nullopt;
    std::size_t below = i;
    // The trailing index must take over the old parent before the parent advances; that is how it
    // ends on the list's direct child.
    for (auto up = types::parent_of(rt.nodes, i); up; below = *up, up = types::parent_of(rt.nodes, *up)) {
        const auto it = rt.scroll.virtual_lists.find(std::string(rt.nodes[*up].path.view()));
        if (it != rt.scroll.virtual_lists.end())
            return ListPlace{*up, below, &it->second};
    }
    return std::nullopt;
}

} // namespace

// RowWalk::walk repeats this test for rows built offscreen; the two must agree.
bool carries_selectable_text(const Node& n) {
    return n.text && !n.input && n.text->selectable && !n.text->secure;
}

bool is_live(const RuntimeCore& rt, std::size_t i) {
    return !rt.nodes[i].flags.inert && hit::in_modal_scope(rt, i) && !hit::is_exiting(rt, i);
}

// The index gives one node per path, and that node may not be live, so the scan looks for a live
// node with the same path. A path without one costs a pass over all nodes.
std::optional<std::size_t> find_live_node(const RuntimeCore& rt, std::string_view path) {
    if (const auto i = hit::indexed_node(rt, path); i && is_live(rt, *i))
        return i;
    for (std::size_t i = 0; i < rt.nodes.size(); ++i)
        if (rt.nodes[i].path.view() == path && is_live(rt, i))
            return i;
    return std::nullopt;
}

std::optional<std::size_t> scope_root_of(const RuntimeCore& rt, std::size_t i) {
    for (const std::size_t up : types::ancestors(rt.nodes, i))
        if (is_selection_root(rt.nodes[up]))
            return up;
    return std::nullopt;
}

// A node with no selection root gives an empty optional, which equals no index, so it is rejected.
bool selectable_in_scope(const RuntimeCore& rt, std::size_t i, std::size_t root) {
    return carries_selectable_text(rt.nodes[i]) && scope_root_of(rt, i) == root && is_live(rt, i);
}

std::string_view node_text(const RuntimeCore& rt, std::size_t i) {
    KESTRIN_ASSERT(i < rt.nodes.size(), "node index past the end");
    const Node& n = rt.nodes[i];
    return n.text ? n.text->source_text() : std::string_view{};
}

// For held points only; a node point has no list and fails the assertion. The reference lasts
// until the held pieces are changed.
const HeldPiece& held_piece(const Point& p) {
    KESTRIN_ASSERT(p.list && p.piece < p.list->list.held_texts.size(), "held piece past its list");
    return p.list->list.held_texts[p.piece];
}

// The node field of a held point is just a 0 placeholder, so the list's live node answers for it,
// if there is one.
std::optional<std::size_t> stand_in_node(const RuntimeCore& rt, const Point& p) {
    if (!p.held())
        return p.node;
    return find_live_node(rt, *p.list_key);
}

bool is_live_list_key(const RuntimeCore& rt, std::string_view key) {
    // An inert list node is not live, so its rows give no selection either.
    return find_live_node(rt, key).has_value();
}

// The window is half open: with start 10 and end 20, rows 10 to 19 are mounted.
bool row_mounted(const scroll::VirtualListEntry& entry, std::size_t index) {
    return index >= entry.list.start && index < entry.list.end;
}

// Nodes outside lists get even first parts, list content odd ones. With a list at node 5, node 4
// gives 8, the list node 10, its rows 11, and a node 9 after the list 18. Within the list the row
// index decides, so held and mounted rows compare correctly; the third part matters only inside
// one row.
OrderKey point_order(const RuntimeCore& rt, const Point& p) {
    if (p.held()) {
        const HeldPiece& h = held_piece(p);
        const auto list = find_live_node(rt, *p.list_key);
        // The row's current index is preferred, as rows may have moved since the piece was built;
        // the recorded one serves when the key has left the list.
        return {list ? 2 * *list + 1 : 1, p.list->list.index_of(h.row_key).value_or(h.row), h.sequence};
    }
    if (const auto place = list_place(rt, p.node)) {
        std::uint64_t row = 0;
        // A row root without a key, or with one the list does not know, counts as row 0.
        if (const auto& key = rt.nodes[place->row_root].key)
            row = place->entry->list.index_of(*key).value_or(0);
        return {2 * place->list + 1, row, p.node};
    }
    return {2 * p.node, 0, 0};
}

// Gives nodes from `from` up to but not including `to` the keys point_order gives under live
// lists, in one pass; the two layouts must stay the same. The result is indexed by node minus
// `from`, and `from` must not exceed `to`.
std::vector<OrderKey> order_keys(const RuntimeCore& rt, std::size_t from, std::size_t to) {
    std::vector<OrderKey> out;
    out.reserve(to - from);
    // The live list nodes, then each node's list and row root taken over from its parent.
    std::vector<std::pair<std::size_t, const scroll::VirtualListEntry*>> lists;
    for (const auto& [key, entry] : rt.scroll.virtual_lists)
        if (const auto at = find_live_node(rt, key))
            lists.emplace_back(*at, &entry);
    const auto list_entry = [&](std::size_t i) -> const scroll::VirtualListEntry* {
        for (const auto& [at, entry] : lists)
            if (at == i)
                return entry;
        return nullptr;
    };
    // For nodes whose parent lies before `from`, the place is found by walking up.
    std::vector<std::optional<ListPlace>> places(to - from);
    for (std::size_t i = from; i < to; ++i) {
        std::optional<ListPlace>& place = places[i - from];
        const auto parent = types::parent_of(rt.nodes, i);
        // With no live list or no parent the place stays empty, and the node gets a plain even
        // key.
        if (lists.empty() || !parent) {
        } else if (const scroll::VirtualListEntry* e = list_entry(*parent)) {
            // The parent is the list itself, so this node is a row root.
            place = ListPlace{*parent, i, e};
        } else if (*parent >= from && *parent < i) {
            // The parent was handled earlier in this pass, so its place can be copied. With from
            // at 10, parent 12 is found at places[2].
            place = places[*parent - from];
        } else {
            place = list_place(rt, i);
        }
        if (!place) {
            out.push_back({2 * i, 0, 0});
            continue;
        }
        std::uint64_t row = 0;
        if (const auto& key = rt.nodes[place->row_root].key)
            row = place->entry->list.index_of(*key).value_or(0);
        out.push_back({2 * place->list + 1, row, i});
    }
    return out;
}

std::string_view point_text(const RuntimeCore& rt, const Point& p) {
    if (p.held())
        return held_piece(p).spec.source_text();
    return node_text(rt, p.node);
}

// The returned path is what resolve_point accepts to find the same text again, mounted or held.
std::string point_key(const RuntimeCore& rt, const Point& p) {
    if (p.held())
        return held_piece(p).full_path;
    return std::string(rt.nodes[p.node].path.view());
}

// A held piece answers with the scope recorded when its row was built, a node with the one found
// in the tree now.
std::optional<std::string> point_scope_key(const RuntimeCore& rt, const Point& p) {
    if (p.held())
        return held_piece(p).scope_path;
    if (const auto root = scope_root_of(rt, p.node))
        return std::string(rt.nodes[*root].path.view());
    return std::nullopt;
}

// Three lookups in order: by list and row key, by path among live nodes, and by path among held
// pieces. A stored end that finds nothing falls through to the path lookups.
MaybePoint resolve_point(const RuntimeCore& rt, std::string_view path, const selectable::VirtualEnd* end) {
    // An end inside a row is found by its row key, so it follows the row when rows above it
    // come or go; a row out of the window answers through the pieces held for it.
    if (end && !rt.scroll.virtual_lists.empty()) {
        const auto it = rt.scroll.virtual_lists.find(end->list);
        if (it != rt.scroll.virtual_lists.end() && is_live_list_key(rt, end->list)) {
            const scroll::VirtualListEntry& entry = it->second;
            if (const auto row = entry.list.index_of(end->row); row && row_mounted(entry, *row)) {
                if (const auto i = find_live_node(rt, end->full_path());
                    i && carries_selectable_text(rt.nodes[*i]))
                    return Point{*i};
            } else if (row) {
                const auto& pieces = entry.list.held_texts;
                // The relative path is compared as well because one row may hold several pieces.
                for (std::size_t k = 0; k < pieces.size(); ++k)
                    if (pieces[k].row_key == end->row && pieces[k].relative_path == end->path)
                        return Point{0, &it->first, &entry, k};
            }
        }
    }
    if (const auto i = find_live_node(rt, path); i && carries_selectable_text(rt.nodes[*i]))
        return Point{*i};
    for (const auto& [key, entry] : rt.scroll.virtual_lists) {
        const auto& pieces = entry.list.held_texts;
        if (pieces.empty() || !is_live_list_key(rt, key))
            continue;
        for (std::size_t k = 0; k < pieces.size(); ++k) {
            if (pieces[k].full_path != path)
                continue;
            // Pieces of a row that is mounted again, or whose key has left the list, are passed
            // over; for a mounted row only its nodes may answer.
            if (const auto row = entry.list.index_of(pieces[k].row_key); row && !row_mounted(entry, *row))
                return Point{0, &key, &entry, k};
        }
    }
    return std::nullopt;
}

MaybePoint selection_anchor(const RuntimeCore& rt) {
    const selectable::Selection& s = rt.text_selection.selection;
    if (!s.anchor_path)
        return std::nullopt;
    const MaybePoint anchor = resolve_point(rt, *s.anchor_path, s.anchor_end ? &*s.anchor_end : nullptr);
    if (!anchor)
        return std::nullopt;
    // Works out how far into the anchor's text the selection reaches. Without a focus path both
    // ends lie in this text, so the farthest offset counts: anchor offset 4, unit end 7 and focus
    // offset 12 give 12.
    std::uint64_t at = std::max(s.anchor_offset, s.anchor_unit[1]);
    if (!s.focus_path) {
        at = std::max(at, s.focus_offset);
    } else if (const MaybePoint focus =
                   resolve_point(rt, *s.focus_path, s.focus_end ? &*s.focus_end : nullptr);
               focus && point_order(rt, *anchor) < point_order(rt, *focus)) {
        // A forward selection covers the anchor's text to its end: text appended after it
        // keeps the selection, any change inside drops it.
        at = s.anchor_text.size();
    }
    if (!selectable::kept(s.anchor_text, point_text(rt, *anchor), at))
        return std::nullopt;
    return anchor;
}

// Expects the result of selection_anchor. Without a focus path the selection lies within one text,
// whose check the anchor has already passed.
MaybePoint selection_focus(const RuntimeCore& rt, const MaybePoint& anchor) {
    const selectable::Selection& s = rt.text_selection.selection;
    if (!anchor)
        return std::nullopt;
    if (!s.focus_path)
        return anchor;
    const MaybePoint focus = resolve_point(rt, *s.focus_path, s.focus_end ? &*s.focus_end : nullptr);
    if (!focus)
        return std::nullopt;
    // A forward selection covers the focus text up to its offset, a backward one from there to the
    // end. With 20 bytes of text and offset 5, the check reaches 5 going forward and 20 going
    // backward.
    const std::uint64_t at =
        point_order(rt, *anchor) < point_order(rt, *focus) ? s.focus_offset : s.focus_text.size();
    // Both ends must share one scope; two ends without a scope do not count as sharing one.
    const auto anchor_scope = point_scope_key(rt, *anchor);
    if (!anchor_scope || anchor_scope != point_scope_key(rt, *focus))
        return std::nullopt;
    if (!selectable::kept(s.focus_text, point_text(rt, *focus), at))
        return std::nullopt;
    return focus;
}

// The reverse of resolve_point: describes a point by row key, so it can be found after rows shift.
// A node outside any list, or in a row whose root has no key known to the list, gives nothing.
std::optional<selectable::VirtualEnd> virtual_end_of(const RuntimeCore& rt, const MaybePoint& p,
                                                     std::uint64_t offset) {
    if (!p)
        return std::nullopt;
    if (p->held()) {
        const HeldPiece& h = held_piece(*p);
        return selectable::VirtualEnd{h.list_path, h.row_key, h.relative_path,
                                      p->list->list.index_of(h.row_key).value_or(h.row), offset};
    }
    const auto place = list_place(rt, p->node);
    if (!place)
        return std::nullopt;
    const Node& row_root = rt.nodes[place->row_root];
    if (!row_root.key)
        return std::nullopt;
    const auto index = place->entry->list.index_of(*row_root.key);
    if (!index)
        return std::nullopt;
    selectable::VirtualEnd end;
    end.list = std::string(rt.nodes[place->list].path.view());
    end.row = *row_root.key;
    // An empty path stands for the row root itself. It must take the same form as a held piece's
    // relative path, since resolve_point compares the two.
    if (place->row_root != p->node) {
        const auto rest = types::relative_path(rt.nodes[p->node].path.view(), row_root.path.view());
        if (!rest || rest->empty())
            return std::nullopt;
        end.path = std::string(*rest);
    }
    end.index = *index;
    end.offset = offset;
    return end;
}

} // namespace quarn::runtime::selection
