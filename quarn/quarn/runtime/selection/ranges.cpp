/*
 * Works out what the selection covers and keeps the content built from it. selected_ranges
 * resolves both ends against the current frame, puts them in document order and gives a byte range
 * per node; selection_piece and join_selected_text turn those ranges into the content that
 * selection_content caches by state. Ranges name mounted nodes only, so a selection over unmounted
 * rows gets its content from collect_selection instead. set_selection_span and clear_selection
 * write the record first and refresh the holds last.
 */
#include "quarn/quarn/runtime/selection/ranges.hpp"

#include <algorithm>
#include <array>
#include <cstdint>
#include <optional>
#include <vector>

#include "quarn/quarn/runtime/hit/hit.hpp"

#include "quarn/quarn/runtime/selection/collect.hpp"
#include "quarn/quarn/runtime/selection/holds.hpp"
#include "quarn/quarn/runtime/selection/offscreen.hpp"
#include "quarn/quarn/runtime/types/node_list.hpp"
#include "quarn/quarn/runtime/types/node_path.hpp"

namespace quarn::runtime::selection {

namespace {

// Whether node `i` or an ancestor is leaving, each node of the list asked of the scene at most
// once while the list and the scene's presence stay.
bool exiting(const RuntimeCore& rt, std::size_t i) {
    selectable::LeavingMemo& m = rt.text_selection.leaving;
    const std::size_t n = rt.nodes.size();
    // Answers are stored by node index, so a new list, count, generation or presence revision
    // makes all of them void.
    if (m.list != rt.nodes.data() || m.count != n || m.generation != rt.node_generation ||
        m.presence != rt.scene.presence_revision() || m.answers.size() != n) {
        m.list = rt.nodes.data();
        m.count = n;
        m.generation = rt.node_generation;
        m.presence = rt.scene.presence_revision();
        // 0 is not asked yet, 1 is not leaving, 2 is leaving.
        m.answers.assign(n, 0);
    }
    // Kept between calls to spare an allocation, hence the clear before use.
    thread_local std::vector<std::size_t> chain;
    chain.clear();
    std::uint8_t answer = 1;
    // Climbs until a node has an answer, is leaving or has no parent, then gives the result to the
    // whole chain. For 5 under 3 under 1 with 1 leaving, all three are stored as 2, and a later
    // question about a sibling of 5 stops at 3.
    for (std::optional<std::size_t> j = i; j;) {
        if (m.answers[*j] != 0) {
            answer = m.answers[*j];
            break;
        }
        if (rt.scene.phase(rt.nodes[*j].stamp).tag ==
            static_cast<std::uint32_t>(quarn_motion::scene::Phase::Leaving)) {
            // The leaving node is not on the chain, so its own answer is stored here.
            m.answers[*j] = answer = 2;
            break;
        }
        chain.push_back(*j);
        const Node& at = rt.nodes[*j];
        j = at.parent && *at.parent < n ? std::optional<std::size_t>(*at.parent) : std::nullopt;
    }
    for (const std::size_t j : chain)
        m.answers[j] = answer;
    return answer == 2;
}

// `selectable_in_scope` with the leaving test through the memo.
bool selected_here(const RuntimeCore& rt, std::size_t i, std::size_t root) {
    // The leaving test comes last, so only texts that pass the other tests start a climb.
    const Node& n = rt.nodes[i];
    return carries_selectable_text(n) && !n.flags.inert && scope_root_of(rt, i) == root &&
           hit::in_modal_scope(rt, i) && !exiting(rt, i);
}

std::vector<NodeRange> single_range(const RuntimeCore& rt, std::size_t node) {
    const selectable::Selection& s = rt.text_selection.selection;
    const std::uint64_t lo = std::min(s.anchor_offset, s.focus_offset);
    const std::uint64_t hi = std::max(s.anchor_offset, s.focus_offset);
    // A text that has become shorter than the selection gives no range; it is not cut to fit,
    // unlike in selected_ranges' push.
    if (lo == hi || node_text(rt, node).size() < hi)
        return {};
    return {NodeRange{node, lo, hi}};
}

} // namespace

// Its painted rect when it has an area, else its laid-out rect: a text clipped out of view
// paints a sliver with no height, which would split cells of one line.
geometry::Rect drawn_box(const RuntimeCore& rt, std::size_t i) {
    if (i < rt.paint.painted_rects.size()) {
        const geometry::Rect& d = rt.paint.painted_rects[i];
        if (d.width > 0 && d.height > 0)
            return d;
    }
    return rt.nodes[i].rect;
}

bool continues_line(const geometry::Rect& was, const geometry::Rect& box) {
    // Half a unit of slack absorbs rounding. After a box with right edge 100 and bottom 20, one at
    // x = 99.6, y = 0 continues the line, while one at y = 19.8 starts a new line.
    return box.y < was.bottom() - 0.5f && box.x >= was.right() - 0.5f;
}

std::pair<std::uint64_t, std::uint64_t> copyable_bounds(const el::TextSpec& spec) {
    const std::uint64_t len = spec.source_text().size();
    std::uint64_t start = 0, end = len;
    // Repeats until nothing moves, because the ranges may touch and come in any order. For length
    // 20 with {2, 5}, {0, 2} and {18, 20}, start goes to 2 and, on the second pass, to 5, while
    // end goes to 18. It ends because start only grows and end only shrinks.
    for (bool moved = true; moved;) {
        moved = false;
        for (const auto& r : spec.uncopied) {
            if (r.start <= start && start < r.end) {
                start = r.end;
                moved = true;
            }
            if (r.start < end && end <= r.end) {
                end = r.start;
                moved = true;
            }
        }
    }
    if (start >= end)
        return {0, len};
    return {start, end};
}

std::vector<NodeRange> selected_ranges(const RuntimeCore& rt) {
    const MaybePoint anchor = selection_anchor(rt);
    const MaybePoint focus = selection_focus(rt, anchor);
    if (!anchor || !focus)
        return {};
    // Both ends on one held piece have no mounted node to name, so there is no range.
    if (*anchor == *focus)
        return anchor->held() ? std::vector<NodeRange>{} : single_range(rt, anchor->node);
    const selectable::Selection& s = rt.text_selection.selection;
    const OrderKey anchor_key = point_order(rt, *anchor), focus_key = point_order(rt, *focus);
    // The ends swap together with their offsets, so a backward selection takes the same path as a
    // forward one.
    const bool anchor_first = anchor_key < focus_key;
    const Point start = anchor_first ? *anchor : *focus;
    const Point end = anchor_first ? *focus : *anchor;
    const std::uint64_t start_offset = anchor_first ? s.anchor_offset : s.focus_offset;
    const std::uint64_t end_offset = anchor_first ? s.focus_offset : s.anchor_offset;
    const auto scope = point_scope_key(rt, *anchor);
    const auto root = scope ? find_live_node(rt, *scope) : std::nullopt;
    // Covering more than one text needs a live scope root; two ends without a scope select
    // nothing.
    if (!root)
        return {};
    std::vector<NodeRange> out;
    // The start text is covered from its offset, the end text up to its offset, and texts between
    // them in full. A start offset of 4 in a 10-byte text gives 4 to 10. Empty ranges are dropped.
    const auto push = [&](std::size_t i) {
        const std::uint64_t len = node_text(rt, i).size();
        const std::uint64_t from = !start.held() && i == start.node ? std::min(start_offset, len) : 0;
        const std::uint64_t to = !end.held() && i == end.node ? std::min(end_offset, len) : len;
        if (from < to)
            out.push_back({i, from, to});
    };
    if (!start.held() && !end.held()) {
        // Inside a virtual list, document order follows the row index, so the start may have the
        // higher node index; min and max keep the loop valid.
        const std::size_t lo = std::min(start.node, end.node), hi = std::max(start.node, end.node);
        for (std::size_t i = lo; i <= hi; ++i)
            if (selected_here(rt, i, *root))
                push(i);
        return out;
    }
    // An end in a row that is not mounted: the mounted texts of the scope that lie between
    // the ends in document order.
    const OrderKey lo = anchor_first ? anchor_key : focus_key;
    const OrderKey hi = anchor_first ? focus_key : anchor_key;
    const std::size_t stop = types::subtree_end(rt.nodes, *root);
    const std::vector<OrderKey> keys = order_keys(rt, *root + 1, stop);
    for (std::size_t i = *root + 1; i < stop; ++i) {
        // The keys begin at the node after the root, hence the shift.
        const OrderKey& k = keys[i - *root - 1];
        if (lo <= k && k <= hi && selected_here(rt, i, *root))
            push(i);
    }
    return out;
}

selectable::SelectionPiece selection_piece(const RuntimeCore& rt, std::size_t i, std::uint64_t from,
                                           std::uint64_t to, bool relative, std::optional<std::size_t> root) {
    // Checked before the node is read, as the index comes from the caller.
    KESTRIN_ASSERT(i < rt.nodes.size(), "node index past the end");
    const Node& n = rt.nodes[i];
    selectable::SelectionPiece p;
    const std::string_view path = n.path.view();
    p.path = std::string(path);
    // The root's own piece gets an empty path; a path that is not below the root's stays whole.
    if (relative && root) {
        const std::string_view root_path = rt.nodes[*root].path.view();
        if (*root == i)
            p.path.clear();
        else if (const auto rest = types::relative_path(path, root_path))
            p.path = std::string(*rest);
    }
    p.key = n.key;
    p.from = from;
    p.to = to;
    if (n.text) {
        p.length = n.text->source_text().size();
        p.text =
            n.text->copy_slice(static_cast<std::uint32_t>(from), static_cast<std::uint32_t>(to)).value_or("");
        const auto [cs, ce] = copyable_bounds(*n.text);
        // Measured against the copyable part: with length 10 and 0 to 2 uncopied, a range of 2 to
        // 10 is complete. An empty text never is.
        p.complete = p.length > 0 && from <= cs && to >= ce;
    }
    return p;
}

std::string join_selected_text(const RuntimeCore& rt, std::span<const NodeRange> ranges) {
    std::string out;
    std::optional<std::size_t> previous;
    for (const NodeRange& r : ranges) {
        const Node& n = rt.nodes[r.node];
        if (!n.text)
            continue;
        const auto text =
            n.text->copy_slice(static_cast<std::uint32_t>(r.start), static_cast<std::uint32_t>(r.end));
        // A text with nothing to copy is skipped before `previous` moves, so it adds no separator.
        if (!text)
            continue;
        if (previous) {
            if (continues_line(drawn_box(rt, *previous), drawn_box(rt, r.node)))
                out.push_back('\t');
            else if (out.empty() || out.back() != '\n')
                out.push_back('\n');
        }
        out.append(*text);
        previous = r.node;
    }
    return out;
}

bool is_backward(const RuntimeCore& rt) {
    const MaybePoint anchor = selection_anchor(rt);
    const MaybePoint focus = selection_focus(rt, anchor);
    if (!anchor || !focus)
        return false;
    const selectable::Selection& s = rt.text_selection.selection;
    // Equal offsets count as forward.
    if (*anchor == *focus)
        return s.focus_offset < s.anchor_offset;
    return point_order(rt, *focus) < point_order(rt, *anchor);
}

selectable::SelectionState current_state(const RuntimeCore& rt) {
    const selectable::Selection& s = rt.text_selection.selection;
    // apply_count is part of the state, so the same offsets in a newly applied tree do not match
    // the cached snapshot.
    return {s.anchor_path, s.focus_path, rt.apply_count, s.anchor_offset, s.focus_offset, s.selecting};
}

selectable::SharedContent selection_content(RuntimeCore& rt) {
    selectable::ContentCache& cache = rt.text_selection.cache;
    if (!rt.text_selection.selection.anchor_path)
        return nullptr;
    selectable::SelectionState state = current_state(rt);
    // A null content is cached as well, so an empty selection is not worked out again for the same
    // state.
    if (cache.snapshot && *cache.snapshot == state)
        return cache.content;
    // Building the content must not ask for it again; the flag catches such a nested call.
    KESTRIN_ASSERT(!cache.computing, "selection content asked for while it is being computed");
    cache.computing = true;
    selectable::SharedContent content;
    const bool unmounted = spans_unmounted_rows(rt);
    const std::vector<NodeRange> ranges = unmounted ? std::vector<NodeRange>{} : selected_ranges(rt);
    if (unmounted) {
        content = collect_selection(rt, false, std::nullopt);
    } else if (!ranges.empty()) {
        auto c = std::make_shared<selectable::SelectionContent>();
        c->pieces.reserve(ranges.size());
        for (const NodeRange& r : ranges)
            c->pieces.push_back(selection_piece(rt, r.node, r.start, r.end, false, std::nullopt));
        c->text = join_selected_text(rt, ranges);
        c->backward = is_backward(rt);
        content = std::move(c);
    }
    cache.computing = false;
    // Holds the state taken before the build, which is the one the content belongs to.
    cache.snapshot = std::move(state);
    cache.content = content;
    return content;
}

void set_selection_span(RuntimeCore& rt, const Point& a, const Point& b) {
    selectable::Selection& s = rt.text_selection.selection;
    s.anchor_path = point_key(rt, a);
    s.anchor_text = std::string(point_text(rt, a));
    // On a single point the whole text is the unit; across two points the unit is a caret at the
    // start of `a`.
    if (a == b) {
        s.focus_path.reset();
        s.focus_offset = s.anchor_text.size();
        s.anchor_unit = {0, s.anchor_text.size()};
    } else {
        s.focus_path = point_key(rt, b);
        s.focus_text = std::string(point_text(rt, b));
        s.focus_offset = s.focus_text.size();
        s.anchor_unit = {0, 0};
    }
    s.anchor_offset = 0;
    s.anchor_end = virtual_end_of(rt, a, 0);
    // Reads focus_offset, so it has to follow the branches that set it.
    s.focus_end = a == b ? std::nullopt : virtual_end_of(rt, b, s.focus_offset);
    // Ends a running drag: extend_to does nothing from here on.
    s.selecting = false;
    refresh_selection_holds(rt);
}

std::shared_ptr<const el_tx::SelectionSource> source_for(RuntimeCore& rt) {
    // Keeps a bare pointer to the core and builds only when asked, so the content reflects the
    // selection at the time of build().
    struct Source final : el_tx::SelectionSource {
        explicit Source(RuntimeCore& r) : rt(&r) {}
        std::shared_ptr<const void> build() const override { return selection_content(*rt); }
        RuntimeCore* rt;
    };
    return std::make_shared<const Source>(rt);
}

selectable::SharedContent selection_content(el_tx::Tx& tx) {
    // The source hands its content out as a void pointer; this cast must name the very type that
    // build() returned.
    return std::static_pointer_cast<const selectable::SelectionContent>(tx.selection_content());
}

void clear_selection(RuntimeCore& rt) {
    selectable::clear_selection(rt.text_selection.selection);
    // Follows the clearing, so that the holds are worked out from the emptied record.
    refresh_virtual_holds(rt);
}

} // namespace quarn::runtime::selection
