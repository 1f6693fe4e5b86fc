/*
 * Works out the order in which paint visits the nodes and trims the set of travelling nodes that
 * this order depends on. keep_travelling drops travellers that have landed or lost their track and
 * then calls order_paint, which builds one tree link per node, optional paint classes and a list
 * of raised nodes, and hands them to frame::paint_order to fill rt.paint_order. Both read
 * rt.flights.launched, and order_paint looks its ids up in rt.id_index, so the index has to
 * describe the current rt.nodes. An empty rt.paint_order stands for plain node order.
 */
#include "quarn/quarn/runtime/place/paint_order.hpp"

#include <algorithm>

#include "quarn/quarn/runtime/core/paint_order.hpp"

namespace quarn::runtime::place {

namespace {

// An edge of 3 means the node does not stick, whether it has no settings or no sticky setting, so
// callers test for a value below 3.
std::uint8_t sticky_edge(const Node& n) {
    return n.settings && n.settings->sticky ? n.settings->sticky->edge : std::uint8_t(3);
}

} // namespace

void order_paint(RuntimeCore& rt) {
    const bool anchors =
        std::any_of(rt.scroll.holds.begin(), rt.scroll.holds.end(),
                    [](const scroll::ScrollToRequest& r) { return r.anchor_key.has_value(); });
    // A held scroll request with an anchor key sets the flag too, even when no node has a sticky
    // setting.
    rt.summary.sticky = anchors || std::any_of(rt.nodes.begin(), rt.nodes.end(),
                                               [](const Node& n) { return sticky_edge(n) < 3; });
    const bool floats =
        std::any_of(rt.nodes.begin(), rt.nodes.end(), [](const Node& n) { return n.flags.float_mark != 0; });
    if (!rt.summary.sticky && rt.flights.launched.empty() && !floats) {
        rt.paint_order.clear();
        return;
    }
    std::vector<frame::TreeLink> links(rt.nodes.size());
    std::vector<frame::PaintClass> classes;
    // When nodes merely float or travel, classes stays empty and the loop below fills in parent
    // links and nothing else.
    if (rt.summary.sticky)
        classes.resize(rt.nodes.size());
    for (std::size_t i = 0; i < rt.nodes.size(); ++i) {
        const Node& n = rt.nodes[i];
        if (n.parent)
            links[i].parent = static_cast<std::uint32_t>(*n.parent);
        if (classes.empty())
            continue;
        bool anchor_key = false;
        // Several holds may carry a key; one whose key equals the node's full path is enough.
        if (anchors)
            for (const scroll::ScrollToRequest& r : rt.scroll.holds)
                anchor_key = anchor_key || (r.anchor_key && *r.anchor_key == n.path.view());
        const std::uint8_t edge = sticky_edge(n);
        classes[i] = frame::paint_class(n.settings && n.settings->anchor, 2, anchor_key, edge < 3 ? edge : 3);
    }
    // What lies over its neighbours (a peeking sidebar, a lifted row) paints after them, its
    // subtree whole.
    std::vector<std::uint32_t> raised;
    if (floats)
        for (std::size_t i = 0; i < rt.nodes.size(); ++i)
            if (rt.nodes[i].flags.float_mark != 0)
                raised.push_back(static_cast<std::uint32_t>(i));
    // An id without an index entry, or with an index past the node list, is skipped rather than
    // raised.
    for (const std::uint64_t id : rt.flights.launched)
        if (const auto at = rt.id_index.find(id); at != rt.id_index.end() && at->second < rt.nodes.size())
            raised.push_back(static_cast<std::uint32_t>(at->second));
    frame::paint_order(links, classes, raised, rt.paint_order);
}

bool keep_travelling(RuntimeCore& rt) {
    namespace key = quarn_motion::scene::key;
    const std::size_t before = rt.flights.launched.size();
    // Within a quarter of a device pixel of its place, and as slow, a traveller has arrived:
    // its path lands rather than creep on unseen.
    const float tolerance = 0.25f / std::max(rt.pixel_scale, 1.0f);
    // At a pixel scale of 2 the tolerance is 0.125; scales below 1 count as 1 and give 0.25.
    std::vector<std::uint64_t> landed =
        flights::landed_travels(rt.flights.launched, rt.scene, rt.flights.travels, tolerance);
    // The binary search inside the erase needs the ids sorted.
    std::sort(landed.begin(), landed.end());
    rt.flights.launched.erase_if([&](std::uint64_t id) {
        const bool leaving =
            rt.scene.phase(id).tag == static_cast<std::uint32_t>(quarn_motion::scene::Phase::Leaving);
        // This test comes before the landed one, so a leaving node stays launched even if its path
        // has arrived.
        if (leaving)
            return false;
        if (std::binary_search(landed.begin(), landed.end(), id)) {
            rt.scene.land_path(id);
            return true;
        }
        // A traveller that neither leaves nor has landed stays for as long as the scene has a
        // TRAVEL track for it.
        return !rt.scene.store.find(id, key::TRAVEL);
    });
    const bool dropped = rt.flights.launched.size() != before;
    // Records can outnumber the launched nodes without any node having been dropped just now, so
    // they are trimmed in that case as well.
    if (dropped || rt.flights.travels.records().size() > rt.flights.launched.size())
        rt.flights.travels.keep(rt.flights.launched);
    if (dropped)
        order_paint(rt);
    return dropped;
}

} // namespace quarn::runtime::place
