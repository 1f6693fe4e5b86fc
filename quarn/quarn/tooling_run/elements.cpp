/*
 * Turns the runtime's element listing into the records that crop searches and the title-bar report
 * take, one per listed element in the same order, and writes colours as hex text.
 */
#include "quarn/quarn/tooling_run/elements.hpp"

#include <cstdint>

namespace quarn::tooling {

std::string color_hex(const el::Color& c) {
    std::string hex = c.hex();
    // Nine characters are `#` and eight digits, so a final `ff` is full alpha: `#102030ff` becomes
    // `#102030`, while `#1020ff` has only seven and keeps its blue.
    if (hex.size() == 9 && hex.ends_with("ff"))
        hex.resize(7);
    return hex;
}

std::vector<crop::Node> crop_nodes(const runtime::RuntimeCore& rt) {
    const std::vector<ElementRecord> listed = runtime::elements::elements(rt);
    // Maps a node's index to its position in `out`. SIZE_MAX marks a node not listed so far, and a
    // child of such a node gets no parent set.
    std::vector<std::size_t> place(rt.nodes.size(), SIZE_MAX);
    std::vector<crop::Node> out;
    out.reserve(listed.size());
    for (const ElementRecord& e : listed) {
        if (e.node)
            place[*e.node] = out.size();
        crop::Node& n = out.emplace_back();
        if (e.key)
            n.key = std::string(*e.key);
        n.path = e.path;
        n.x = e.rect[0];
        n.y = e.rect[1];
        n.w = e.rect[2];
        n.h = e.rect[3];
        // Parents come before their children: their place is known.
        if (e.parent && *e.parent < place.size() && place[*e.parent] != SIZE_MAX)
            n.parent = place[*e.parent];
        n.skip = e.exiting;
    }
    return out;
}

std::vector<ChromeElement> chrome_elements(const runtime::RuntimeCore& rt) {
    std::vector<ChromeElement> out;
    for (const ElementRecord& e : runtime::elements::elements(rt))
        out.push_back({e.path, e.text.has_value() || e.secure, std::string(e.role), e.opacity, e.rect[0],
                       e.rect[1], e.rect[2], e.rect[3]});
    return out;
}

} // namespace quarn::tooling
