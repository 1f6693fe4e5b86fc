/*
 * Turns the window selection into the text for the clipboard and classes what a clipboard write
 * carries. copy_text takes one of two paths: collect_selection when unmounted rows are involved,
 * else the ranges of the mounted nodes. On both it looks for the nearest element with a copy
 * handler around the whole selection and lets that handler replace the joined text.
 * copy_class_for_key works apart from this and reads only the keyed input, the modal or the focus.
 */
#include "quarn/quarn/runtime/selection/copy.hpp"

#include <vector>

#include "quarn/quarn/runtime/hit/hit.hpp"
#include "quarn/quarn/runtime/selection/collect.hpp"
#include "quarn/quarn/runtime/selection/ranges.hpp"
#include "quarn/quarn/text/el_text.hpp"

namespace quarn::runtime::selection {

namespace {

// Climbs the parent links from `n`; a missing parent or an index outside the node list ends the
// climb with false.
bool is_ancestor_or_self(const RuntimeCore& rt, std::size_t a, std::size_t n) {
    for (std::optional<std::uint64_t> i = n; i && *i < rt.nodes.size(); i = rt.nodes[*i].parent)
        if (*i == a)
            return true;
    return false;
}

// The nearest node from `first` up (itself first) with a copy handler that also holds `last`.
std::optional<std::size_t> copy_holder(const RuntimeCore& rt, std::size_t first, std::size_t last) {
    for (std::optional<std::uint64_t> i = first; i && *i < rt.nodes.size(); i = rt.nodes[*i].parent) {
        const Node& n = rt.nodes[*i];
        // The climb starts at `first`, so that end is held by construction and only `last` needs
        // the test.
        if (n.handlers && n.handlers->copy && is_ancestor_or_self(rt, *i, last))
            return static_cast<std::size_t>(*i);
    }
    return std::nullopt;
}

el::CopyPiece copy_piece(const selectable::SelectionPiece& p) {
    el::CopyPiece c;
    c.path = p.path;
    c.text = p.text;
    c.start = p.from;
    c.end = p.to;
    c.text_len = p.length;
    c.whole = p.complete;
    return c;
}

} // namespace

bool push_capped(std::string& out, std::string_view separator, std::string_view text, std::size_t cap) {
    // A separator is never split: with a cap of 10, 9 bytes in `out` and a separator of 2, nothing
    // is added, the text included. Passing this test also keeps the subtraction below from
    // wrapping.
    if (out.size() + separator.size() > cap)
        return true;
    out.append(separator);
    const std::size_t room = cap - out.size();
    if (text.size() <= room) {
        out.append(text);
        return false;
    }
    // Steps back to a whole character: for two three-byte characters and room for 4 bytes, `cut`
    // goes from 4 to 3 and one character is kept.
    std::size_t cut = room;
    while (cut > 0 && !text::el_text::is_char_boundary(text, cut))
        --cut;
    out.append(text.substr(0, cut));
    return true;
}

std::optional<std::string> copy_text(RuntimeCore& rt) {
    if (spans_unmounted_rows(rt)) {
        // An end in a row that is not mounted stands for its list's node.
        const MaybePoint anchor = selection_anchor(rt);
        const MaybePoint focus = selection_focus(rt, anchor);
        const auto a = anchor ? stand_in_node(rt, *anchor) : std::nullopt;
        const auto f = focus ? stand_in_node(rt, *focus) : std::nullopt;
        if (!a || !f)
            return std::nullopt;
        const auto holder = copy_holder(rt, *a, *f);
        const selectable::SharedContent content = collect_selection(rt, holder.has_value(), holder);
        if (!content)
            return std::nullopt;
        if (!holder)
            return content->text;
        std::vector<el::CopyPiece> pieces;
        pieces.reserve(content->pieces.size());
        for (const selectable::SelectionPiece& p : content->pieces)
            pieces.push_back(copy_piece(p));
        // The local shared pointer keeps the handler alive during the call, whatever happens to
        // its node meanwhile.
        const std::shared_ptr<const el::CopyHandler> handler = rt.nodes[*holder].handlers->copy;
        // A handler that returns none declines, and the plain joined text is used instead.
        if (std::optional<std::string> own = (*handler)(pieces))
            return own;
        return content->text;
    }
    const std::vector<NodeRange> ranges = selected_ranges(rt);
    if (ranges.empty())
        return std::nullopt;
    std::string joined = join_selected_text(rt, ranges);
    // The ends of the range list stand for the whole selection: an element that holds both the
    // first and the last node is taken as the holder.
    const auto holder = copy_holder(rt, ranges.front().node, ranges.back().node);
    if (!holder)
        return joined;
    // The handler reads paths below the selection's scope, so they stay put when the scope
    // moves in the tree.
    const auto root = scope_root_of(rt, ranges.front().node);
    std::vector<el::CopyPiece> pieces;
    pieces.reserve(ranges.size());
    for (const NodeRange& r : ranges)
        pieces.push_back(copy_piece(selection_piece(rt, r.node, r.start, r.end, root.has_value(), root)));
    const std::shared_ptr<const el::CopyHandler> handler = rt.nodes[*holder].handlers->copy;
    if (std::optional<std::string> own = (*handler)(pieces))
        return own;
    return joined;
}

std::uint8_t copy_class_for_key(const RuntimeCore& rt, const std::optional<std::string>& key) {
    const auto protected_node = [](const Node& n) {
        return n.handlers && n.handlers->copy_protection == el::CopyProtection::Set;
    };
    if (key) {
        const auto i = hit::node_by_key(rt, *key);
        if (!i || !rt.nodes[*i].input)
            return 0;
        const Node& n = rt.nodes[*i];
        // Protection is tested before richness, so a protected rich input gives 2. A secure rich
        // input without protection gives 0, not 1.
        if (protected_node(n))
            return 2;
        const edit::TextEdit& e = n.input->edit;
        return e.rich && !e.secure ? 1 : 0;
    }
    // An open modal wins over the focused element, which is looked up only when there is no modal.
    std::optional<std::size_t> source = rt.focus.modal_root;
    if (!source && rt.focus.key)
        source = hit::node_by_key(rt, *rt.focus.key);
    if (!source || *source >= rt.nodes.size())
        return 0;
    return protected_node(rt.nodes[*source]) ? 2 : 0;
}

} // namespace quarn::runtime::selection
