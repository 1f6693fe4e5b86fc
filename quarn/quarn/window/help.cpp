/*
 * Keeps a window's tips matched to its help regions and decides when the one under the pointer
 * shows. Tips::sync compares snapped regions with the tips up and reports the difference; Resting
 * then looks again at what lies under the pointer. Entering a tip starts a wait, deadline tells
 * when it ends, and poll puts the text up once that time has come. The bool results tell the
 * caller whether the shown tip changed.
 */
#include "quarn/quarn/window/help.hpp"

#include <cmath>
#include <utility>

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
        // Snapping can empty a thin region: at scale 1, edges 10.1 and 10.4 both become 10.
        // Written as a negation, the test also drops NaN coordinates.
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
            // A tip already kept is passed over, so two identical regions need two tips.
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
        // Tags only count up, so a new tip never takes the tag of one removed earlier.
        change.added.push_back(Tip{*w, next_tag_++});
        next.push_back(change.added.back());
    }
    shown_ = std::move(next);
    return change;
}

const Tip* Resting::find(std::uint64_t tag) const {
    for (const Tip& t : tips_.shown())
        if (t.tag == tag)
            return &t;
    return nullptr;
}

std::optional<std::uint64_t> Resting::tip_at(float x, float y) const {
    const auto& shown = tips_.shown();
    for (auto it = shown.rbegin(); it != shown.rend(); ++it) {
        const auto& r = it->region.rect;
        // The right and bottom edges are excluded, so a point on the border of two adjoining
        // regions belongs to just one.
        if (x >= r[0] && x < r[2] && y >= r[1] && y < r[3])
            return it->tag;
    }
    return std::nullopt;
}

bool Resting::hide() { return std::exchange(showing_, std::nullopt).has_value(); }

bool Resting::sync(std::span<const Region> regions, float scale, Clock::time_point now) {
    if (tips_.sync(regions, scale).empty())
        return false;
    if (!pointer_)
        return false;
    const std::optional<std::uint64_t> was = target_;
    target_ = tip_at(pointer_->first, pointer_->second);
    if (target_ == was)
        return false;
    // The tip under the pointer went; another took its place under it.
    if (!target_)
        return hide();
    const Tip* tip = find(*target_);
    if (showing_) {
        const bool changed = showing_->text != tip->region.text;
        showing_->text = tip->region.text;
        return changed;
    }
    // Only a tip appearing where there was none starts a new wait. A replacement inherits since_
    // and muted_, so constant redraws can't postpone it and a press still silences it.
    if (!was) {
        since_ = now;
        muted_ = false;
    }
    return false;
}

bool Resting::pointer(float x, float y, Clock::time_point now) {
    pointer_ = std::pair{x, y};
    const std::optional<std::uint64_t> at = tip_at(x, y);
    if (at == target_)
        return false;
    target_ = at;
    // With a 500 ms delay, entering at 1000 ms makes the tip due at 1500; a move inside it at 1200
    // returns above and leaves that time alone.
    since_ = now;
    muted_ = false;
    return hide();
}

bool Resting::leave() {
    pointer_.reset();
    target_.reset();
    muted_ = false;
    return hide();
}

bool Resting::press() {
    muted_ = true;
    return hide();
}

std::optional<Resting::Clock::time_point> Resting::deadline() const {
    if (!target_ || muted_ || showing_)
        return std::nullopt;
    return since_ + delay_;
}

bool Resting::poll(Clock::time_point now) {
    const auto due = deadline();
    if (!due || now < *due)
        return false;
    // The lookup can't fail: sync renews target_ whenever the tips change under a pointer, and
    // leave clears it together with pointer_.
    const Tip* tip = find(*target_);
    showing_ = Showing{tip->region.text, pointer_->first, pointer_->second};
    return true;
}

} // namespace quarn::window::help
