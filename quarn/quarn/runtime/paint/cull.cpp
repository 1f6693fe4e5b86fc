#include "quarn/quarn/runtime/paint/cull.hpp"

#include <algorithm>

namespace quarn::runtime::cull {

void CullCache::rebuild(std::span<const std::uint32_t> parents, std::span<const std::uint32_t> order) {
    const std::size_t n = parents.size();
    parent.assign(parents.begin(), parents.end());
    has_children.assign(n, 0);
    dirty.assign(n, 1);
    flags.assign(n, 0);
    reach.assign(n, EMPTY_REACH);
    inherited.assign(n, Inherited{});
    stamp.resize(n, 0);
    end.assign(n, 0);
    // A subtree can be passed over in one step only where the paint order holds it as one run
    // starting at its root: its size equals the span of its paint positions.
    position_.resize(n);
    first_.resize(n);
    last_.resize(n);
    size_.assign(n, 1);
    for (std::size_t k = 0; k < n; ++k) {
        const std::uint32_t i = order.empty() ? static_cast<std::uint32_t>(k) : order[k];
        position_[i] = first_[i] = last_[i] = static_cast<std::uint32_t>(k);
    }
    for (std::size_t i = n; i-- > 0;) {
        const std::uint32_t p = parent[i];
        if (p == NONE)
            continue;
        has_children[p] = 1;
        size_[p] += size_[i];
        first_[p] = std::min(first_[p], first_[i]);
        last_[p] = std::max(last_[p], last_[i]);
    }
    for (std::size_t i = 0; i < n; ++i) {
        const bool run = first_[i] == position_[i] && last_[i] - first_[i] + 1 == size_[i];
        end[i] = run ? last_[i] + 1 : 0;
    }
}

void CullCache::mark(std::size_t i) {
    while (i < dirty.size() && !dirty[i]) {
        dirty[i] = 1;
        if (parent[i] == NONE)
            break;
        i = parent[i];
    }
}

void CullCache::fold() {
    // Children come after their parents in tree order, so one backward sweep carries every
    // subtree up to its root. A subtree passed over keeps its folded values; taking them in
    // again changes nothing.
    for (std::size_t i = parent.size(); i-- > 0;) {
        const std::uint32_t p = parent[i];
        if (p == NONE)
            continue;
        render::F4& r = reach[p];
        const render::F4 c = reach[i];
        r = render::F4{std::min(r.x, c.x), std::min(r.y, c.y), std::max(r.z, c.z), std::max(r.w, c.w)};
        flags[p] = static_cast<std::uint8_t>((flags[p] & ~QUIET) | ((flags[p] & flags[i]) & QUIET) |
                                             (flags[i] & KEYED));
    }
}

} // namespace quarn::runtime::cull
