#include "quarn/quarn/window/help.hpp"

#include <cmath>

namespace quarn::window::help {

std::vector<Region> collect_regions(std::span<const Region> regions, float scale) {
    std::vector<Region> out;
    out.reserve(regions.size());
    for (const Region& r : regions) {
        Region snapped = r;
        // std::round takes halves away from zero, as the window system's own pixel grid does.
        for (float& v : snapped.rect)
            v = std::round(v * scale) / scale;
        const auto& s = snapped.rect;
        if (!(s[2] > s[0] && s[3] > s[1]))
            continue;
        out.push_back(std::move(snapped));
    }
    return out;
}

Change Tips::sync(std::span<const Region> regions, float scale) {
    const std::vector<Region> wanted = collect_regions(regions, scale);
    std::vector<bool> kept(shown_.size(), false);
    std::vector<const Region*> unmatched;
    for (const Region& w : wanted) {
        bool found = false;
        for (std::size_t i = 0; i < shown_.size() && !found; ++i) {
            if (!kept[i] && shown_[i].region == w) {
                kept[i] = true;
                found = true;
            }
        }
        if (!found)
            unmatched.push_back(&w);
    }
    Change change;
    std::vector<Tip> next;
    for (std::size_t i = 0; i < shown_.size(); ++i) {
        if (kept[i])
            next.push_back(std::move(shown_[i]));
        else
            change.removed.push_back(shown_[i].tag);
    }
    for (const Region* w : unmatched) {
        change.added.push_back(Tip{*w, next_tag_++});
        next.push_back(change.added.back());
    }
    shown_ = std::move(next);
    return change;
}

} // namespace quarn::window::help
