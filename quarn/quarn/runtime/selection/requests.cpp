#include "quarn/quarn/runtime/selection/requests.hpp"

#include <algorithm>
#include <vector>

#include "quarn/quarn/flight/selects.hpp"
#include "quarn/quarn/runtime/selection/holds.hpp"
#include "quarn/quarn/runtime/selection/ranges.hpp"
#include "quarn/quarn/runtime/selection/sync.hpp"
#include "quarn/quarn/text/el_text.hpp"

namespace quarn::runtime::selection {

namespace {

bool names(const Node& n, std::string_view key) {
    const std::string_view path = n.path.view();
    return path == key ||
           flight::selects(key, path, n.key ? std::optional<std::string_view>(*n.key) : std::nullopt);
}

std::optional<std::size_t> first_named(const RuntimeCore& rt, std::string_view key) {
    for (std::size_t i = 0; i < rt.nodes.size(); ++i)
        if (names(rt.nodes[i], key) && is_live(rt, i))
            return i;
    return std::nullopt;
}

// The nodes of i's subtree, i included: the run of indices from i whose parents lie in it.
std::size_t subtree_end(const RuntimeCore& rt, std::size_t i) {
    std::size_t end = i + 1;
    while (end < rt.nodes.size()) {
        const auto& p = rt.nodes[end].parent;
        if (!p || *p < i || *p >= end)
            break;
        ++end;
    }
    return end;
}

bool is_root(const Node& n) { return n.handlers && n.handlers->selection_root; }

bool carries(const RuntimeCore& rt, std::size_t i) {
    return carries_selectable_text(rt.nodes[i]) && is_live(rt, i);
}

bool select_key(RuntimeCore& rt, std::string_view key) {
    const auto n = first_named(rt, key);
    if (!n)
        return false;
    const std::size_t end = subtree_end(rt, *n);
    if (is_root(rt.nodes[*n])) {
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
    while (at > 0 && !text::el_text::is_char_boundary(text, at))
        --at;
    return at;
}

bool select_range(RuntimeCore& rt, std::string_view key, std::uint64_t start, std::uint64_t end) {
    const auto n = first_named(rt, key);
    if (!n || !carries_selectable_text(rt.nodes[*n]))
        return false;
    const std::string_view text = node_text(rt, *n);
    selectable::Selection& s = rt.text_selection.selection;
    s.anchor_path = std::string(rt.nodes[*n].path.view());
    s.anchor_text = std::string(text);
    s.anchor_offset = boundary_at_or_before(text, start);
    // The focus never lies before the anchor: a range given backwards is empty at its start.
    s.focus_offset = boundary_at_or_before(text, std::max(start, end));
    s.anchor_unit = {s.anchor_offset, s.focus_offset};
    s.focus_path.reset();
    s.anchor_end.reset();
    s.focus_end.reset();
    s.selecting = false;
    refresh_selection_holds(rt);
    return true;
}

} // namespace

void apply_select_request(RuntimeCore& rt, const el_tx::SelectRequest& request, bool silent) {
    using Kind = el_tx::SelectRequest::Kind;
    switch (request.kind) {
    case Kind::Clear:
        clear_selection(rt);
        break;
    case Kind::Key:
        select_key(rt, request.key);
        break;
    case Kind::Range:
        select_range(rt, request.key, request.start, request.end);
        break;
    }
    if (silent)
        sync_selection_state(rt);
}

} // namespace quarn::runtime::selection
