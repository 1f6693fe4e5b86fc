/*
 * Turns the scroll positions of containers into row decisions for the virtual lists inside them.
 * Both the reports of visible rows and the check for remounting start from list_offset, which
 * measures the scroll from the list's own top. Two notes kept on each list hold back repeats:
 * `reported` is the range last queued and `chosen_at` the offset its rows were last picked for, so
 * note_chosen belongs right after rows are chosen.
 */
#include "quarn/quarn/runtime/scroll/virtual_window.hpp"

#include <algorithm>
#include <cmath>
#include <utility>
#include <vector>

#include "quarn/quarn/runtime/hit/hit.hpp"
#include "quarn/quarn/runtime/types/node_list.hpp"

namespace quarn::runtime::scroll {

namespace {

const scroll::ScrollState* container_state(const RuntimeCore& rt, std::string_view key) {
    const auto k = rt.key_ids.find(std::string(key));
    if (k == rt.key_ids.end())
        return nullptr;
    const auto s = rt.scroll.states.find(k->second);
    return s == rt.scroll.states.end() ? nullptr : &s->second;
}

// The live node of a list's element.
std::optional<std::size_t> list_node(const RuntimeCore& rt, std::string_view key) {
    const auto i = hit::indexed_node(rt, key);
    const auto at = i ? i : types::find_path(rt.nodes, key);
    // An element on its way out still has a node, but its list no longer counts as live.
    if (!at || hit::is_exiting(rt, *at))
        return std::nullopt;
    return at;
}

} // namespace

ListOffset list_offset(const RuntimeCore& rt, const virtual_list::VirtualList& list) {
    const scroll::ScrollState* s = container_state(rt, list.viewport_key);
    if (!s)
        return {};
    // With stack_top at 300, a container scrolled to 500 gives 200; scrolled to 100 it gives 0,
    // since the list has not reached the container's top yet.
    return {std::max(static_cast<float>(s->y) - list.stack_top, 0.0f), s->pinned};
}

bool update_virtual_windows(RuntimeCore& rt) {
    if (rt.scroll.virtual_lists.empty() || rt.nodes.empty())
        return false;
    // Tree order, so the reports queue as the lists stand on the page.
    std::vector<std::pair<std::size_t, std::pair<const std::string*, scroll::VirtualListEntry*>>> lists;
    for (auto& [key, entry] : rt.scroll.virtual_lists)
        if (const auto i = list_node(rt, key))
            lists.push_back({*i, {&key, &entry}});
    std::sort(lists.begin(), lists.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
    bool changed = false;
    for (auto& [index, named] : lists) {
        virtual_list::VirtualList& list = named.second->list;
        const ListOffset at = list_offset(rt, list);
        const virtual_list::Range window = list.visible_range(at.pinned, at.offset);
        // Without this check an unmoved list would queue the same range on each call.
        if (list.reported && *list.reported == window)
            continue;
        list.reported = window;
        rt.actions.push_report(action::VisibleRows{*named.first, window.first, window.end});
        changed = true;
    }
    return changed;
}

bool list_window_changed(const RuntimeCore& rt, std::string_view key, const virtual_list::VirtualList& list) {
    if (!list_node(rt, key) || !container_state(rt, list.viewport_key))
        return false;
    const ListOffset at = list_offset(rt, list);
    // The rows were chosen for this offset already: choosing again would pick the same ones.
    if (list.chosen_at && std::fabs(*list.chosen_at - at.offset) < 0.5f)
        return false;
    // Reached when no choice was noted or after a move of at least 0.5: rows chosen at 200 stand
    // at 200.4 and are tested at 200.5.
    return list.needs_window(at.pinned, at.offset);
}

void note_chosen(RuntimeCore& rt) {
    for (auto& [key, entry] : rt.scroll.virtual_lists)
        entry.list.chosen_at = list_offset(rt, entry.list).offset;
}

bool any_window_changed(const RuntimeCore& rt) {
    for (const auto& [key, entry] : rt.scroll.virtual_lists)
        if (list_window_changed(rt, key, entry.list))
            return true;
    return false;
}

} // namespace quarn::runtime::scroll
