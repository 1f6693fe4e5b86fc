#pragma once
// The animation store: every animated property of every node of a scene.
//
// A property of a node is a track of 1 to 16 f32 lanes. Each lane has a target, a value
// and velocity (as of the last tick or jump), a running main curve, a stack of additive
// overlay curves and a queue of delayed requests. Everything lives in parallel lists
// indexed by track and by lane, with free lists, so that tracks are created, retargeted and
// freed every frame without allocating once the lists have grown, and the tick walks only
// the active tracks. Nodes may run on their own clocks with a time scale.
//
// Single-threaded: the scene owns the store and uses it on the UI thread only.
//
// The fields are public so the scene can read tracks and lanes directly; change them only
// through the operations below, which keep the lists, maps and free lists consistent.

#include <array>
#include <cstddef>
#include <cstdint>
#include <limits>
#include <optional>
#include <span>
#include <utility>
#include <vector>

#include "base/mix.hpp"
#include "quarn/motion/layer.hpp"
#include "quarn/motion/store/flat_map.hpp"
#include "quarn/motion/value.hpp"

namespace quarn_motion::store {

using NodeId = std::uint64_t;  // the element id as the scene knows it
using PropKey = std::uint16_t; // the animated property key

inline constexpr std::size_t MAX_LANES = 16;
inline constexpr std::uint32_t NONE = 0xFFFFFFFFu; // "no index" in every u32 link

// A track index and the generation it had when the handle was taken. A handle is valid
// while that track is live with that generation; operations given a stale one report none.
struct TrackHandle {
    std::uint32_t index = NONE;
    std::uint32_t generation = 0;
    bool operator==(const TrackHandle&) const = default;
};

enum class EventKind : std::uint8_t { Settled = 0, Completed = 1 };

// Reported by the tick (and by requests, jumps and releases between ticks); visible in the
// frame after it was emitted, and in that frame only.
struct StoreEvent {
    EventKind kind = EventKind::Settled;
    std::uint8_t finished = 0; // completed: 1 ran to its end, 0 replaced
    PropKey prop = 0;
    std::uint32_t track = 0;      // settled
    std::uint32_t generation = 0; // settled
    std::uint64_t token = 0;      // completed
    NodeId node = 0;
    bool operator==(const StoreEvent&) const = default;
};

struct Clock {
    double time = 0.0;
    float scale = 1.0f;
    std::uint32_t users = 0;
};

// How well retargeting keeps velocity continuous; measured only while present.
struct RetargetContinuity {
    std::uint64_t count = 0;
    float largest_jump = 0.0f;
};

struct TrackRecord {
    NodeId node = 0;
    std::uint64_t token = 0; // completion token, 0 for none
    double due = -std::numeric_limits<double>::infinity();
    std::uint32_t generation = 0;
    std::uint32_t epoch = 0;   // counts jumps and commits
    std::uint32_t next = NONE; // next track of the same node
    PropKey prop = 0;
    std::uint8_t lane_kind = 0;
    bool live = false;
};

struct Overlay {
    layer::Curve curve;
    std::uint32_t next = NONE;
};

struct Pending {
    layer::Layer layer;
    double start = 0.0;
    float target = 0.0f;
    float velocity = 0.0f; // NaN: keep the lane's own velocity
    std::uint32_t next = NONE;
    layer::Blend blend = layer::Blend::Automatic;
};

// A lane's value and velocity.
struct LaneState {
    float value;
    float velocity;
    bool operator==(const LaneState&) const = default;
};

struct TrackKey {
    NodeId node;
    PropKey prop;
    bool operator==(const TrackKey&) const = default;
};
// Nothing keeps the keys' hashes, so every lookup hashes again: one multiply (`base::mix`), with
// the property in the high bits, above any node id.
struct TrackKeyHash {
    std::uint64_t operator()(const TrackKey& k) const {
        return base::mix(k.node ^ std::uint64_t{k.prop} << 48);
    }
};
struct NodeHash {
    std::uint64_t operator()(NodeId n) const { return base::mix(n); }
};

// Position rest epsilon of a lane kind; the velocity epsilon is always ten times it.
float rest_epsilon(std::uint8_t lane_kind, float pixel_scale);

class AnimationStore {
  public:
    AnimationStore() = default;

    // ---- Store-wide state ----
    double time = 0.0; // the scene clock, seconds
    float pixel_scale = 2.0f;
    bool reduced_motion = false;
    std::optional<RetargetContinuity> continuity;

    // Clock 0 stands for the scene clock (its time field is unused); others are shared by
    // the nodes that run at the same scale.
    std::vector<Clock> clocks;
    std::vector<std::uint32_t> free_clocks;
    FlatMap<NodeId, std::uint32_t, NodeHash> node_clock; // no entry: clock 0

    // ---- Per track ----
    std::vector<TrackRecord> tracks;
    std::vector<std::uint32_t> first_lane;
    std::vector<std::uint8_t> lane_count;
    std::vector<double> track_busy_until;    // latest end of any curve, −∞ when none
    std::vector<double> track_waiting_until; // earliest pending start, +∞ when none
    std::vector<std::uint32_t> active_index; // position in `active`, NONE when not active
    std::vector<std::uint32_t> clock_of;
    std::vector<std::uint8_t> idle_reported;
    std::vector<std::uint32_t> free_tracks;

    // ---- Per lane (a track's lanes are consecutive) ----
    std::vector<float> target;
    std::vector<float> value;
    std::vector<float> velocity;
    std::vector<layer::Curve> main;
    std::vector<std::uint32_t> overlay_head;
    std::vector<std::uint32_t> pending_head;
    std::vector<layer::Layer> lane_layer;                             // the layer last started on the lane
    std::array<std::vector<std::uint32_t>, MAX_LANES + 1> free_lanes; // first lanes of freed runs, by length

    // ---- Pools with intrusive free lists ----
    std::vector<Overlay> overlays;
    std::uint32_t free_overlay = NONE;
    std::vector<Pending> pending;
    std::uint32_t free_pending = NONE;

    // ---- Maps ----
    FlatMap<TrackKey, std::uint32_t, TrackKeyHash> track_map;
    FlatMap<NodeId, std::uint32_t, NodeHash> node_first; // first track of the node's list

    // ---- Lists ----
    std::vector<std::uint32_t> active;
    std::vector<StoreEvent> events;
    std::size_t reported = 0;         // events already visible at the last tick
    std::vector<TrackHandle> touched; // jumped or shifted since the last tick
    std::vector<TrackHandle> changed; // filled by the tick

    // ---- Creation and release ----

    // The track of (node, prop), created at `initial` (n values) when there is none. A lane
    // count other than the existing track's stops the program.
    std::uint32_t ensure(NodeId node, PropKey prop, std::uint8_t lane_kind, std::span<const float> initial,
                         std::size_t n);
    void check_lanes(std::uint32_t track, std::size_t n) const;
    // A new track of (node, prop), which must have none, standing at `values` as `ensure` and
    // then `set_raw` would leave it, without initialising its lanes twice.
    std::uint32_t create(NodeId node, PropKey prop, std::uint8_t lane_kind, std::span<const float> values);
    // Jumps every lane to its value and stops all motion of the track.
    void set_raw(std::uint32_t track, std::span<const float> values);
    // `set_value` on raw lanes, given the track of (node, prop) as already looked up: a jump,
    // making the track when there is none, unless it already rests on `values`. Inline: the
    // pair returned from a call would stall on its way back.
    std::pair<TrackHandle, bool> set_found(NodeId node, PropKey prop, std::uint8_t lane_kind,
                                           std::span<const float> values,
                                           std::optional<std::uint32_t> existing) {
        if (!existing)
            return {handle(create(node, prop, lane_kind, values)), true};
        check_lanes(*existing, values.size());
        if (at_rest_on(*existing, values, values.size()))
            return {handle(*existing), false};
        set_raw(*existing, values);
        return {handle(*existing), true};
    }
    void free_track(std::uint32_t track);
    void unlink_node(NodeId node, std::uint32_t track);
    void remove_node(NodeId node);
    // Moves a track by a delta per lane without disturbing its motion.
    void shift_lanes(std::uint32_t track, std::span<const float> deltas);

    // ---- Lookup ----
    // Inline: an optional returned from a call is written to the stack in parts and read back
    // whole, a stall on every lookup.
    std::optional<std::uint32_t> find(NodeId node, PropKey prop) const {
        if (const std::uint32_t* t = track_map.find({node, prop}))
            return *t;
        return std::nullopt;
    }
    TrackHandle handle(std::uint32_t track) const { return {track, tracks[track].generation}; }
    bool is_valid(TrackHandle h) const {
        return h.index < tracks.size() && tracks[h.index].live && tracks[h.index].generation == h.generation;
    }
    bool is_active(std::uint32_t track) const { return active_index[track] != NONE; }

    // ---- Reading ----
    std::optional<std::span<const float>> values_of(TrackHandle h) const;
    // Fresh evaluation of every lane at the track's clock time; false for a stale handle.
    bool sample_track(TrackHandle h, std::span<float> values, std::span<float> velocities) const;
    // Where the lanes come to rest after every pending request.
    bool final_targets(TrackHandle h, std::span<float> out) const;
    std::array<float, 4> final_target4(std::uint32_t track) const;
    bool at_rest_on(std::uint32_t track, std::span<const float> values, std::size_t n) const;
    bool is_node_animating(NodeId node) const;
    // The scene time at which the earliest delayed request starts, when every active track
    // on a running clock is merely waiting; none otherwise.
    std::optional<double> waiting_until() const;

    // ---- Clocks ----
    double node_time(NodeId node) const;
    float node_time_scale(NodeId node) const;
    void set_node_time_scale(NodeId node, float scale);
    double clock_time(std::uint32_t track) const { return clock_index_time(clock_of[track]); }
    // Sets the scene clock and advances every node clock by the difference times its scale.
    void advance_time(double t);

    // ---- Starting and retargeting ----

    // Starts or queues `targets` (one per lane) with `spec`; `velocities`, when given (not
    // empty), override the velocity mode per lane. True when any lane was started or queued.
    // A plain span, not an optional one: an optional span is passed through the stack in parts
    // and read back whole, a stall on every call.
    bool animate_raw(std::uint32_t track, std::span<const float> targets, layer::MotionSpec& spec,
                     std::span<const float> velocities = {});
    void start_lane(std::uint32_t lane, const layer::Layer& layer, layer::Blend blend, bool has_velocity,
                    double start, float lane_target, float lane_velocity, float eps_pos, float eps_vel);
    LaneState sample_lane(std::uint32_t lane, double t) const;
    void push_pending(std::uint32_t lane, const Pending& request);
    void start_due(std::uint32_t track, double t);
    void refresh_times(std::uint32_t track);
    void commit_scheduled(std::uint32_t track, std::uint64_t token, double due);

    // ---- The frame ----
    void tick();
    // Events of the last tick and those emitted since.
    std::span<const StoreEvent> current_events() const { return events; }

    // ---- Typed access ----
    template <value::animatable T>
    std::pair<TrackHandle, bool> set_value(NodeId node, PropKey prop, std::uint8_t lane_kind, const T& v);
    template <value::animatable T>
    std::pair<TrackHandle, bool> animate_value(NodeId node, PropKey prop, std::uint8_t lane_kind, const T& v,
                                               layer::MotionSpec spec);

    // The rest epsilon of a track's lanes.
    float eps_pos(std::uint32_t track) const { return rest_epsilon(tracks[track].lane_kind, pixel_scale); }

  private:
    double clock_index_time(std::uint32_t c) const { return c == 0 ? time : clocks[c].time; }
    std::uint32_t new_track(NodeId node, PropKey prop, std::uint8_t lane_kind, std::span<const float> initial,
                            std::size_t n);
    void release_overlays(std::uint32_t lane);
    void release_pending(std::uint32_t lane);
    void deactivate(std::uint32_t track);
    // Reports the end of the track's tokened request (finished: 1 ran to its end, 0 replaced)
    // and clears its token; nothing when it has none.
    void report_completed(std::uint32_t track, std::uint8_t finished);
    void release_clock(std::uint32_t c);
    float final_target(std::uint32_t lane) const;
    std::size_t overlay_count(std::uint32_t lane) const;
};

template <value::animatable T>
std::pair<TrackHandle, bool> AnimationStore::set_value(NodeId node, PropKey prop, std::uint8_t lane_kind,
                                                       const T& v) {
    constexpr std::size_t n = value::Animatable<T>::LANES;
    std::array<float, n> lanes{};
    value::Animatable<T>::write_lanes(v, lanes);
    return set_found(node, prop, lane_kind, lanes, find(node, prop));
}

template <value::animatable T>
std::pair<TrackHandle, bool> AnimationStore::animate_value(NodeId node, PropKey prop, std::uint8_t lane_kind,
                                                           const T& v, layer::MotionSpec spec) {
    const auto existing = find(node, prop);
    if (!existing)
        return set_value(node, prop, lane_kind, v); // the first value of a property never animates
    constexpr std::size_t n = value::Animatable<T>::LANES;
    check_lanes(*existing, n);
    std::array<float, n> lanes{};
    value::Animatable<T>::write_lanes(v, lanes);
    const bool started = animate_raw(*existing, lanes, spec);
    return {handle(*existing), started};
}

} // namespace quarn_motion::store
