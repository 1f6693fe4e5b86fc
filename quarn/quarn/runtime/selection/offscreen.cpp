/*
 * Makes the text of virtual-list rows outside the mounted window available to selection and
 * copying. A row is built or cloned into a local element, walked once, and turned into pieces with
 * the paths, scope and order its nodes would have when mounted. Callers use those pieces directly
 * or have them moved into the list entry, where resolve_point later finds them by path. The span
 * search works inwards from both sides of a subtree, over live nodes and unmounted rows alike, and
 * holds only rows where an end lands. Held pieces are only appended here, so piece indexes already
 * stored in points stay right.
 */
#include "quarn/quarn/runtime/selection/offscreen.hpp"

#include <algorithm>

#include "quarn/layout/align.hpp"
#include "quarn/quarn/el/key_access.hpp"
#include "quarn/quarn/key_diagnostics/check.hpp"
#include "quarn/quarn/key_diagnostics/repair.hpp"
#include "quarn/quarn/runtime/selection/points.hpp"
#include "quarn/quarn/runtime/selection/ranges.hpp"
#include "quarn/quarn/runtime/types/node_list.hpp"
#include "quarn/quarn/runtime/types/node_path.hpp"

namespace quarn::runtime::selection {

namespace {

// An unkeyed child is named by its position among all siblings, keyed ones included: the third
// child of "list/r1" becomes "list/r1/2".
void push_segment(std::string& path, const std::optional<std::string>& key, std::uint64_t index) {
    path += '/';
    if (key)
        path += *key;
    else
        path += std::to_string(index);
}

// One path buffer serves the whole recursion: each level appends a segment and cuts it off again,
// so whatever must outlast the visit takes its own copy.
struct RowWalk {
    std::string_view list_key;
    std::string_view row_key;
    std::uint64_t row_index = 0;
    std::size_t row_path_size = 0; // the row root's path length, with which paths begin
    RowPieces& out;

    void walk(el::El& e, std::string& path, const std::optional<std::string>& scope, bool inert) {
        // A memoised subtree's cached children come first, as flattening numbers them.
        e.expand_memo();
        // The inert argument matters for the row root only. Children are passed false, since an
        // inert element returns here before reaching them.
        if (inert || e.cold().inert_)
            return;
        // The same conditions as carries_selectable_text applies to nodes. Change both together,
        // or a row would offer different texts when mounted and when held.
        if (e.text && !e.input && e.text->selectable && !e.text->secure) {
            HeldPiece p;
            p.spec = *e.text;
            if (p.spec.text_case != text::el_text::Case::Unchanged)
                p.spec.apply_case();
            p.list_path = std::string(list_key);
            p.row_key = std::string(row_key);
            // The extra 1 skips the slash. With list "list" and row "r1" the root path has 7
            // characters, so "list/r1/0" gives "0", and the row root itself gives an empty path.
            p.relative_path = path.size() > row_path_size ? path.substr(row_path_size + 1) : std::string();
            p.full_path = path;
            p.key = e.key_;
            p.scope_path = scope;
            p.row = row_index;
            // Counts the pieces already collected, which puts texts of one row in depth-first
            // order when point_order compares them.
            p.sequence = out.pieces.size();
            out.pieces.push_back(std::move(p));
        }
        if (e.handlers && e.handlers->on_selection)
            out.handlers.push_back({path, e.handlers});
        const bool root = e.handlers && e.handlers->selection_root;
        // The element's own piece was recorded above with the outer scope; only its descendants
        // take this element as their scope.
        const std::optional<std::string> inner = root ? std::optional<std::string>(path) : scope;
        // Pieces of later children of a row continue the line of the earlier ones.
        const bool across = layout::horizontal(e.style.flex_direction);
        bool yielded = false;
        const std::size_t size = path.size();
        for (std::size_t j = 0; j < e.children_.size(); ++j) {
            el::El& c = e.children_[j];
            push_segment(path, c.key_, j);
            // Marks where the child's pieces will begin. In a horizontal parent with children "a",
            // an image and "b", only the first piece of "b" gets the tab: "a" has nothing before
            // it and the image adds no piece.
            const std::size_t before = out.pieces.size();
            walk(c, path, inner, false);
            // Without this cut the next sibling's path would continue from this child's.
            path.resize(size);
            if (out.pieces.size() > before) {
                if (across && yielded)
                    out.pieces[before].tab_before = true;
                yielded = true;
            }
        }
    }
};

} // namespace

void collect_virtual_row_selection(el::El& row, std::string_view list_key, std::string_view row_key,
                                   std::uint64_t row_index, const std::optional<std::string>& scope_key,
                                   bool inert, RowPieces& out) {
    std::string path;
    path.reserve(list_key.size() + row_key.size() + 64);
    path.append(list_key).append("/").append(row_key);
    // The root length is read after the path is assembled and before the walk lengthens it;
    // relative paths are cut at this length.
    RowWalk w{list_key, row_key, row_index, path.size(), out};
    w.walk(row, path, scope_key, inert);
}

// An empty result means the rows belong to no scope. The path is copied, so it does not depend on
// the nodes staying in place.
std::optional<std::string> list_scope_key(const RuntimeCore& rt, std::size_t list_node) {
    if (is_selection_root(rt.nodes[list_node]))
        return std::string(rt.nodes[list_node].path.view());
    if (const auto root = scope_root_of(rt, list_node))
        return std::string(rt.nodes[*root].path.view());
    return std::nullopt;
}

// Leaves the list entry unchanged. The list's builder is preferred; a parked row is the fallback
// when there is no builder.
void build_offscreen_row(const RuntimeCore& rt, std::string_view list_key, std::size_t index,
                         RowPieces& out) {
    const auto it = rt.scroll.virtual_lists.find(std::string(list_key));
    // The count test must come before the row key is read below, as keys() is indexed without a
    // check.
    if (it == rt.scroll.virtual_lists.end() || index >= it->second.list.count())
        return;
    const auto list_node = find_live_node(rt, list_key);
    if (!list_node)
        return;
    const virtual_list::VirtualList& list = it->second.list;
    const std::string& row_key = list.keys()[index];
    el::El row;
    if (list.rows && list.rows->build) {
        row = list.rows->build(index);
        row.key_ = row_key;
        // Rows mount under repaired keys, so their pieces take the same paths.
        if (!key_diagnostics::clean<el::KeyAccess>(row))
            key_diagnostics::repair_at<el::KeyAccess>(row, std::string(list_key) + "/" + row_key);
    } else if (const auto parked = list.parked_rows.find(index); parked != list.parked_rows.end()) {
        // The walk expands memoised subtrees in place, so it works on a clone and leaves the
        // parked row as it was.
        row = parked->second.clone();
    } else {
        return;
    }
    // The list node was found live, hence not inert, so the row starts as not inert.
    collect_virtual_row_selection(row, list_key, row_key, index, list_scope_key(rt, *list_node), false, out);
}

void hold_offscreen_row(RuntimeCore& rt, std::string_view list_key, std::size_t index) {
    const auto it = rt.scroll.virtual_lists.find(std::string(list_key));
    if (it == rt.scroll.virtual_lists.end() || row_mounted(it->second, index) ||
        index >= it->second.list.count())
        return;
    virtual_list::VirtualList& list = it->second.list;
    const std::string& row_key = list.keys()[index];
    // The row key is noted once, even when the row turns out to have no selectable text.
    const auto note_row = [&] {
        if (std::find(list.held_rows.begin(), list.held_rows.end(), row_key) == list.held_rows.end())
            list.held_rows.push_back(row_key);
    };
    if (std::any_of(list.held_texts.begin(), list.held_texts.end(),
                    [&](const HeldPiece& p) { return p.row_key == row_key; })) {
        note_row();
        return;
    }
    // Collecting into a fresh RowPieces starts the sequence at 0 for this row, whatever other rows
    // the list already holds.
    RowPieces built;
    build_offscreen_row(rt, list_key, index, built);
    note_row();
    // Appending keeps the piece indexes in existing points, but the vector may reallocate, so
    // references from held_piece must not be kept across this call.
    for (HeldPiece& p : built.pieces)
        list.held_texts.push_back(std::move(p));
    for (auto& h : built.handlers)
        list.held_handlers.push_back(std::move(h));
}

// With a root path, a piece at the root gets an empty path and one below it the remainder; a piece
// elsewhere keeps its full path. A range that cannot be sliced gives empty text, while from and to
// stay as asked.
selectable::SelectionPiece offscreen_piece(const HeldPiece& piece, std::uint64_t start, std::uint64_t end,
                                           const std::optional<std::string_view>& root_path) {
    selectable::SelectionPiece p;
    p.path = piece.full_path;
    if (root_path) {
        const std::string_view full = piece.full_path;
        if (full == *root_path)
            p.path.clear();
        else if (const auto rest = types::relative_path(full, *root_path))
            p.path = std::string(*rest);
    }
    p.key = piece.key;
    p.from = start;
    p.to = end;
    p.length = piece.spec.source_text().size();
    p.text = piece.spec.copy_slice(static_cast<std::uint32_t>(start), static_cast<std::uint32_t>(end))
                 .value_or("");
    const auto [cs, ce] = copyable_bounds(piece.spec);
    // Complete means that the range covers all that can be copied, not the whole source. With
    // copyable bounds 2 and 8, the range 0 to 8 is complete and 3 to 8 is not; an empty range
    // never is.
    p.complete = start < end && p.length > 0 && start <= cs && end >= ce;
    return p;
}

namespace {

// The list, its key, its subtree end and the scope must be set before rows are searched. One
// budget serves the searches from both sides.
struct SpanSearch {
    explicit SpanSearch(RuntimeCore& r) : rt(r) {}
    RuntimeCore& rt;
    std::size_t n = 0;
    std::size_t end = 0; // n's subtree end
    std::size_t list = 0;
    std::size_t list_end = 0;
    std::string list_key;
    std::optional<std::string> scope;
    RowBudget budget;

    // With a scope set, text under a nested selection root is left out, because its nearest root
    // has another path.
    bool qualifies(std::size_t i) const {
        if (!carries_selectable_text(rt.nodes[i]) || !is_live(rt, i))
            return false;
        if (!scope)
            return true;
        const auto root = scope_root_of(rt, i);
        return root && rt.nodes[*root].path.view() == *scope;
    }
    bool qualifies(const HeldPiece& p) const { return !scope || p.scope_path == scope; }

    // The first (or last) qualifying node of a mounted row.
    std::optional<std::size_t> in_mounted_row(const std::string& row_path, bool last) const {
        const auto under_row = [&](std::size_t j) {
            const std::string_view p = rt.nodes[j].path.view();
            return types::is_at_or_under(p, row_path);
        };
        // Mounted rows sit inside the list's subtree.
        if (last) {
            // The index is tested before it is decremented, so with the list at 4 and its end at 9
            // this visits 8 down to 5 and never the list node.
            for (std::size_t j = list_end; j-- > list + 1;)
                if (under_row(j) && qualifies(j))
                    return j;
        } else {
            for (std::size_t j = list + 1; j < list_end; ++j)
                if (under_row(j) && qualifies(j))
                    return j;
        }
        return std::nullopt;
    }

    // The point of row `r`: its first or last qualifying text, the row held when not mounted.
    MaybePoint row_point(std::size_t r, bool last) {
        const scroll::VirtualListEntry& entry = rt.scroll.virtual_lists.at(list_key);
        const std::string row_path = list_key + "/" + entry.list.keys()[r];
        if (row_mounted(entry, r)) {
            if (const auto i = in_mounted_row(row_path, last))
                return Point{*i};
            return std::nullopt;
        }
        // Only unmounted rows are charged to the budget, since mounted ones need no build.
        if (!budget.take())
            return std::nullopt;
        // A trial build keeps rows without a qualifying text out of the list entry. Only the
        // chosen row is then held, after which its path resolves to the held piece.
        RowPieces built;
        build_offscreen_row(rt, list_key, r, built);
        const HeldPiece* pick = nullptr;
        for (const HeldPiece& p : built.pieces)
            if (qualifies(p) && (!pick || last))
                pick = &p;
        if (!pick)
            return std::nullopt;
        const std::string full = pick->full_path;
        hold_offscreen_row(rt, list_key, r);
        return resolve_point(rt, full, nullptr);
    }
};

} // namespace

std::optional<std::pair<Point, Point>> virtual_list_span(RuntimeCore& rt, std::size_t n) {
    if (rt.scroll.virtual_lists.empty())
        return std::nullopt;
    SpanSearch s(rt);
    s.n = n;
    s.end = types::subtree_end(rt.nodes, n);
    std::optional<std::size_t> list;
    // The first registered list in node order that has rows decides the span; n itself may be that
    // list.
    for (std::size_t i = n; i < s.end && !list; ++i) {
        const auto it = rt.scroll.virtual_lists.find(std::string(rt.nodes[i].path.view()));
        if (it != rt.scroll.virtual_lists.end() && it->second.list.count() > 0) {
            list = i;
            s.list_key = it->first;
        }
    }
    if (!list)
        return std::nullopt;
    const auto live = find_live_node(rt, s.list_key);
    if (!live)
        return std::nullopt;
    s.list = *live;
    s.list_end = types::subtree_end(rt.nodes, s.list);
    // Finds the nearest selection root at or above n. If there is none, the scope stays empty and
    // text of any scope qualifies.
    for (std::optional<std::size_t> i = n; i;) {
        if (is_selection_root(rt.nodes[*i])) {
            s.scope = std::string(rt.nodes[*i].path.view());
            break;
        }
        i = types::parent_of(rt.nodes, *i);
    }
    const std::size_t rows = rt.scroll.virtual_lists.at(s.list_key).list.count();

    MaybePoint first;
    // Nodes ahead of the list come before its rows, so rows are tried only if none of these
    // qualifies. The text of n itself is not considered.
    for (std::size_t i = n + 1; i < s.list && !first; ++i)
        if (s.qualifies(i))
            first = Point{i};
    for (std::size_t r = 0; r < rows && !first && s.budget.left > 0; ++r)
        first = s.row_point(r, false);
    MaybePoint last;
    // The mirror of the search above: nodes after the list from the back, then rows from the last
    // one up, with whatever budget the first search left.
    for (std::size_t i = s.end; i-- > s.list_end && !last;)
        if (s.qualifies(i))
            last = Point{i};
    for (std::size_t r = rows; r-- > 0 && !last && s.budget.left > 0;)
        last = s.row_point(r, true);
    if (!first || !last)
        return std::nullopt;
    // Holding the last row may have grown the held pieces; the first point's index stays.
    return std::pair{*first, *last};
}

} // namespace quarn::runtime::selection
