/*
 * Finds the topmost element under a window point for each query a handler left in the context,
 * then passes it to the query's reply. A selector is first narrowed to one node; candidates are
 * then tried from the last drawn to the first until one passes the tests of layer, exit, position
 * and ancestry.
 */
#include "quarn/quarn/runtime/frame/step/elements.hpp"

#include <utility>
#include <vector>

#include "base/check.hpp"
#include "quarn/quarn/flight/selects.hpp"
#include "quarn/quarn/runtime/hit/hit.hpp"

namespace quarn::runtime {

namespace {

bool qualifies(const RuntimeCore& rt, std::size_t i, const el_tx::ElementQuery& q,
               const std::optional<std::size_t>& selected) {
    // A node without a paint slot has no opacity to judge, so it can't answer, even when the query
    // takes any layer.
    if (i >= rt.paint.paint_slots.size())
        return false;
    if (!q.any_layer && !(rt.paint.paint_slots[i].opacity > 0))
        return false;
    if (hit::is_exiting(rt, i) || !hit::node_contains(rt, i, q.x, q.y))
        return false;
    if (!selected)
        return true;
    // The walk starts at the node itself, so the selected element can answer too: with node 7
    // under node 3 and 3 selected, it visits 7, then 3, and accepts.
    for (std::optional<std::uint64_t> j = i; j; j = rt.nodes[*j].parent) {
        if (*j == *selected)
            return true;
        if (*j >= rt.nodes.size())
            return false;
    }
    return false;
}

std::optional<el::QueryAnswer> answer(const RuntimeCore& rt, const el_tx::ElementQuery& q) {
    std::optional<std::size_t> selected;
    if (q.selector) {
        for (std::size_t i = 0; i < rt.nodes.size() && !selected; ++i) {
            const Node& n = rt.nodes[i];
            if (flight::selects(*q.selector, n.path.view(),
                                n.key ? std::optional<std::string_view>(*n.key) : std::nullopt))
                selected = i;
        }
        // A selector that matches nothing gives an empty answer, which a callable reply still
        // receives.
        if (!selected)
            return std::nullopt;
    }
    auto found = [&](std::size_t i) -> std::optional<el::QueryAnswer> {
        KESTRIN_ASSERT(i < rt.nodes.size(), "paint order names a node outside the node list");
        if (!qualifies(rt, i, q, selected))
            return std::nullopt;
        return el::QueryAnswer{std::string(rt.nodes[i].path.view()), rt.nodes[i].key};
    };
    // Without a paint order, later nodes count as drawn above earlier ones.
    if (rt.paint_order.empty()) {
        for (std::size_t i = rt.nodes.size(); i-- > 0;)
            if (auto a = found(i))
                return a;
        return std::nullopt;
    }
    for (auto it = rt.paint_order.rbegin(); it != rt.paint_order.rend(); ++it)
        if (auto a = found(*it))
            return a;
    return std::nullopt;
}

} // namespace

void answer_element_queries(RuntimeCore& rt, el_tx::Tx& cx) {
    // The list is taken out first because a reply may add queries to the context while this loop
    // runs.
    std::vector<el_tx::ElementQuery> queries = std::exchange(cx.element_queries, {});
    for (el_tx::ElementQuery& q : queries) {
        std::optional<el::QueryAnswer> a = answer(rt, q);
        if (!q.reply || !q.reply->callable)
            continue;
        el::HandlerFn<el::QuerySig> reply = std::move(q.reply->callable);
        reply->call(rt.state, std::move(a), cx);
        rt.state_changed = true;
    }
}

} // namespace quarn::runtime
