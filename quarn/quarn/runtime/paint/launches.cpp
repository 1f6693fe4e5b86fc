/*
 * Moves a node from a launch point towards a target that may itself be moving, by adding an offset
 * that fades as the travel's progress goes from 0 to 1. The progress is read from the scene, while
 * the records here hold the launch point and the target's last position and speed. Calling
 * offset_fix each frame feeds those records, and restart, lead and over_path work from what it
 * stored. The free functions compare this motion with the scene's own path and pick the travels
 * that have arrived.
 */
#include "quarn/quarn/runtime/paint/launches.hpp"

#include <algorithm>
#include <cmath>
#include <iterator>

#include "base/check.hpp"
#include "quarn/motion/scene/props.hpp"

namespace quarn::runtime::flights {

namespace props = quarn_motion::scene::props;

// A travel counts as running when the scene has a velocity for it; without one the result stays at
// its defaults.
Travel travel_of(const quarn_motion::scene::Scene& scene, std::uint64_t id) {
    Travel t;
    const auto velocity = props::velocity_vec2(scene, id, quarn_motion::scene::key::TRAVEL);
    if (!velocity)
        return t;
    t.running = true;
    t.velocity = {velocity->x, velocity->y};
    if (const auto p = props::value_vec2(scene, id, quarn_motion::scene::key::TRAVEL))
        t.progress = {p->x, p->y};
    return t;
}

quarn_motion::scene::PathLead drawn_lead(const quarn_motion::scene::Scene& scene, std::uint64_t id) {
    const auto slot = scene.slot(id);
    if (!slot)
        return {};
    const quarn_motion::scene::Travel& travel = scene.node(*slot).travel;
    if (travel.state != 1)
        return {};
    // Both frames belong to the same node, with its path and without it, so their difference in
    // position and velocity is what the path alone contributes.
    const quarn_motion::scene::ExactRect p = scene.exact_path(*slot, travel.ancestors_x, travel.ancestors_y);
    const quarn_motion::scene::ExactRect f = scene.exact_frame_off_path(*slot);
    return {p.x0 - f.x0, p.y0 - f.y0, p.vx0 - f.vx0, p.vy0 - f.vy0};
}

std::optional<Vec> laid_out(const quarn_motion::scene::Scene& scene, std::uint64_t id) {
    const auto slot = scene.slot(id);
    if (!slot)
        return std::nullopt;
    const quarn_motion::scene::ExactRect f = scene.exact_frame_off_path(*slot);
    return Vec{f.x0, f.y0};
}

// Binary search over at_, which holds (key, index into records_) sorted by key. Whatever adds or
// removes records must call reindex before the next lookup, or the indices point at the wrong
// records.
Launch* Launches::find(std::uint64_t key) {
    const auto it = std::lower_bound(
        at_.begin(), at_.end(), key,
        [](const std::pair<std::uint64_t, std::size_t>& e, std::uint64_t k) { return e.first < k; });
    return it == at_.end() || it->first != key ? nullptr : &records_[it->second];
}

void Launches::reindex() {
    at_.clear();
    for (std::size_t i = 0; i < records_.size(); ++i)
        at_.emplace_back(records_[i].key, i);
    std::sort(at_.begin(), at_.end());
}

const Launch* Launches::find(std::uint64_t key) const { return const_cast<Launches*>(this)->find(key); }

void Launches::launch(std::uint64_t key, Vec from, geometry::Rect to) {
    const LaunchRequest one{key, from, to};
    launch_all({&one, 1});
}

void Launches::launch_all(std::span<const LaunchRequest> requests) {
    if (!records_.empty()) {
        std::vector<std::uint64_t> keys;
        keys.reserve(requests.size());
        for (const LaunchRequest& r : requests)
            keys.push_back(r.key);
        std::sort(keys.begin(), keys.end());
        KESTRIN_ASSERT(std::adjacent_find(keys.begin(), keys.end()) == keys.end(),
                       "a node launched twice at once");
        // A new launch replaces the record under the same key, so its target history starts empty
        // again.
        std::erase_if(records_,
                      [&](const Launch& r) { return std::binary_search(keys.begin(), keys.end(), r.key); });
    }
    for (const LaunchRequest& q : requests) {
        Launch r;
        r.key = q.key;
        r.launch = q.from;
        r.rect = q.to;
        records_.push_back(r);
    }
    reindex();
}

bool Launches::heading_to(std::uint64_t key, const geometry::Rect& to) const {
    const Launch* r = find(key);
    return r && r->rect == to;
}

Vec Launches::offset_fix(std::uint64_t key, Vec x, const void* token, double now, const Travel& t) {
    Launch* r = find(key);
    if (!r)
        return {};
    // The target's speed is a finite difference, taken between two positions recorded under the
    // same token and at increasing times. After a token change or a repeated time the previous
    // speed stays, which also avoids dividing by zero.
    if (r->has_last && r->token == token && now > r->last_time) {
        const auto dt = static_cast<float>(now - r->last_time);
        r->velocity = {(x[0] - r->last[0]) / dt, (x[1] - r->last[1]) / dt};
    }
    // Recorded even when no travel runs, so that a later restart has a position to begin from.
    r->has_last = true;
    r->last = x;
    r->last_time = now;
    r->token = token;
    if (!t.running)
        return {};
    // With launch 100, target 200 and progress 0.25 the offset is 0.75 * -100 = -75, which draws
    // the node at 125.
    return {(1 - t.progress[0]) * (r->launch[0] - x[0]), (1 - t.progress[1]) * (r->launch[1] - x[1])};
}

Motion Launches::evaluate(const Launch& r, const Travel& t) {
    if (!r.has_last)
        return {};
    Motion m;
    for (int k = 0; k < 2; ++k) {
        m.offset[k] = (1 - t.progress[k]) * (r.launch[k] - r.last[k]);
        // This is the speed of the drawn position x + (1 - p) * (launch - x), not of the offset:
        // its derivative is p' * (x - launch) + p * x'.
        m.velocity[k] = t.velocity[k] * (r.last[k] - r.launch[k]) + t.progress[k] * r.velocity[k];
    }
    return m;
}

Motion Launches::restart(std::uint64_t key, const Travel& t) {
    Launch* r = find(key);
    if (!r)
        return {};
    // Evaluated before the launch point moves, since the result depends on the old one. The launch
    // point then becomes the target's last position.
    const Motion m = evaluate(*r, t);
    if (r->has_last)
        r->launch = r->last;
    return m;
}

Motion Launches::lead(std::uint64_t key, const Travel& t) const {
    const Launch* r = find(key);
    if (!r)
        return {};
    Motion m = evaluate(*r, t);
    // Taking the target's own speed away turns the drawn speed into the speed of the offset.
    m.velocity = {m.velocity[0] - r->velocity[0], m.velocity[1] - r->velocity[1]};
    return m;
}

Motion Launches::over_path(std::uint64_t key, const Travel& t,
                           const quarn_motion::scene::PathLead& path) const {
    const Launch* r = find(key);
    if (!r || !r->has_last)
        return {}; // nothing recorded yet: the path alone says where the node is
    // The path's share is taken out, leaving what must be added on top of a node the scene already
    // draws along its path.
    const Motion m = lead(key, t);
    return {{m.offset[0] - path.dx, m.offset[1] - path.dy},
            {m.velocity[0] - path.dvx, m.velocity[1] - path.dvy}};
}

bool Launches::flying(std::uint64_t key) const { return find(key) != nullptr; }

void Launches::keep(std::span<const std::uint64_t> keys) {
    // Records made in the order of the keys, as launches append both: nothing to drop.
    if (std::equal(records_.begin(), records_.end(), keys.begin(), keys.end(),
                   [](const Launch& r, std::uint64_t k) { return r.key == k; }))
        return;
    if (keys.size() <= 16) {
        std::erase_if(records_, [&](const Launch& r) {
            return std::find(keys.begin(), keys.end(), r.key) == keys.end();
        });
        // Erasing shifts the records behind the gap, so the index is rebuilt.
        reindex();
        return;
    }
    // A hundred travelling nodes would be ten thousand comparisons one by one.
    std::vector<std::uint64_t> sorted(keys.begin(), keys.end());
    std::sort(sorted.begin(), sorted.end());
    std::erase_if(records_,
                  [&](const Launch& r) { return !std::binary_search(sorted.begin(), sorted.end(), r.key); });
    reindex();
}

// Pairs each flight's key with its node id and sorts by the frame's key order. The returned keys
// are views into the caller's strings and must not outlive them.
std::vector<std::pair<std::string_view, std::uint64_t>>
flight_order(std::span<const std::pair<std::string_view, std::size_t>> flights,
             std::span<const std::uint64_t> ids,
             const std::unordered_map<std::string_view, std::size_t>& order) {
    std::vector<std::pair<std::string_view, std::uint64_t>> out;
    out.reserve(flights.size());
    for (const auto& [key, index] : flights) {
        KESTRIN_ASSERT(index < ids.size(), "a flight names a node past the node list");
        KESTRIN_ASSERT(order.contains(key), "a flight's key is missing from the frame's key order");
        out.emplace_back(key, ids[index]);
    }
    std::sort(out.begin(), out.end(),
              [&](const auto& a, const auto& b) { return order.at(a.first) < order.at(b.first); });
    return out;
}

std::vector<std::uint64_t> landed_travels(std::span<const std::uint64_t> ids,
                                          const quarn_motion::scene::Scene& scene, const Launches& launches,
                                          float tolerance) {
    std::vector<std::uint64_t> out;
    for (const std::uint64_t id : ids) {
        const quarn_motion::scene::PathLead path = drawn_lead(scene, id);
        const Motion over = launches.over_path(id, travel_of(scene, id), path);
        // Adding the path back gives the node's whole distance from its place; with nothing
        // recorded, that is the path alone. Speeds are divided by 60 to compare as travel per 1/60
        // s: at a tolerance of 0.5, a speed of 30 still passes.
        const float lead[4] = {path.dx + over.offset[0], path.dy + over.offset[1],
                               (path.dvx + over.velocity[0]) / 60, (path.dvy + over.velocity[1]) / 60};
        // A NaN lead fails the comparison: it never counts as arrived.
        if (std::all_of(std::begin(lead), std::end(lead), [&](float v) { return std::fabs(v) <= tolerance; }))
            out.push_back(id);
    }
    return out;
}

} // namespace quarn::runtime::flights
