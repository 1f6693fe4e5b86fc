/*
 * Gathers the text of a selection that may run through virtual-list rows which have no nodes in
 * the tree. The two ends are resolved and put in document order, then the scope is walked in three
 * stretches: the nodes before the list, the list's rows, and the nodes after it. A Collect object
 * carries the ordered ends and the growing content through all three, and its full flag stops each
 * later step once the text cap or row budget is reached. A separate check tells whether the
 * current selection reaches unmounted rows at all.
 */
#include "quarn/quarn/runtime/selection/collect.hpp"

#include <algorithm>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

#include "quarn/quarn/runtime/selection/copy.hpp"
#include "quarn/quarn/runtime/selection/offscreen.hpp"
#include "quarn/quarn/runtime/selection/ranges.hpp"
#include "quarn/quarn/runtime/types/node_list.hpp"

namespace quarn::runtime::selection {

namespace {

using selectable::SelectionContent;
using selectable::SharedContent;

// One collect pass: the ordered ends, the content being gathered, and whether the cap or
// the row budget ended it.
struct Collect {
    explicit Collect(RuntimeCore& r) : rt(r) {}
    RuntimeCore& rt;
    bool relative = false;
    std::optional<std::size_t> root_node; // the node paths are made relative to
    std::optional<std::string> root_path;
    // Ordered by document position, so a backward drag has its focus in start and its anchor in
    // end.
    Point start, end;
    OrderKey start_key{}, end_key{};
    std::uint64_t start_offset = 0, end_offset = 0;
    std::optional<std::string> scope;
    // Filled in while the pass runs, then handed out as a pointer to const.
    std::shared_ptr<SelectionContent> content = std::make_shared<SelectionContent>();
    std::optional<std::size_t> previous; // the mounted element pushed last
    bool full = false;

    // The first piece gets no separator, which is judged by the piece list being empty. Returns
    // false once the cap is reached.
    bool push_text(std::string_view separator, std::string_view text) {
        full = push_capped(content->text, content->pieces.empty() ? std::string_view{} : separator, text,
                           COPY_TEXT_CAP);
        return !full;
    }

    // A mounted element inside the selection; its separator follows where it was drawn.
    void push_node(std::size_t i, const OrderKey& key) {
        // Both ends are inclusive, so callers can offer every node of a stretch and leave the
        // filtering to this test.
        if (full || key < start_key || end_key < key)
            return;
        const std::uint64_t len = node_text(rt, i).size();
        // The stored offset applies only to the node that holds the end. A held end has no mounted
        // node, so its node field must not be compared.
        const std::uint64_t from = !start.held() && i == start.node ? std::min(start_offset, len) : 0;
        const std::uint64_t to = !end.held() && i == end.node ? std::min(end_offset, len) : len;
        if (from >= to)
            return;
        selectable::SelectionPiece piece = selection_piece(rt, i, from, to, relative, root_node);
        std::string_view separator = "\n";
        // Elements drawn on one line are joined by a tab, as cells of a table would be. Otherwise
        // a newline goes between them, unless the text already ends in one.
        if (previous && continues_line(drawn_box(rt, *previous), drawn_box(rt, i)))
            separator = "\t";
        else if (!content->text.empty() && content->text.back() == '\n')
            separator = {};
        // The text has to go in before the piece: push_text looks at whether the list is empty,
        // and the next line moves the piece away.
        push_text(separator, piece.text);
        content->pieces.push_back(std::move(piece));
        previous = i;
    }

    // Row key and sequence alone could match a piece of another list, so the list path is compared
    // too.
    bool is_start(const HeldPiece& p) const {
        return start.held() && held_piece(start).row_key == p.row_key &&
               held_piece(start).sequence == p.sequence && held_piece(start).list_path == p.list_path;
    }
    bool is_end(const HeldPiece& p) const {
        return end.held() && held_piece(end).row_key == p.row_key && held_piece(end).sequence == p.sequence &&
               held_piece(end).list_path == p.list_path;
    }

    // The pieces of one unmounted row, those of the selection's scope, clamped at the ends.
    void push_row(std::span<const HeldPiece> pieces) {
        // Stays true until a piece is really added, so a row whose first pieces are skipped still
        // starts on a new line and not after a tab.
        bool first_of_row = true;
        for (const HeldPiece& p : pieces) {
            if (full)
                return;
            if (p.scope_path != scope)
                continue;
            const std::uint64_t len = p.spec.source_text().size();
            const std::uint64_t from = is_start(p) ? std::min(start_offset, len) : 0;
            const std::uint64_t to = is_end(p) ? std::min(end_offset, len) : len;
            if (from >= to)
                continue;
            selectable::SelectionPiece piece = offscreen_piece(p, from, to, root_path);
            std::string_view separator = "\n";
            if (p.tab_before && !first_of_row)
                separator = "\t";
            else if (!content->text.empty() && content->text.back() == '\n')
                separator = {};
            push_text(separator, piece.text);
            content->pieces.push_back(std::move(piece));
            first_of_row = false;
            // The next mounted element must not be compared with a box drawn before this row, or
            // it could be joined to it by a tab.
            previous.reset();
        }
    }
};

// The pieces of the held row `row_key`, in row order, from the start piece to the end piece.
std::vector<HeldPiece> row_pieces_between(const scroll::VirtualListEntry& entry, const HeldPiece& a,
                                          const HeldPiece& b) {
    std::vector<HeldPiece> out;
    // Both bounds are included, so a must not come after b; the caller passes the ordered start
    // and end.
    for (const HeldPiece& p : entry.list.held_texts)
        if (p.row_key == a.row_key && p.sequence >= a.sequence && p.sequence <= b.sequence)
            out.push_back(p);
    std::sort(out.begin(), out.end(),
              [](const HeldPiece& x, const HeldPiece& y) { return x.sequence < y.sequence; });
    return out;
}

} // namespace

// A held end answers yes at once. With both ends mounted, each partly mounted list is tested for
// rows outside its mounted window that lie between the ends.
bool spans_unmounted_rows(const RuntimeCore& rt) {
    const MaybePoint anchor = selection_anchor(rt);
    const MaybePoint focus = selection_focus(rt, anchor);
    if (!anchor || !focus)
        return false;
    if (anchor->held() || focus->held())
        return true;
    if (*anchor == *focus)
        return false;
    // Neither end is held here, so comparing node indexes is enough to order them.
    const bool anchor_low = anchor->node < focus->node;
    const OrderKey lo = point_order(rt, anchor_low ? *anchor : *focus);
    const OrderKey hi = point_order(rt, anchor_low ? *focus : *anchor);
    for (const auto& [key, entry] : rt.scroll.virtual_lists) {
        const auto& list = entry.list;
        const std::size_t count = list.count();
        // A window from 0 to the count means that every row is mounted.
        if (count == 0 || (list.start == 0 && list.end >= count))
            continue;
        const auto at = find_live_node(rt, key);
        if (!at)
            continue;
        // Doubling the node index leaves an odd slot for the rows: for a list at node 7 they sort
        // under 15, after 14 and before node 8's 16. The second word of the key is the row index.
        const std::uint64_t row_order = 2 * *at + 1;
        // Rows above the window are covered when the selection starts ahead of the rows or in row
        // 0, and ends past the list node.
        const bool before =
            list.start > 0 && (row_order > lo[0] || (row_order == lo[0] && lo[1] == 0)) && 2 * *at < hi[0];
        // The largest third word makes this key sort at or after any point in the last row.
        const OrderKey last_row{row_order, count - 1, ~std::uint64_t{0}};
        // Rows below the window are covered when the start is not past the last row and the end
        // lies beyond the list or in that last row. An end in row 5 of 100 therefore does not
        // count.
        const bool after = list.end < count && !(last_row < lo) &&
                           (hi[0] > row_order || (hi[0] == row_order && hi[1] == count - 1));
        if (before || after)
            return true;
    }
    return false;
}

// Null stands for nothing to copy: an end, the scope or the list cannot be found, or the gathered
// text is empty. The root matters only when relative paths are asked for.
SharedContent collect_selection(RuntimeCore& rt, bool relative, std::optional<std::size_t> root) {
    const MaybePoint anchor = selection_anchor(rt);
    const MaybePoint focus = selection_focus(rt, anchor);
    if (!anchor || !focus)
        return nullptr;
    const selectable::Selection& s = rt.text_selection.selection;
    Collect c(rt);
    c.relative = relative;
    c.root_node = relative ? root : std::nullopt;
    // Pieces of unmounted rows have no node to measure from, so their paths are made relative with
    // this string.
    if (c.root_node)
        c.root_path = std::string(rt.nodes[*c.root_node].path.view());
    const bool backward = is_backward(rt);
    c.content->backward = backward;
    const auto finish = [&]() -> SharedContent {
        if (c.content->text.empty())
            return nullptr;
        return c.content;
    };

    if (*anchor == *focus) {
        // Both offsets lie in the same text, so they can be ordered directly: an anchor at 7 and a
        // focus at 3 give 3 to 7. A text that is now shorter than 7 bytes gives null.
        const std::uint64_t lo = std::min(s.anchor_offset, s.focus_offset);
        const std::uint64_t hi = std::max(s.anchor_offset, s.focus_offset);
        if (lo == hi || point_text(rt, *anchor).size() < hi)
            return nullptr;
        selectable::SelectionPiece piece = anchor->held()
                                               ? offscreen_piece(held_piece(*anchor), lo, hi, c.root_path)
                                               : selection_piece(rt, anchor->node, lo, hi, relative, root);
        c.content->text = piece.text;
        c.content->pieces.push_back(std::move(piece));
        return finish();
    }

    // Key and offset must be swapped together with their point, or an offset would be applied to
    // the other end's text.
    const OrderKey anchor_key = point_order(rt, *anchor), focus_key = point_order(rt, *focus);
    const bool anchor_first = anchor_key < focus_key;
    c.start = anchor_first ? *anchor : *focus;
    c.end = anchor_first ? *focus : *anchor;
    c.start_key = anchor_first ? anchor_key : focus_key;
    c.end_key = anchor_first ? focus_key : anchor_key;
    c.start_offset = anchor_first ? s.anchor_offset : s.focus_offset;
    c.end_offset = anchor_first ? s.focus_offset : s.anchor_offset;
    c.scope = point_scope_key(rt, *anchor);
    if (!c.scope)
        return nullptr;

    // When both ends lie in the same unmounted row, the pieces between them are the whole
    // selection and the tree need not be walked.
    if (c.start.held() && c.end.held() && c.start.list == c.end.list &&
        held_piece(c.start).row_key == held_piece(c.end).row_key) {
        c.push_row(row_pieces_between(*c.start.list, held_piece(c.start), held_piece(c.end)));
        return finish();
    }

    // The list the selection runs through.
    std::optional<std::string> list_key;
    // An end inside a list names it, the start being asked first. If neither does, the first
    // virtual list in the scope's subtree is used.
    if (const auto e = virtual_end_of(rt, c.start, 0))
        list_key = e->list;
    else if (const auto e = virtual_end_of(rt, c.end, 0))
        list_key = e->list;
    const auto scope_root = find_live_node(rt, *c.scope);
    if (!scope_root)
        return nullptr;
    const std::size_t root_end = types::subtree_end(rt.nodes, *scope_root);
    if (!list_key)
        for (std::size_t i = *scope_root; i < root_end && !list_key; ++i)
            if (rt.scroll.virtual_lists.contains(std::string(rt.nodes[i].path.view())))
                list_key = std::string(rt.nodes[i].path.view());
    if (!list_key)
        return nullptr;
    const auto list_node = find_live_node(rt, *list_key);
    const auto entry_it = rt.scroll.virtual_lists.find(*list_key);
    if (!list_node || entry_it == rt.scroll.virtual_lists.end())
        return nullptr;
    const scroll::VirtualListEntry& entry = entry_it->second;
    const std::size_t list_end = types::subtree_end(rt.nodes, *list_node);
    // The keys are worked out once for all nodes below the scope root. The first belongs to the
    // node right after the root, so with the root at 4, node 7 reads keys[2].
    const std::vector<OrderKey> keys = order_keys(rt, *scope_root + 1, root_end);
    const auto key_of = [&](std::size_t i) -> const OrderKey& { return keys[i - *scope_root - 1]; };

    for (std::size_t i = *scope_root + 1; i < *list_node && !c.full; ++i)
        if (selectable_in_scope(rt, i, *scope_root))
            c.push_node(i, key_of(i));

    // The rows between the ends: mounted ones from the node list, held ones from their
    // pieces, the rest built for this pass.
    const std::size_t count = entry.list.count();
    // An empty list is skipped, as count - 1 would wrap around.
    if (count > 0) {
        const auto row_in_list = [&](const Point& p) -> std::optional<std::size_t> {
            if (const auto e = virtual_end_of(rt, p, 0); e && e->list == *list_key)
                return entry.list.index_of(e->row);
            return std::nullopt;
        };
        const OrderKey list_start{2 * *list_node + 1, 0, 0};
        std::size_t first = 0, last = count - 1;
        // Ends in rows 3 and 8 give rows 3 to 8. A start before the list keeps row 0 and an end
        // after it keeps the last row. When the selection misses the list, first becomes count and
        // the loop below does not run.
        if (const auto r = row_in_list(c.start))
            first = *r;
        else if (list_start < c.start_key)
            first = count; // the start lies after the list
        if (const auto r = row_in_list(c.end))
            last = std::min(*r, count - 1);
        else if (c.end_key < list_start)
            first = count; // the end lies before the list
        // The keys are views into the node list, so the nodes must not change while this map is in
        // use. Only direct children of the list with a key are row roots.
        std::unordered_map<std::string_view, std::size_t> row_roots;
        for (std::size_t i = *list_node + 1; i < list_end; ++i)
            if (rt.nodes[i].parent == *list_node && rt.nodes[i].key)
                row_roots.emplace(*rt.nodes[i].key, i);
        RowBudget budget;
        for (std::size_t r = first; r <= last && r < count && !c.full; ++r) {
            const std::string& row_key = entry.list.keys()[r];
            // A mounted row is read from its nodes and never built, even when no row root is found
            // for it.
            if (row_mounted(entry, r)) {
                if (const auto at = row_roots.find(row_key); at != row_roots.end()) {
                    const std::size_t stop = types::subtree_end(rt.nodes, at->second);
                    for (std::size_t i = at->second; i < stop && !c.full; ++i)
                        if (selectable_in_scope(rt, i, *scope_root))
                            c.push_node(i, key_of(i));
                }
                continue;
            }
            std::vector<HeldPiece> held;
            for (const HeldPiece& p : entry.list.held_texts)
                if (p.row_key == row_key)
                    held.push_back(p);
            // Texts already held for the row are used as they are and take nothing from the
            // budget.
            if (!held.empty()) {
                c.push_row(held);
                continue;
            }
            // Tested before building, so no row is built once the cap is reached. Setting full
            // also keeps out the nodes after the list, so the copied text ends here and does not
            // jump over a gap.
            if (c.content->text.size() >= COPY_TEXT_CAP || !budget.take()) {
                c.full = true;
                break;
            }
            RowPieces built;
            build_offscreen_row(rt, *list_key, r, built);
            c.push_row(built.pieces);
        }
    }

    // The rest of the scope after the list's subtree; elements past the end are dropped by
    // push_node.
    for (std::size_t i = list_end; i < root_end && !c.full; ++i)
        if (selectable_in_scope(rt, i, *scope_root))
            c.push_node(i, key_of(i));
    return finish();
}

} // namespace quarn::runtime::selection
