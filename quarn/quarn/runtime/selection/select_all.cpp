/*
 * Picks the scope that select-all applies to and sets the selection from its first to its last
 * text. The current anchor decides the scope; without one, the remembered scope key does, and
 * failing that the one scope that all live texts share. An anchor in a row that is not mounted is
 * settled in held_choice, which either selects among the held pieces or hands back a mounted root
 * for the ordinary path. Each selection made is also noted as a "select all" line with its path.
 */
#include "quarn/quarn/runtime/selection/select_all.hpp"

#include <vector>

#include "quarn/quarn/runtime/core/context.hpp"
#include "quarn/quarn/runtime/selection/offscreen.hpp"
#include "quarn/quarn/runtime/selection/ranges.hpp"

namespace quarn::runtime::selection {

namespace {

using selection::Point;

bool is_root(const Node& n) { return n.handlers && n.handlers->selection_root; }

// The selectable texts directly in the scope of `root`, in tree order.
std::vector<std::size_t> scope_texts(const RuntimeCore& rt, std::size_t root) {
    std::vector<std::size_t> out;
    std::vector<std::uint8_t> inside;
    // A subtree is one unbroken run after its root, so the walk ends at the first node whose
    // parent lies before the root. With root 4, nodes 5 (parent 4) and 6 (parent 5) are inside,
    // and a node 7 with parent 2 ends it.
    for (std::size_t j = root + 1; j < rt.nodes.size(); ++j) {
        const auto& p = rt.nodes[j].parent;
        if (!p || *p < root || (*p != root && !inside[*p - root - 1]))
            break;
        inside.push_back(1);
        if (selection::selectable_in_scope(rt, j, root))
            out.push_back(j);
    }
    return out;
}

bool live_text(const RuntimeCore& rt, std::size_t i) {
    return selection::carries_selectable_text(rt.nodes[i]) && selection::is_live(rt, i);
}

// The scope a node's selection runs in: its nearest selection root, or itself.
std::size_t scope_of(const RuntimeCore& rt, std::size_t i) {
    return selection::scope_root_of(rt, i).value_or(i);
}

std::optional<std::size_t> target_without_anchor(const RuntimeCore& rt) {
    // The scope last used is taken only while it is still live and has something to select: a root
    // needs texts of its own, and any other node must be live text itself.
    if (const auto& key = rt.text_selection.selection.scope_key)
        if (const auto n = selection::find_live_node(rt, *key)) {
            if (is_root(rt.nodes[*n]) && !scope_texts(rt, *n).empty())
                return n;
            if (!is_root(rt.nodes[*n]) && live_text(rt, *n))
                return n;
        }
    std::optional<std::size_t> scope;
    for (std::size_t i = 0; i < rt.nodes.size(); ++i) {
        if (!live_text(rt, i))
            continue;
        // A text outside any root is its own scope, so two such texts already count as two scopes
        // and give no target.
        const std::size_t s = scope_of(rt, i);
        if (scope && *scope != s)
            return std::nullopt; // several scopes and none current: nothing to pick
        scope = s;
    }
    return scope;
}

// An anchor in a row that is not mounted, without a scope or with a scope that is not mounted
// either: what it selects from the held pieces alone. Otherwise the scope root is the target.
struct HeldChoice {
    std::optional<std::size_t> target;
    std::optional<bool> selected; // set when the choice was made here
};

HeldChoice held_choice(RuntimeCore& rt, const Point& anchor) {
    const selection::HeldPiece& piece = selection::held_piece(anchor);
    if (!piece.scope_path) {
        // The path is copied first, so the log line does not read `piece` after the selection has
        // changed.
        const std::string path = piece.full_path;
        selection::set_selection_span(rt, anchor, anchor);
        note_line(rt, "select all " + path);
        return {std::nullopt, true};
    }
    if (const auto root = selection::find_live_node(rt, *piece.scope_path))
        return {root, std::nullopt};
    std::optional<std::size_t> first, last;
    const auto& pieces = anchor.list->list.held_texts;
    // Only pieces held in the anchor's own list are searched. If the scope matches pieces 1, 2 and
    // 4, first stays 1 and last ends at 4.
    for (std::size_t k = 0; k < pieces.size(); ++k)
        if (pieces[k].scope_path == piece.scope_path) {
            first = first.value_or(k);
            last = k;
        }
    if (!first)
        return {std::nullopt, false};
    const std::string scope = *piece.scope_path;
    // Both ends are copies of the anchor, so they keep its list and differ only in the piece.
    Point a = anchor, b = anchor;
    a.piece = *first;
    b.piece = *last;
    selection::set_selection_span(rt, a, b);
    note_line(rt, "select all " + scope);
    return {std::nullopt, true};
}

} // namespace

bool select_all(RuntimeCore& rt) {
    const selection::MaybePoint anchor = selection::selection_anchor(rt);
    std::optional<std::size_t> target;
    if (anchor && anchor->held()) {
        const HeldChoice c = held_choice(rt, *anchor);
        if (c.selected)
            return *c.selected;
        target = c.target;
    } else {
        // A mounted anchor leads to its nearest selection root, or to its own node when it has
        // none.
        target = anchor ? scope_of(rt, anchor->node) : target_without_anchor(rt);
    }
    if (!target)
        return false;
    if (is_root(rt.nodes[*target])) {
        // The list span is asked for before scope_texts, which sees only mounted nodes and would
        // miss the rows out of the window.
        if (const auto span = selection::virtual_list_span(rt, *target)) {
            selection::set_selection_span(rt, span->first, span->second);
            note_line(rt, "select all " + std::string(rt.nodes[*target].path.view()));
            return true;
        }
        const std::vector<std::size_t> texts = scope_texts(rt, *target);
        if (texts.empty())
            return false;
        selection::set_selection_span(rt, Point{texts.front()}, Point{texts.back()});
    } else {
        // A target that is no root is a single text forming its own scope, so both ends are that
        // node.
        selection::set_selection_span(rt, Point{*target}, Point{*target});
    }
    note_line(rt, "select all " + std::string(rt.nodes[*target].path.view()));
    return true;
}

} // namespace quarn::runtime::selection
