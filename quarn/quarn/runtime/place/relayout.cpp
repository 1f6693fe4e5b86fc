/*
 * Lays out clones of the nodes of the last build at the current scroll offsets and gives up when
 * the result would not serve. relayout re-anchors the virtual lists first, fills the spare buffer
 * rt.previous_nodes with the clones, runs the layout engine over them, and then checks whether
 * another pass or another window of rows is needed. On failure the emptied buffer goes back to the
 * runtime; on success it leaves with the caller, while rt.nodes still holds the old list.
 */
#include "quarn/quarn/runtime/place/relayout.hpp"

#include <algorithm>
#include <utility>

#include "quarn/quarn/runtime/place/cover.hpp"
#include "quarn/quarn/runtime/place/layout.hpp"

namespace quarn::runtime::place {

namespace {

// Each list's anchor becomes the row at its current offset: none when pinned or, without a
// scroll state, when its viewport follows its bottom.
void anchor_lists(RuntimeCore& rt) {
    for (auto& [path, entry] : rt.scroll.virtual_lists) {
        virtual_list::VirtualList& list = entry.list;
        const scroll::ScrollState* state = scroll_state_of(rt, list.viewport_key);
        if (pinned(state, entry.viewport_kind, false)) {
            list.anchor.reset();
            continue;
        }
        const float offset = state ? static_cast<float>(state->y) : 0.0f;
        // With an offset of 500, a stack top of 60 and a largest offset of 400, y is 440 and then
        // clamped to 400.
        const float y = std::min(std::max(offset - list.stack_top, 0.0f), list.max_offset());
        list.anchor = list.row_at(y);
    }
}

// Per built node, whether it mounts quietly: the rows of a list take the list's answer.
std::vector<std::uint8_t> quiet_marks(RuntimeCore& rt, std::size_t built) {
    std::vector<std::uint8_t> quiet(built, 0);
    const std::span<const Node> nodes(rt.nodes.data(), built);
    for (auto& [path, entry] : rt.scroll.virtual_lists) {
        const std::optional<std::size_t> stack = node_by_path(rt, nodes, path);
        if (!stack)
            continue;
        // Parents come before their children, so the walk ends at the first node whose parent lies
        // before the stack. With the stack at 4, node 5 (parent 4) and node 6 (parent 5) are
        // visited, and node 7 with parent 2 ends it.
        for (std::size_t j = *stack + 1; j < built && nodes[j].parent && *nodes[j].parent >= *stack; ++j) {
            // Rows are the stack's direct children with a key; deeper nodes keep 0.
            if (*nodes[j].parent != *stack || !nodes[j].key)
                continue;
            if (const auto row = entry.list.index_of(*nodes[j].key))
                quiet[j] = entry.list.mounts_quietly(*row, rt.apply_count) ? 1 : 0;
        }
    }
    return quiet;
}

bool window_holds(RuntimeCore& rt) {
    for (auto& [path, entry] : rt.scroll.virtual_lists) {
        const virtual_list::VirtualList& list = entry.list;
        const scroll::ScrollState* state = scroll_state_of(rt, list.viewport_key);
        // Without a scroll state there is no offset to test, so such a list cannot force a full
        // build.
        if (!state)
            continue;
        const bool pin = state->pinned != 0;
        const float y = std::max(static_cast<float>(state->y) - list.stack_top, 0.0f);
        if (list.needs_window(pin, y) || list.spare(pin, y) > list.viewport)
            return false;
    }
    return true;
}

} // namespace

std::optional<std::vector<Node>> relayout(RuntimeCore& rt) {
    anchor_lists(rt);
    const std::size_t built = std::min(rt.last_build.node_count, rt.nodes.size());
    const std::vector<std::uint8_t> quiet = quiet_marks(rt, built);

    // Taking the spare buffer reuses its allocation, so the failing return below has to hand it
    // back.
    std::vector<Node> nodes = std::move(rt.previous_nodes);
    nodes.clear();
    nodes.reserve(built);
    for (std::size_t i = 0; i < built; ++i) {
        Node& n = nodes.emplace_back(rt.nodes[i].clone());
        n.flags.quiet_mount = quiet[i];
    }
    if (!nodes.empty()) {
        const layout::NodeId root = types::layout_node_id(rt.layout_root);
        // The nodes did not change, so the root is marked dirty to make the engine lay the tree
        // out anew.
        rt.layout.mark_dirty(root);
        const RuntimeScrolls scrolls(rt);
        Places places = Places::of(rt, &scrolls);
        const Space space{rt.viewport[0], rt.viewport[1], rt.options.follow_content, rt.pixel_scale};
        lay_out_tree(rt.layout, root, nodes, *rt.text, space, places);
    }
    // This runs after the layout because it has to judge the lists against the places just
    // computed.
    if (needs_another_pass(rt, nodes, false) || !window_holds(rt)) {
        nodes.clear();
        rt.previous_nodes = std::move(nodes);
        reindex(rt);
        return std::nullopt;
    }
    return nodes;
}

} // namespace quarn::runtime::place
