#include "quarn/quarn/runtime/selection/points.hpp"

#include <algorithm>

#include "quarn/quarn/runtime/hit/hit.hpp"
#include "quarn/quarn/runtime/selectable/keyed_paths.hpp"

namespace quarn::runtime::selection {

namespace {

std::optional<std::size_t> parent_of(const RuntimeCore& rt, std::size_t i) {
    const auto& p = rt.nodes[i].parent;
    if (!p || *p >= rt.nodes.size())
        return std::nullopt;
    return static_cast<std::size_t>(*p);
}

bool is_root(const Node& n) { return n.handlers && n.handlers->selection_root; }

// The list node holding node i (its nearest ancestor registered as a virtual list) and the
// row root below it on the way up.
struct ListPlace {
    std::size_t list = 0;
    std::size_t row_root = 0;
    const VirtualListEntry* entry = nullptr;
};

std::optional<ListPlace> list_place(const RuntimeCore& rt, std::size_t i) {
    if (rt.virtual_lists.empty())
        return std::nullopt;
    std::size_t below = i;
    for (auto up = parent_of(rt, i); up; below = *up, up = parent_of(rt, *up)) {
        const auto it = rt.virtual_lists.find(std::string(rt.nodes[*up].path.view()));
        if (it != rt.virtual_lists.end())
            return ListPlace{*up, below, &it->second};
    }
    return std::nullopt;
}

} // namespace

bool carries_selectable_text(const Node& n) {
    return n.text && !n.input && n.text->selectable && !n.text->secure;
}

bool is_live(const RuntimeCore& rt, std::size_t i) {
    return !rt.nodes[i].flags.inert && hit::in_modal_scope(rt, i) && !hit::is_exiting(rt, i);
}

std::optional<std::size_t> find_live_node(const RuntimeCore& rt, std::string_view path) {
    if (const auto i = hit::indexed_node(rt, path); i && is_live(rt, *i))
        return i;
    for (std::size_t i = 0; i < rt.nodes.size(); ++i)
        if (rt.nodes[i].path.view() == path && is_live(rt, i))
            return i;
    return std::nullopt;
}

std::optional<std::size_t> scope_root_of(const RuntimeCore& rt, std::size_t i) {
    for (auto up = parent_of(rt, i); up; up = parent_of(rt, *up))
        if (is_root(rt.nodes[*up]))
            return up;
    return std::nullopt;
}

bool selectable_in_scope(const RuntimeCore& rt, std::size_t i, std::size_t root) {
    return carries_selectable_text(rt.nodes[i]) && scope_root_of(rt, i) == root && is_live(rt, i);
}

std::string_view node_text(const RuntimeCore& rt, std::size_t i) {
    KESTRIN_ASSERT(i < rt.nodes.size(), "node index past the end");
    const Node& n = rt.nodes[i];
    return n.text ? n.text->source_text() : std::string_view{};
}

OrderKey point_order(const RuntimeCore& rt, const Point& p) {
    if (const auto place = list_place(rt, p.node)) {
        std::uint64_t row = 0;
        if (const auto& key = rt.nodes[place->row_root].key)
            row = place->entry->list.index_of(*key).value_or(0);
        return {2 * place->list + 1, row, p.node};
    }
    return {2 * p.node, 0, 0};
}

std::string_view point_text(const RuntimeCore& rt, const Point& p) { return node_text(rt, p.node); }

std::string point_key(const RuntimeCore& rt, const Point& p) {
    return std::string(rt.nodes[p.node].path.view());
}

std::optional<std::string> point_scope_key(const RuntimeCore& rt, const Point& p) {
    if (const auto root = scope_root_of(rt, p.node))
        return std::string(rt.nodes[*root].path.view());
    return std::nullopt;
}

MaybePoint resolve_point(const RuntimeCore& rt, std::string_view path, const selectable::VirtualEnd* end) {
    // An end inside a mounted row is found by its row key, so it follows the row when rows
    // above it come or go.
    if (end && !rt.virtual_lists.empty()) {
        const auto it = rt.virtual_lists.find(end->list);
        if (it != rt.virtual_lists.end() && find_live_node(rt, end->list)) {
            const auto& list = it->second.list;
            if (const auto row = list.index_of(end->row); row && *row >= list.start && *row < list.end) {
                if (const auto i = find_live_node(rt, end->full_path());
                    i && carries_selectable_text(rt.nodes[*i]))
                    return Point{*i};
            }
        }
    }
    if (const auto i = find_live_node(rt, path); i && carries_selectable_text(rt.nodes[*i]))
        return Point{*i};
    return std::nullopt;
}

MaybePoint selection_anchor(const RuntimeCore& rt) {
    const selectable::Selection& s = rt.text_selection.selection;
    if (!s.anchor_path)
        return std::nullopt;
    const MaybePoint anchor = resolve_point(rt, *s.anchor_path, s.anchor_end ? &*s.anchor_end : nullptr);
    if (!anchor)
        return std::nullopt;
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

MaybePoint selection_focus(const RuntimeCore& rt, const MaybePoint& anchor) {
    const selectable::Selection& s = rt.text_selection.selection;
    if (!anchor)
        return std::nullopt;
    if (!s.focus_path)
        return anchor;
    const MaybePoint focus = resolve_point(rt, *s.focus_path, s.focus_end ? &*s.focus_end : nullptr);
    if (!focus)
        return std::nullopt;
    const std::uint64_t at =
        point_order(rt, *anchor) < point_order(rt, *focus) ? s.focus_offset : s.focus_text.size();
    const auto anchor_scope = point_scope_key(rt, *anchor);
    if (!anchor_scope || anchor_scope != point_scope_key(rt, *focus))
        return std::nullopt;
    if (!selectable::kept(s.focus_text, point_text(rt, *focus), at))
        return std::nullopt;
    return focus;
}

std::optional<selectable::VirtualEnd> virtual_end_of(const RuntimeCore& rt, const MaybePoint& p,
                                                     std::uint64_t offset) {
    if (!p)
        return std::nullopt;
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
    if (place->row_root != p->node) {
        const std::string_view full = rt.nodes[p->node].path.view();
        const std::string_view root_path = row_root.path.view();
        if (full.size() <= root_path.size() + 1 || !full.starts_with(root_path) ||
            full[root_path.size()] != '/')
            return std::nullopt;
        end.path = std::string(full.substr(root_path.size() + 1));
    }
    end.index = *index;
    end.offset = offset;
    return end;
}

} // namespace quarn::runtime::selection
