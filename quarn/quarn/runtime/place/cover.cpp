/*
 * Checks freshly laid-out nodes against the rows each virtual list chose to mount. The check reads
 * positions and heights from the node list, feeds them into the list, then compares the window of
 * mounted rows with the viewport at the current scroll offset. It changes the lists and scroll
 * states as it goes, so a following pass starts from the corrected values. Path lookups lean on
 * the runtime's key map and id index, which may describe a different node list from the one passed
 * in.
 */
#include "quarn/quarn/runtime/place/cover.hpp"

#include <algorithm>

#include "base/check.hpp"
#include "quarn/quarn/runtime/types/node_list.hpp"

namespace quarn::runtime::place {

std::optional<std::size_t> node_by_path(const RuntimeCore& rt, std::span<const Node> nodes,
                                        std::string_view path) {
    if (const auto k = rt.key_ids.find(std::string(path)); k != rt.key_ids.end()) {
        // The index may have been built over another list, so a hit counts only when the position
        // exists here and the node there carries the same id; otherwise the scan decides.
        if (const auto at = rt.id_index.find(k->second);
            at != rt.id_index.end() && at->second < nodes.size() && nodes[at->second].stamp == k->second)
            return at->second;
    }
    return types::find_path(nodes, path);
}

bool pinned(const scroll::ScrollState* state, el::ScrollMode kind, bool fresh) {
    const bool follows = kind == el::ScrollMode::StickToBottom;
    if (fresh && follows)
        return true;
    return state ? state->pinned != 0 : follows;
}

scroll::ScrollState* scroll_state_of(RuntimeCore& rt, std::string_view path) {
    const auto k = rt.key_ids.find(std::string(path));
    if (k == rt.key_ids.end())
        return nullptr;
    const auto s = rt.scroll.states.find(k->second);
    return s == rt.scroll.states.end() ? nullptr : &s->second;
}

bool needs_another_pass(RuntimeCore& rt, std::span<const Node> nodes, bool fresh) {
    bool again = false;
    for (auto& [path, entry] : rt.scroll.virtual_lists) {
        virtual_list::VirtualList& list = entry.list;
        const std::optional<std::size_t> stack = node_by_path(rt, nodes, path);
        if (!stack)
            continue;
        // The stack's subtree runs on while parents lie at or after it: its direct
        // children are the mounted rows.
        for (std::size_t j = *stack + 1; j < nodes.size() && nodes[j].parent && *nodes[j].parent >= *stack;
             ++j) {
            if (*nodes[j].parent != *stack)
                continue;
            KESTRIN_ASSERT(nodes[j].key.has_value(), "a mounted virtual row without a key");
            list.set_height(*nodes[j].key, nodes[j].rect.height);
        }
        if (const auto viewport = node_by_path(rt, nodes, list.viewport_key)) {
            const Node& v = nodes[*viewport];
            list.viewport = v.rect.height;
            // Both rects are in layout space, without the scroll offset, so their difference is
            // the stack's distance below the top of the scroll content.
            list.stack_top = std::max(nodes[*stack].rect.y - v.rect.y, 0.0f);
        }
        scroll::ScrollState* state = scroll_state_of(rt, list.viewport_key);
        const bool pin = pinned(state, entry.viewport_kind, fresh);
        float offset = state ? static_cast<float>(state->y) : 0.0f;
        if (!pin) {
            offset = std::max(offset + list.anchor_delta(), 0.0f);
            if (state)
                state->y = offset;
        }
        const float bottom = list.row_end(list.end);
        if (pin) {
            // A pinned list shows its end, so only rows above can be lacking. With start 40,
            // window_top 700, bottom 1000 and a viewport of 400, the 300 points mounted are too
            // few and another pass is due; with start 0 no earlier row is left to mount.
            again |= list.start > 0 && std::max(bottom - list.window_top, 0.0f) < list.viewport;
        } else {
            const float u = std::min(std::max(offset - list.stack_top, 0.0f), list.max_offset());
            // An unpinned list can fall short at either edge. With u 400, a viewport of 300,
            // pad_top 0 and bottom 650, the view ends at 700, past the mounted rows, so rows still
            // left below call for another pass.
            again |= (list.start > 0 && u < list.window_top + list.pad_top) ||
                     (list.end < list.count() && u + list.viewport > bottom + list.pad_top);
        }
    }
    return again;
}

void reindex(RuntimeCore& rt) {
    rt.id_index.clear();
    for (std::size_t i = 0; i < rt.nodes.size(); ++i)
        rt.id_index[rt.nodes[i].stamp] = i;
}

} // namespace quarn::runtime::place
