/*
 * Serves a selection request in two passes: first over the live nodes, then, when those cannot
 * serve it, over virtual-list rows that are not mounted, built one at a time until one matches. A
 * whole-element request ends in set_selection_span, while a byte range is written straight into
 * rt.text_selection.selection by set_range. The bool the helpers return says that the request is
 * spent, not always that something was selected, and false from the first pass is what starts the
 * second.
 */
#include "quarn/quarn/runtime/selection/requests.hpp"

#include <algorithm>
#include <vector>

#include "quarn/quarn/flight/selects.hpp"
#include "quarn/quarn/runtime/selection/holds.hpp"
#include "quarn/quarn/runtime/selection/offscreen.hpp"
#include "quarn/quarn/runtime/selection/points.hpp"
#include "quarn/quarn/runtime/selection/ranges.hpp"
#include "quarn/quarn/runtime/selection/sync.hpp"
#include "quarn/quarn/runtime/types/node_list.hpp"
#include "quarn/quarn/text/el_text.hpp"

namespace quarn::runtime::selection {

namespace {

bool names(const Node& n, std::string_view key) {
    const std::string_view path = n.path.view();
    return path == key ||
           flight::selects(key, path, n.key ? std::optional<std::string_view>(*n.key) : std::nullopt);
}

// The earliest match in node order wins when several nodes fit the key; a named node that is not
// live is passed over and the search goes on.
std::optional<std::size_t> first_named(const RuntimeCore& rt, std::string_view key) {
    for (std::size_t i = 0; i < rt.nodes.size(); ++i)
        if (names(rt.nodes[i], key) && is_live(rt, i))
            return i;
    return std::nullopt;
}

bool carries(const RuntimeCore& rt, std::size_t i) {
    return carries_selectable_text(rt.nodes[i]) && is_live(rt, i);
}

// Tries three readings of the named node in turn: a virtual list, whose span covers the list; a
// selection root, whose own texts are taken from first to last; and otherwise the first selectable
// text in its subtree. A root without texts of its own falls through to the third, which can still
// find text in a scope nested below it.
bool select_key(RuntimeCore& rt, std::string_view key) {
    const auto n = first_named(rt, key);
    if (!n)
        return false;
    if (const auto span = virtual_list_span(rt, *n)) {
        set_selection_span(rt, span->first, span->second);
        return true;
    }
    const std::size_t end = types::subtree_end(rt.nodes, *n);
    if (is_selection_root(rt.nodes[*n])) {
        std::vector<std::size_t> texts;
        for (std::size_t j = *n + 1; j < end; ++j)
            if (selectable_in_scope(rt, j, *n))
                texts.push_back(j);
        if (!texts.empty()) {
            set_selection_span(rt, Point{texts.front()}, Point{texts.back()});
            return true;
        }
    }
    std::optional<std::size_t> first;
    for (std::size_t j = *n; j < end && !first; ++j)
        if (carries(rt, j))
            first = j;
    if (!first)
        return true; // named, but nothing to select: the request is spent
    // Without a scope root the selection stays on the one element. With one, the backward walk
    // from the subtree's end finds the last text of that same scope, so the span never ends in
    // another scope. The loop visits end - 1 down to *first, which matches itself at the latest.
    std::size_t last = *first;
    if (const auto root = scope_root_of(rt, *first))
        for (std::size_t j = end; j-- > *first;)
            if (carries(rt, j) && scope_root_of(rt, j) == root) {
                last = j;
                break;
            }
    set_selection_span(rt, Point{*first}, Point{last});
    return true;
}

// An offset moved down onto a character boundary of `text`; past the end, the end.
std::uint64_t boundary_at_or_before(std::string_view text, std::uint64_t at) {
    if (at >= text.size())
        return text.size();
    // In UTF-8, offset 2 of "aé" falls inside the two-byte é and moves down to 1.
    while (at > 0 && !text::el_text::is_char_boundary(text, at))
        --at;
    return at;
}

// Selects [start, end) of one element's text, given by its key path and text.
void set_range(RuntimeCore& rt, std::string path, std::string_view text, std::uint64_t start,
               std::uint64_t end, const MaybePoint& at) {
    selectable::Selection& s = rt.text_selection.selection;
    s.anchor_path = std::move(path);
    s.anchor_text = std::string(text);
    s.anchor_offset = boundary_at_or_before(text, start);
    // The focus never lies before the anchor: a range given backwards is empty at its start.
    s.focus_offset = boundary_at_or_before(text, std::max(start, end));
    s.anchor_unit = {s.anchor_offset, s.focus_offset};
    s.focus_path.reset();
    // Only a point in a held row gets an end recorded for the virtual list; for a mounted element
    // any earlier one is cleared.
    s.anchor_end = at && at->held() ? virtual_end_of(rt, at, s.anchor_offset) : std::nullopt;
    s.focus_end.reset();
    s.selecting = false;
    refresh_selection_holds(rt);
}

// Unlike select_key this does not look into the subtree: byte offsets only make sense in the named
// element's own text, so a container returns false and the search moves on to the unmounted rows.
bool select_range(RuntimeCore& rt, std::string_view key, std::uint64_t start, std::uint64_t end) {
    const auto n = first_named(rt, key);
    if (!n || !carries_selectable_text(rt.nodes[*n]))
        return false;
    set_range(rt, std::string(rt.nodes[*n].path.view()), node_text(rt, *n), start, end, std::nullopt);
    return true;
}

// The same test as `names`, so a key means the same thing for a piece built offscreen as for a
// mounted node.
bool piece_named(const HeldPiece& p, std::string_view key) {
    return p.full_path == key ||
           flight::selects(key, p.full_path, p.key ? std::optional<std::string_view>(*p.key) : std::nullopt);
}

// The rows out of the window that the key names by one of its segments, in row order.
std::vector<std::size_t> named_rows(const scroll::VirtualListEntry& entry, std::string_view key) {
    std::vector<std::size_t> rows;
    const auto add = [&](std::string_view segment) {
        if (const auto r = entry.list.index_of(segment); r && !row_mounted(entry, *r))
            rows.push_back(*r);
    };
    add(key);
    // For "list/row7/title" the whole key is tried first, then "list", "row7" and "title". Empty
    // segments are skipped, and so is a segment as long as the key, which was already tried.
    for (std::size_t from = 0; from <= key.size();) {
        const std::size_t slash = std::min(key.find('/', from), key.size());
        if (slash > from && slash - from < key.size())
            add(key.substr(from, slash - from));
        from = slash + 1;
    }
    // Segments can hit rows out of order, or one row twice as in "a/a", so the result is sorted
    // and made unique to spend the budget once per row.
    std::sort(rows.begin(), rows.end());
    rows.erase(std::unique(rows.begin(), rows.end()), rows.end());
    return rows;
}

// The fallback for a target in a row that is not mounted: rows the key names are built
// offscreen first, every row out of the window only when it names none. One budget of rows
// serves the whole search, over all lists.
bool select_in_offscreen_rows(RuntimeCore& rt, const el_tx::SelectRequest& request) {
    using Kind = el_tx::SelectRequest::Kind;
    RowBudget budget;
    std::vector<std::string> lists;
    for (const auto& [key, entry] : rt.scroll.virtual_lists)
        lists.push_back(key);
    for (const std::string& list_key : lists) {
        const auto it = rt.scroll.virtual_lists.find(list_key);
        if (it == rt.scroll.virtual_lists.end() || !is_live_list_key(rt, list_key))
            continue;
        const scroll::VirtualListEntry& entry = it->second;
        std::vector<std::size_t> rows = named_rows(entry, request.key);
        // Collecting stops at budget.left, since further rows could not be built anyway.
        if (rows.empty())
            for (std::size_t r = 0; r < entry.list.count() && rows.size() < budget.left; ++r)
                if (!row_mounted(entry, r))
                    rows.push_back(r);
        for (const std::size_t r : rows) {
            if (!budget.take())
                return false;
            RowPieces built;
            build_offscreen_row(rt, list_key, r, built);
            const std::string row_path = list_key + "/" + entry.list.keys()[r];
            if (request.kind == Kind::Key) {
                // A key that names the row itself targets all its pieces; otherwise only the
                // pieces it names count.
                const bool whole_row =
                    request.key == row_path || flight::selects(request.key, row_path, entry.list.keys()[r]);
                std::vector<const HeldPiece*> targets;
                for (const HeldPiece& p : built.pieces)
                    if (whole_row || piece_named(p, request.key))
                        targets.push_back(&p);
                if (targets.empty())
                    continue;
                const HeldPiece* last = targets.front();
                // The span runs to the last target that shares the first one's scope; a first
                // target without a scope is selected alone.
                if (last->scope_path)
                    for (const HeldPiece* p : targets)
                        if (p->scope_path == targets.front()->scope_path)
                            last = p;
                const std::string first_path = targets.front()->full_path, last_path = last->full_path;
                // The row is held before its paths are resolved to points. If either fails to
                // resolve, the selection stays as it was, yet the request counts as spent.
                hold_offscreen_row(rt, list_key, r);
                const MaybePoint a = resolve_point(rt, first_path, nullptr);
                const MaybePoint b = resolve_point(rt, last_path, nullptr);
                if (a && b)
                    set_selection_span(rt, *a, *b);
                return true;
            }
            // A range needs one text to count its bytes in, so the first named piece is taken and
            // a key naming only the row is not widened to its pieces.
            const auto target = std::find_if(built.pieces.begin(), built.pieces.end(),
                                             [&](const HeldPiece& p) { return piece_named(p, request.key); });
            if (target == built.pieces.end())
                continue;
            hold_offscreen_row(rt, list_key, r);
            if (const MaybePoint at = resolve_point(rt, target->full_path, nullptr))
                set_range(rt, target->full_path, target->spec.source_text(), request.start, request.end, at);
            return true;
        }
    }
    return false;
}

} // namespace

void apply_select_request(RuntimeCore& rt, const el_tx::SelectRequest& request, bool silent) {
    using Kind = el_tx::SelectRequest::Kind;
    switch (request.kind) {
    case Kind::Clear:
        clear_selection(rt);
        break;
    case Kind::Key:
        if (!select_key(rt, request.key))
            select_in_offscreen_rows(rt, request);
        break;
    case Kind::Range:
        if (!select_range(rt, request.key, request.start, request.end))
            select_in_offscreen_rows(rt, request);
        break;
    }
    // The returned notifications are dropped on purpose: the call records the new state as
    // published, so the next sync finds nothing changed and tells no handler.
    if (silent)
        sync_selection_state(rt);
}

} // namespace quarn::runtime::selection
