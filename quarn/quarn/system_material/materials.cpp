/*
 * Decides when a window's materials are active and fits each frame's requests onto slots that
 * persist between frames. The sync step matches requests to slots, adds missing ones, hides and
 * trims the leftovers, and rebuilds the pixel rectangles only if something visible changed; its
 * result tells the caller whether to write them. It does nothing until update has activated the
 * materials once, because only that sets attached_. The flag is never cleared, so a sync with no
 * requests can still hide the slots after deactivation.
 */
#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <limits>

#include "quarn/quarn/system_material/system_material.hpp"

#include "base/trim.hpp"

namespace quarn::system_material {

namespace {

// A pixel edge from a float, kept inside what an X rectangle can hold.
std::int32_t pixel_edge(float v) {
    if (!std::isfinite(v))
        return 0;
    constexpr float LIMIT = 32767.0f;
    return static_cast<std::int32_t>(std::lround(std::clamp(v, -LIMIT, LIMIT)));
}

Span pixel_rect(const MaterialRequest& r) {
    // Rounding the edges rather than the size lets neighbours that share an edge meet without a
    // gap: x 0.4 and width 10.2 span 0 to 11, not 0 to 10.
    std::int32_t x0 = pixel_edge(r.x), y0 = pixel_edge(r.y);
    std::int32_t x1 = pixel_edge(r.x + r.width), y1 = pixel_edge(r.y + r.height);
    // An empty or inverted rectangle must stop here, as the casts below would wrap a negative size
    // to a huge one. A zero-sized span adds nothing to the region.
    if (!std::isfinite(r.width) || !std::isfinite(r.height) || x1 <= x0 || y1 <= y0)
        return {x0, y0, 0, 0};
    return {x0, y0, static_cast<std::uint32_t>(x1 - x0), static_cast<std::uint32_t>(y1 - y0)};
}

} // namespace

MaterialMode mode_from(std::optional<std::string_view> value) {
    if (!value)
        return MaterialMode::Default;
    std::string_view v = base::trim_ascii_space(*value);
    if (v == "0" || v == "off")
        return MaterialMode::Off;
    if (v == "legacy")
        return MaterialMode::Legacy;
    if (v == "unsynced")
        return MaterialMode::Unsynced;
    return MaterialMode::Default;
}

MaterialMode mode_from_env() {
    const char* v = std::getenv("QUARN_SYSTEM_MATERIAL");
    return v ? mode_from(std::string_view(v)) : MaterialMode::Default;
}

float clamp_radius(float a, float b, float c, float d, float width, float height) {
    // For example, radii 10, 2, 2, 2 on a 30 × 12 region give min(10, 6) = 6.
    const float largest = std::max({0.0f, a, b, c, d});
    return std::max(0.0f, std::min(largest, std::min(width, height) * 0.5f));
}

Materials::Materials(MaterialMode mode) : mode_(mode) {}

Materials::Update Materials::update(bool wanted, bool has_regions, bool attached) {
    Update u;
    if (active_) {
        // Once active, only the loss of all regions deactivates; `wanted` and `attached` are no
        // longer looked at.
        if (!has_regions) {
            active_ = false;
            if (vote_)
                u.vote = vote_ = false;
        }
        return u;
    }
    if (!wanted || !has_regions || mode_ == MaterialMode::Off || !attached)
        return u;
    // vote_ remembers what was last reported, so the caller hears of changes only. Unsynced
    // activates without voting and so has nothing to withdraw later.
    if (mode_ != MaterialMode::Unsynced && !vote_)
        u.vote = vote_ = true;
    active_ = true;
    attached_ = true;
    u.activated = true;
    return u;
}

bool Materials::sync(std::span<const MaterialRequest> requests, float scale) {
    bool any_shown = std::any_of(slots_.begin(), slots_.end(), [](const MaterialSlot& s) { return s.shown; });
    // An empty frame still goes through while a slot is shown, since that slot has to be hidden.
    if ((requests.empty() && !any_shown) || !attached_)
        return false;
    requests = requests.first(std::min(requests.size(), MAX_SLOTS));
    const auto kind_of = [&](const MaterialRequest& r) {
        return mode_ == MaterialMode::Legacy || r.legacy ? SlotKind::VisualEffect : SlotKind::Glass;
    };

    // Each slot serves at most one request: first the slot that showed the same region,
    // then any free slot of the kind.
    serving_.assign(requests.size(), -1);
    taken_.assign(slots_.size(), false);
    // This pass finishes for every request before free slots are handed out; otherwise a new
    // region listed first could take the slot of a known region listed after it. With a duplicate
    // id, the second request finds the slot taken and goes on to the next pass.
    for (std::size_t i = 0; i < requests.size(); ++i)
        for (std::size_t s = 0; s < slots_.size(); ++s)
            if (!taken_[s] && slots_[s].kind == kind_of(requests[i]) && slots_[s].id == requests[i].id) {
                serving_[i] = static_cast<std::int32_t>(s);
                taken_[s] = true;
                break;
            }
    for (std::size_t i = 0; i < requests.size(); ++i) {
        if (serving_[i] >= 0)
            continue;
        for (std::size_t s = 0; s < slots_.size(); ++s)
            if (!taken_[s] && slots_[s].kind == kind_of(requests[i])) {
                serving_[i] = static_cast<std::int32_t>(s);
                taken_[s] = true;
                break;
            }
    }

    // A scale of 0 (or nonsense) would divide by zero; points then come out huge but finite.
    const double s = scale > 0.001f ? static_cast<double>(scale) : 0.001;
    bool dirty = false;
    for (std::size_t i = 0; i < requests.size(); ++i) {
        const MaterialRequest& r = requests[i];
        if (serving_[i] < 0) {
            MaterialSlot fresh;
            fresh.kind = kind_of(r);
            slots_.push_back(fresh);
            // taken_ must grow along with slots_, or the hiding loop below would index past its
            // end.
            taken_.push_back(true);
            serving_[i] = static_cast<std::int32_t>(slots_.size() - 1);
        }
        // The reference is taken only after the push_back, which may move the slots in memory.
        MaterialSlot& slot = slots_[static_cast<std::size_t>(serving_[i])];
        // NaN is caught first because clamp would pass it through. Later only zero against
        // non-zero matters to the region: going from 0.3 to 0.6 leaves the rectangles as they are.
        const double alpha =
            std::isnan(r.opacity) ? 0.0 : std::clamp(static_cast<double>(r.opacity), 0.0, 1.0);
        const Span pixels = pixel_rect(r);
        const float pixel_radius = std::isfinite(r.radius) ? std::max(r.radius, 0.0f) : 0.0f;
        const std::uint8_t continuous = r.continuous ? 1 : 0;
        // The region is made again only when what it shows moved, turned or faded in or out.
        if (!slot.shown || (slot.alpha > 0.0) != (alpha > 0.0) || slot.pixels != pixels ||
            slot.pixel_radius != pixel_radius || slot.continuous != continuous)
            dirty = true;
        slot.id = r.id;
        slot.alpha = alpha;
        slot.x = r.x / s;
        slot.y = r.y / s;
        slot.width = r.width / s;
        slot.height = r.height / s;
        slot.radius = r.radius / s;
        slot.continuous = continuous;
        slot.shown = true;
        slot.pixels = pixels;
        slot.pixel_radius = pixel_radius;
    }
    for (std::size_t k = 0; k < slots_.size(); ++k)
        if (!taken_[k] && slots_[k].shown) {
            // A slot at alpha 0 had no rectangles, so hiding it changes nothing. This has to be
            // read before alpha is cleared.
            dirty = dirty || slots_[k].alpha > 0.0;
            slots_[k].alpha = 0;
            slots_[k].shown = false;
            // Without an id the slot can't match in the first pass, only as a free slot of its
            // kind.
            slots_[k].id.reset();
        }
    // Spares: one hidden slot per kind stays for the next region; later ones go.
    for (std::size_t k = slots_.size(); k-- > 1;) {
        // Walking from the back keeps the lower indices valid after an erase. With hidden slots of
        // one kind at 0 and 2, slot 2 goes and slot 0 stays.
        if (slots_[k].shown)
            continue;
        bool earlier_hidden =
            std::any_of(slots_.begin(), slots_.begin() + static_cast<std::ptrdiff_t>(k),
                        [&](const MaterialSlot& e) { return !e.shown && e.kind == slots_[k].kind; });
        if (earlier_hidden)
            slots_.erase(slots_.begin() + static_cast<std::ptrdiff_t>(k));
    }

    if (!dirty)
        return false;
    scratch_.clear();
    for (const MaterialSlot& slot : slots_)
        if (slot.shown && slot.alpha > 0.0)
            rounded_spans(slot.pixels.x, slot.pixels.y, slot.pixels.width, slot.pixels.height,
                          slot.pixel_radius, slot.continuous == 1, scratch_);
    // A changed input can still give the same spans: on a 40 × 20 region, radii 12 and 15 both
    // clamp to 10.
    if (scratch_ == region_)
        return false;
    // Swapping keeps both buffers' capacity for later frames.
    region_.swap(scratch_);
    return true;
}

} // namespace quarn::system_material
