// Track creation and release, jumps, clocks and the read operations of the store.

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "base/check.hpp"
#include "quarn/motion/store/store.hpp"

namespace quarn_motion::store {

namespace {
// Keeps tracks and lanes as parallel arrays: a track owns a contiguous run of lanes starting at
// first_lane, and overlays and queued requests hang off each lane as index chains through shared
// pools. New tracks are linked into a per-node list, which node-wide operations walk. Jumps and
// shifts write the arrays directly and note the track in `touched`, which the next tick copies
// into `changed`. Curves are timed on the track's clock, so a frame calls advance_time first and
// tick after it. Reads either return the stored lanes or evaluate the curves afresh.
constexpr double INF = std::numeric_limits<double>::infinity();

// Moves the whole chain starting at `head` onto the pool's free list and empties it.
template <class Entry>
void release_chain(std::uint32_t& head, std::vector<Entry>& pool, std::uint32_t& free_head) {
    std::uint32_t at = head;
    while (at != NONE) {
        // The link is read before it is overwritten. Entries are pushed one by one, so the chain
        // ends up reversed: chain 5, 2 with free head 9 becomes the free list 2, 5, 9.
        const std::uint32_t next = pool[at].next;
        pool[at].next = free_head;
        free_head = at;
        at = next;
    }
    head = NONE;
}
} // namespace

float rest_epsilon(std::uint8_t lane_kind, float pixel_scale) {
    switch (lane_kind) {
    case 0:
    case 4:
    case 6:
    case 8:
        // Scales below 1 count as 1, so a scale of 2 gives 1/256 while 0.5 still gives 1/128, and
        // 0 cannot cause a division by zero.
        return 1.0f / (128.0f * std::max(pixel_scale, 1.0f)); // 1/128 of a device pixel
    case 1:
    case 2:
    case 7:
        return 1e-5f;
    case 3:
    case 5:
        return 1.0f / 1024.0f;
    default:
        return 1e-4f;
    }
}

// Lane counts are fixed when a track is created, so a caller reading or writing a different number
// has mistaken the property's type. The message is cut to fit the buffer if it is too long.
void AnimationStore::check_lanes(std::uint32_t track, std::size_t n) const {
    if (lane_count[track] == n)
        return;
    char message[160];
    std::snprintf(message, sizeof message,
                  "property PropId(%u) of NodeId(%llu) was created with %u lanes, used with %zu",
                  unsigned(tracks[track].prop), static_cast<unsigned long long>(tracks[track].node),
                  unsigned(lane_count[track]), n);
    KESTRIN_FAIL(message);
}

// An existing track keeps its values and its lane kind; `initial` and `lane_kind` matter just for
// a new one.
std::uint32_t AnimationStore::ensure(NodeId node, PropKey prop, std::uint8_t lane_kind,
                                     std::span<const float> initial, std::size_t n) {
    if (const auto existing = find(node, prop)) {
        check_lanes(*existing, n);
        return *existing;
    }
    return new_track(node, prop, lane_kind, initial, n);
}

// Unlike ensure, this does not look for an existing track, so the caller must know that the pair
// has none.
std::uint32_t AnimationStore::create(NodeId node, PropKey prop, std::uint8_t lane_kind,
                                     std::span<const float> values) {
    const std::uint32_t track = new_track(node, prop, lane_kind, values, values.size());
    tracks[track].epoch = 1; // the jump `set_raw` would have counted
    // Puts the new track into the next tick's `changed` list; a track at rest is not in `active`,
    // so tick would not visit it otherwise.
    touched.push_back(handle(track));
    return track;
}

std::uint32_t AnimationStore::new_track(NodeId node, PropKey prop, std::uint8_t lane_kind,
                                        std::span<const float> initial, std::size_t n) {
    KESTRIN_ASSERT(n > 0 && n <= MAX_LANES, "assertion failed: n > 0 && n <= MAX_LANES");
    KESTRIN_ASSERT(initial.size() >= n, "range end index out of range for slice");

    std::uint32_t first;
    // Free runs are kept by width, so a released run of 2 lanes is reused just for another 2-lane
    // track and runs are never split or merged.
    if (!free_lanes[n].empty()) {
        first = free_lanes[n].back();
        free_lanes[n].pop_back();
    } else {
        first = static_cast<std::uint32_t>(target.size());
        // The lane arrays grow together, so one lane index is valid in each of them. Growth can
        // move the storage and leave earlier spans into it dangling.
        const std::size_t size = target.size() + n;
        target.resize(size);
        value.resize(size);
        velocity.resize(size);
        main.resize(size);
        overlay_head.resize(size);
        pending_head.resize(size);
        lane_layer.resize(size);
    }
    // A reused run still holds its former track's state, so each lane field is set again here.
    for (std::size_t i = 0; i < n; ++i) {
        const std::uint32_t lane = first + static_cast<std::uint32_t>(i);
        target[lane] = value[lane] = initial[i];
        velocity[lane] = 0.0f;
        main[lane] = layer::Curve::empty();
        overlay_head[lane] = NONE;
        pending_head[lane] = NONE;
        lane_layer[lane] = layer::Layer::none();
    }

    std::uint32_t* head = node_first.find(node);
    // The new track goes in front of the node's list, with the former head as its successor.
    const std::uint32_t next = head ? *head : NONE;
    const std::uint32_t* clock = node_clock.find(node);

    std::uint32_t track;
    std::uint32_t generation = 0;
    if (!free_tracks.empty()) {
        track = free_tracks.back();
        free_tracks.pop_back();
        // Taken from the old record before it is wiped below, so that the new occupant of the slot
        // differs from the previous one.
        generation = tracks[track].generation + 1; // wraps
    } else {
        track = static_cast<std::uint32_t>(tracks.size());
        tracks.emplace_back();
        first_lane.push_back(0);
        lane_count.push_back(0);
        track_busy_until.push_back(0);
        track_waiting_until.push_back(0);
        active_index.push_back(NONE);
        clock_of.push_back(0);
        idle_reported.push_back(0);
    }
    TrackRecord& r = tracks[track];
    r = TrackRecord{};
    r.node = node;
    r.generation = generation;
    r.next = next;
    r.prop = prop;
    r.lane_kind = lane_kind;
    r.live = true;
    first_lane[track] = first;
    lane_count[track] = static_cast<std::uint8_t>(n);
    // These two values mean "at rest": nothing is running and nothing is queued. Being infinite,
    // they also stay unchanged when a clock switch adds a finite delta to them.
    track_busy_until[track] = -INF;
    track_waiting_until[track] = INF;
    active_index[track] = NONE;
    clock_of[track] = clock ? *clock : 0;
    idle_reported[track] = 0;

    track_map.set({node, prop}, track);
    if (head) // still valid: nothing above touched the node map
        *head = track;
    else
        node_first.set(node, track);
    return track;
}

void AnimationStore::release_overlays(std::uint32_t lane) {
    release_chain(overlay_head[lane], overlays, free_overlay);
}

void AnimationStore::release_pending(std::uint32_t lane) {
    release_chain(pending_head[lane], pending, free_pending);
}

void AnimationStore::deactivate(std::uint32_t track) {
    const std::uint32_t i = active_index[track];
    if (i == NONE)
        return;
    // Fills the gap with the last entry, so removal takes constant time but changes the order:
    // removing 7 from 7, 3, 9 leaves 9, 3.
    const std::uint32_t last = active.back();
    active[i] = last;
    active_index[last] = i;
    active.pop_back();
    // Must come last: when the track is itself the last entry, the line above has just written its
    // old position back.
    active_index[track] = NONE;
}

// `finished` is 1 when tick settles the track and 0 when a jump or release cuts the motion short.
// Clearing the token keeps the same request from being reported twice.
void AnimationStore::report_completed(std::uint32_t track, std::uint8_t finished) {
    TrackRecord& r = tracks[track];
    if (r.token == 0)
        return;
    StoreEvent e;
    e.kind = EventKind::Completed;
    e.finished = finished;
    e.prop = r.prop;
    e.token = r.token;
    e.node = r.node;
    events.push_back(e);
    r.token = 0;
}

// Cancels whatever runs or waits on the track and places it on `values` at zero velocity. Values
// beyond the lane count are ignored.
void AnimationStore::set_raw(std::uint32_t track, std::span<const float> values) {
    const std::uint32_t first = first_lane[track];
    const std::size_t n = lane_count[track];
    KESTRIN_ASSERT(values.size() >= n, "range end index out of range for slice");
    for (std::size_t i = 0; i < n; ++i) {
        const std::uint32_t lane = first + static_cast<std::uint32_t>(i);
        release_pending(lane);
        release_overlays(lane);
        main[lane] = layer::Curve::empty();
        target[lane] = value[lane] = values[i];
        velocity[lane] = 0.0f;
        lane_layer[lane] = layer::Layer::none();
    }
    track_waiting_until[track] = INF;
    track_busy_until[track] = -INF;
    if (tracks[track].token != 0) // most tracks carry none: spare the call
        report_completed(track, 0);
    tracks[track].epoch += 1;
    deactivate(track);
    touched.push_back(handle(track));
}

// Leaves the track in its node's list, so the caller must unlink it or drop the whole list before
// the slot is reused. Freeing a track that is no longer live does nothing.
void AnimationStore::free_track(std::uint32_t track) {
    if (track >= tracks.size() || !tracks[track].live)
        return;
    const std::uint32_t first = first_lane[track];
    const std::size_t n = lane_count[track];
    if (is_active(track)) // a track at rest holds no overlays or queued requests
        for (std::size_t i = 0; i < n; ++i) {
            release_pending(first + static_cast<std::uint32_t>(i));
            release_overlays(first + static_cast<std::uint32_t>(i));
        }
    deactivate(track);
    track_map.erase({tracks[track].node, tracks[track].prop});
    free_lanes[n].push_back(first);
    if (tracks[track].token != 0)
        report_completed(track, 0);
    tracks[track].live = false;
    free_tracks.push_back(track);
}

void AnimationStore::unlink_node(NodeId node, std::uint32_t track) {
    std::uint32_t* head = node_first.find(node);
    if (!head)
        return;
    const std::uint32_t next = tracks[track].next;
    // The head is stored in the node map, so removing it means changing the map entry, or erasing
    // it when no track remains.
    if (*head == track) {
        if (next == NONE)
            node_first.erase(node);
        else
            *head = next;
        return;
    }
    for (std::uint32_t t = *head; t != NONE; t = tracks[t].next) {
        if (tracks[t].next == track) {
            tracks[t].next = next;
            return;
        }
    }
}

void AnimationStore::release_clock(std::uint32_t c) {
    // The zero-user test also keeps a clock from entering the free list twice.
    if (c == 0 || c >= clocks.size() || clocks[c].users == 0)
        return; // the scene clock is never given back
    if (--clocks[c].users == 0)
        free_clocks.push_back(c);
}

void AnimationStore::remove_node(NodeId node) {
    if (const std::uint32_t* c = node_clock.find(node)) {
        release_clock(*c);
        node_clock.erase(node);
    }
    const std::uint32_t* head = node_first.find(node);
    if (!head)
        return;
    // Copied out first, since `head` points into the map entry erased next.
    std::uint32_t t = *head;
    node_first.erase(node);
    while (t != NONE) {
        const std::uint32_t next = tracks[t].next;
        free_track(t);
        t = next;
    }
}

// Curve offsets are relative to the target, so moving target and value together keeps a running
// motion's shape and velocity. With target 100, value 40 and a delta of 10 they become 110 and 50,
// and the offset stays -60. Queued targets move too, or a later start would undo the shift.
void AnimationStore::shift_lanes(std::uint32_t track, std::span<const float> deltas) {
    const std::uint32_t first = first_lane[track];
    const std::size_t n = std::min<std::size_t>(lane_count[track], deltas.size());
    for (std::size_t i = 0; i < n; ++i) {
        const float d = deltas[i];
        if (d == 0.0f)
            continue;
        const std::uint32_t lane = first + static_cast<std::uint32_t>(i);
        target[lane] += d;
        value[lane] += d;
        for (std::uint32_t p = pending_head[lane]; p != NONE; p = pending[p].next)
            pending[p].target += d;
    }
    touched.push_back(handle(track));
}

// The span points into the store's own array, so it must not be kept across the creation of a
// track.
std::optional<std::span<const float>> AnimationStore::values_of(TrackHandle h) const {
    if (!is_valid(h))
        return std::nullopt;
    return std::span<const float>(value).subspan(first_lane[h.index], lane_count[h.index]);
}

// Evaluates at the track's present clock time and leaves the stored values alone. The shortest of
// the lane count and the two spans sets how many lanes are written.
bool AnimationStore::sample_track(TrackHandle h, std::span<float> values, std::span<float> velocities) const {
    if (!is_valid(h))
        return false;
    const double t = clock_time(h.index);
    const std::uint32_t first = first_lane[h.index];
    const std::size_t n = std::min({std::size_t(lane_count[h.index]), values.size(), velocities.size()});
    for (std::size_t i = 0; i < n; ++i) {
        const LaneState s = sample_lane(first + static_cast<std::uint32_t>(i), t);
        values[i] = s.value;
        velocities[i] = s.velocity;
    }
    return true;
}

float AnimationStore::final_target(std::uint32_t lane) const {
    float result = target[lane];
    // The last queued request decides: target 10 with 20 and then 35 queued gives 35.
    for (std::uint32_t p = pending_head[lane]; p != NONE; p = pending[p].next)
        result = pending[p].target;
    return result;
}

bool AnimationStore::final_targets(TrackHandle h, std::span<float> out) const {
    if (!is_valid(h))
        return false;
    const std::uint32_t first = first_lane[h.index];
    const std::size_t n = std::min<std::size_t>(lane_count[h.index], out.size());
    for (std::size_t i = 0; i < n; ++i)
        out[i] = final_target(first + static_cast<std::uint32_t>(i));
    return true;
}

// Places beyond the track's lanes stay 0, and lanes after the fourth are left out.
std::array<float, 4> AnimationStore::final_target4(std::uint32_t track) const {
    std::array<float, 4> out{};
    const std::uint32_t first = first_lane[track];
    const std::size_t n = std::min<std::size_t>(lane_count[track], 4);
    for (std::size_t i = 0; i < n; ++i)
        out[i] = final_target(first + static_cast<std::uint32_t>(i));
    return out;
}

// Compares exactly, without a tolerance. A pending token also counts as not at rest, because its
// completion has yet to be reported.
bool AnimationStore::at_rest_on(std::uint32_t track, std::span<const float> values, std::size_t n) const {
    if (is_active(track) || tracks[track].token != 0)
        return false;
    const std::uint32_t first = first_lane[track];
    n = std::min<std::size_t>(n, lane_count[track]);
    KESTRIN_ASSERT(values.size() >= n, "range end index out of range for slice");
    for (std::size_t i = 0; i < n; ++i) {
        const std::uint32_t lane = first + static_cast<std::uint32_t>(i);
        if (!(target[lane] == values[i] && value[lane] == values[i] && velocity[lane] == 0.0f &&
              pending_head[lane] == NONE && overlay_head[lane] == NONE && main[lane].is_empty()))
            return false;
    }
    return true;
}

bool AnimationStore::is_node_animating(NodeId node) const {
    const std::uint32_t* head = node_first.find(node);
    for (std::uint32_t t = head ? *head : NONE; t != NONE; t = tracks[t].next)
        if (is_active(t))
            return true;
    return false;
}

// Gives the scene time at which the next delayed request starts, provided every active track on a
// running clock is just waiting. The result is also empty when nothing is active or everything is
// frozen, so empty alone does not mean that something moves.
std::optional<double> AnimationStore::waiting_until() const {
    std::optional<double> earliest;
    for (const std::uint32_t t : active) {
        const std::uint32_t c = clock_of[t];
        const float scale = c == 0 ? 1.0f : clocks[c].scale;
        if (scale == 0.0f)
            continue; // a frozen clock never starts anything
        const double now = clock_index_time(c);
        if (track_waiting_until[t] == INF || now < track_busy_until[t])
            return std::nullopt;
        // Converts the wait from the track's clock to scene time: 2 seconds left at scale 0.5 take
        // 4 scene seconds. An overdue start counts as now.
        const double at = time + std::max(track_waiting_until[t] - now, 0.0) / double(scale);
        if (!earliest || at < *earliest)
            earliest = at;
    }
    return earliest;
}

double AnimationStore::node_time(NodeId node) const {
    const std::uint32_t* c = node_clock.find(node);
    return clock_index_time(c ? *c : 0);
}

float AnimationStore::node_time_scale(NodeId node) const {
    const std::uint32_t* c = node_clock.find(node);
    return (c && *c != 0) ? clocks[*c].scale : 1.0f;
}

void AnimationStore::set_node_time_scale(NodeId node, float scale) {
    // NaN and infinities fall back to normal speed, while negative scales freeze the node.
    if (!std::isfinite(scale))
        scale = 1.0f;
    else if (scale < 0.0f)
        scale = 0.0f;
    const std::uint32_t* current = node_clock.find(node);
    const std::uint32_t old_clock = current ? *current : 0;
    if (node_time_scale(node) == scale)
        return;

    // Slot 0 is reserved for the scene clock, so nodes' own clocks start at index 1.
    if (clocks.empty())
        clocks.push_back({0.0, 1.0f, 0});
    std::uint32_t new_clock = 0;
    if (scale != 1.0f) {
        new_clock = NONE;
        // Nodes with equal scales share a clock. Clocks without users are passed over because
        // advance_time does not move them, so their time may be stale.
        for (std::uint32_t c = 1; c < clocks.size(); ++c)
            if (clocks[c].users > 0 && clocks[c].scale == scale) {
                new_clock = c;
                break;
            }
        if (new_clock == NONE) {
            if (!free_clocks.empty()) {
                new_clock = free_clocks.back();
                free_clocks.pop_back();
                clocks[new_clock] = {time, scale, 0};
            } else {
                new_clock = static_cast<std::uint32_t>(clocks.size());
                clocks.push_back({time, scale, 0});
            }
        }
    }

    // Shifting every stored time by this difference keeps the remaining durations: going from a
    // clock at 10 to one at 4 gives -6, so a curve ending at 12 ends at 6, still 2 seconds away.
    const double delta = clock_index_time(new_clock) - clock_index_time(old_clock);
    if (new_clock == 0) {
        node_clock.erase(node);
    } else {
        clocks[new_clock].users += 1;
        node_clock.set(node, new_clock);
    }

    const std::uint32_t* head = node_first.find(node);
    for (std::uint32_t t = head ? *head : NONE; t != NONE; t = tracks[t].next) {
        if (delta != 0.0) {
            const std::uint32_t first = first_lane[t];
            for (std::uint32_t lane = first; lane < first + lane_count[t]; ++lane) {
                main[lane].start += delta;
                main[lane].end += delta;
                for (std::uint32_t o = overlay_head[lane]; o != NONE; o = overlays[o].next) {
                    overlays[o].curve.start += delta;
                    overlays[o].curve.end += delta;
                }
                for (std::uint32_t p = pending_head[lane]; p != NONE; p = pending[p].next)
                    pending[p].start += delta;
            }
            track_busy_until[t] += delta;
            track_waiting_until[t] += delta;
            tracks[t].due += delta;
        }
        clock_of[t] = new_clock;
        // Makes tick handle an active track once more even if it is idle, so that the switch shows
        // up in `changed`.
        idle_reported[t] = 0;
    }
    // Released last: given back earlier, the slot could be picked as the new clock and its time
    // overwritten before the difference was taken.
    release_clock(old_clock);
}

// Moves the clocks without sampling any curve; stored values follow at the next tick. A step of
// 0.2 moves a clock at scale 0.5 by 0.1, and frozen clocks stand still.
void AnimationStore::advance_time(double t) {
    const double dt = t - time;
    for (std::size_t c = 1; c < clocks.size(); ++c)
        if (clocks[c].users > 0 && clocks[c].scale != 0.0f)
            clocks[c].time += dt * double(clocks[c].scale);
    time = t;
}

} // namespace quarn_motion::store
