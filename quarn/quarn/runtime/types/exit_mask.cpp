/*
 * Answers whether a node or one of its ancestors is leaving, and which nodes the last paint left
 * unseen. build settles one byte per node in list order, taking the parent's finished byte where
 * it can; is_exiting reads that byte or climbs the parents itself. resting_mask uses no scene,
 * only the lists the paint stored.
 */
#include "quarn/quarn/runtime/types/exit_mask.hpp"

#include "base/check.hpp"

namespace quarn::runtime::exit_mask {

namespace {

bool leaving(const quarn_motion::scene::Scene& scene, const Node& n) {
    return scene.phase(n.stamp).tag == static_cast<std::uint32_t>(quarn_motion::scene::Phase::Leaving);
}

// Starts at node i itself, which must be in range, and climbs until it meets a leaving node or a
// parent that is missing or past the list. Parent links must not form a loop, as nothing else ends
// the climb.
bool walk(std::span<const Node> nodes, const quarn_motion::scene::Scene& scene, std::size_t i) {
    for (std::size_t j = i;;) {
        if (leaving(scene, nodes[j]))
            return true;
        if (!nodes[j].parent || *nodes[j].parent >= nodes.size())
            return false;
        j = static_cast<std::size_t>(*nodes[j].parent);
    }
}

} // namespace

void build(ExitMask& mask, std::span<const Node> nodes, const quarn_motion::scene::Scene& scene,
           std::uint64_t epoch) {
    std::vector<std::uint8_t> bytes = std::move(mask.bytes);
    bytes.clear();
    // Cleared while the bytes are moved out, so a half-built mask never counts as usable.
    mask.valid = false;
    bytes.reserve(nodes.size());
    for (std::size_t i = 0; i < nodes.size(); ++i) {
        const Node& n = nodes[i];
        bool out = false;
        // An earlier parent's byte already covers its whole ancestry: for node 5 under node 2,
        // bytes[2] is enough.
        if (n.parent && *n.parent < i)
            out = bytes[static_cast<std::size_t>(*n.parent)] != 0;
        else if (n.parent && *n.parent < nodes.size())
            out = walk(nodes, scene, static_cast<std::size_t>(*n.parent)); // a parent after its child
        if (!out)
            out = leaving(scene, n);
        bytes.push_back(out ? 1 : 0);
    }
    mask.bytes = std::move(bytes);
    mask.epoch = epoch;
    mask.valid = true;
}

bool is_exiting(const ExitMask& mask, std::span<const Node> nodes, const quarn_motion::scene::Scene& scene,
                std::uint64_t epoch, std::size_t i) {
    KESTRIN_ASSERT(i < nodes.size(), "exit test of a node outside the node list");
    if (mask.usable(epoch, nodes.size()))
        return mask.bytes[i] != 0;
    return walk(nodes, scene, i);
}

std::vector<std::uint8_t> resting_mask(const LastPaint& paint, std::span<const Node> nodes) {
    if (!paint.current || paint.on_screen.size() != nodes.size() || paint.opacity.size() != nodes.size())
        return {};
    std::vector<std::uint8_t> seen(paint.on_screen.begin(), paint.on_screen.end());
    // A node counts as seen when it or anything inside it was on screen.
    for (std::size_t i = 0; i < seen.size(); ++i) {
        if (!paint.on_screen[i])
            continue;
        // The climb can stop at a seen ancestor: whatever marked that one also marks those above
        // it, now or in its own turn.
        for (std::optional<std::uint64_t> p = nodes[i].parent; p && *p < seen.size() && !seen[*p];
             p = nodes[*p].parent)
            seen[*p] = 1;
    }
    constexpr float INVISIBLE = 1.0f / 512.0f;
    std::vector<std::uint8_t> out(nodes.size());
    for (std::size_t i = 0; i < out.size(); ++i)
        out[i] = paint.opacity[i] < INVISIBLE || !seen[i] ? 1 : 0;
    return out;
}

} // namespace quarn::runtime::exit_mask
