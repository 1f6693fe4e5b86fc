#pragma once
// The motion scene: the motion engine's picture of one window's element tree.
//
// One node per animated element, named by the element's 64-bit id and linked into a tree
// that mirrors the element hierarchy. The scene owns the animation store that holds every
// node's property tracks, the scene clock, the device pixel scale, the reduced-motion
// switch and an optional motion trace. The runtime drives it once per frame:
//   set_time → frame (advance tracks, finish exits and paths, sample changed nodes)
//   → insert / remove / set_frame_drawn / property calls for the new element tree
//   → present (sample what those calls changed).
// Painting reads the poses. Single-threaded: the scene lives on the UI thread.
//
// The operations are spread over files by concern: scene.cpp (table, frame, reads),
// scene/presence.cpp, scene/travel.cpp, scene/layout.cpp, scene/pose.cpp (sampling and
// exact poses) and scene/props.{hpp,cpp} (typed property operations).

#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "base/check.hpp"
#include "quarn/motion/layer.hpp"
#include "quarn/motion/scene/layout.hpp"
#include "quarn/motion/scene/pose.hpp"
#include "quarn/motion/scene/trace.hpp"
#include "quarn/motion/store/store.hpp"
#include "quarn/motion/transition.hpp"
#include "quarn/motion/value.hpp"

namespace quarn_motion::scene {

using store::PropKey;
using store::TrackHandle;
inline constexpr std::uint32_t NONE = store::NONE;

// Built-in property keys; the node keeps a track handle for each.
namespace key {
inline constexpr PropKey OPACITY = 0, FRAME = 1, OFFSET = 2, SCALE = 3, ROTATION = 4, BLUR = 5, RADIUS = 6,
                         FILL = 7, MASK = 8, SCROLL = 9, PRESENCE = 10, TRAVEL = 11;
inline constexpr PropKey BUILT_IN = 12;

// The runtime's animated properties, beyond the built-in ones: what an element's style and its
// pointer state animate. A family holds consecutive keys (the shadows' colours, one per shadow).
inline constexpr PropKey FILL_COLOR = 64, BORDER_COLOR = 65, TEXT_COLOR = 66, HOVER_COLOR = 67,
                         PRESS_COLOR = 68;
inline constexpr PropKey SHADOW_COLOR = 69, SHADOW_COLORS = 4;
// How far the pointer is over, and pressing, the element: 0 to 1.
inline constexpr PropKey HOVER = 73, PRESS = 74;
inline constexpr PropKey GRADIENT_COLOR = 75, GRADIENT_COLORS = 2;
inline constexpr PropKey OUTLINE_COLOR = 77, BORDER_BOTTOM_COLOR = 78;
// The scale a press gives, apart from the element's own.
inline constexpr PropKey PRESS_SCALE = 79;
inline constexpr PropKey RADIAL_COLOR = 80, RADIAL_COLORS = 8;
inline constexpr PropKey ICON_TURN = 88;
// The element's own scale, apart from the presence scale.
inline constexpr PropKey OWN_SCALE = 89;
inline constexpr PropKey SHADOW = 90, SHADOWS = 4;
// The opacity an element with a group opacity shows while its group is not hovered.
inline constexpr PropKey GROUP_REST = 94;
} // namespace key

// Lane kinds the scene uses for its own properties.
namespace lane {
inline constexpr std::uint8_t LENGTH = 0;   // frame
inline constexpr std::uint8_t PROGRESS = 1; // travel
inline constexpr std::uint8_t RADIUS = 4;   // corner radii handed over by start_travel
inline constexpr std::uint8_t COLOR = 3;    // fill handed over by start_travel
inline constexpr std::uint8_t PRESENCE = 7;
} // namespace lane

enum class Phase : std::uint32_t { Entering = 0, Present = 1, Leaving = 2, Absent = 3 };

struct PhaseInfo {
    std::uint32_t tag = 3;
    std::uint32_t generation = 0;
    bool operator==(const PhaseInfo&) const = default;
};

// The eight values that presence blends: opacity, scale, point offset x and y, fraction
// offset x and y, blur, clip fraction.
struct Look {
    float opacity = 1, scale = 1, offset_x = 0, offset_y = 0, offset_fx = 0, offset_fy = 0, blur = 0,
          clip = 0;

    static Look identity() { return {}; }
    // The pose a node enters from (leaving = false) or leaves toward (leaving = true: opacity 0).
    static Look hidden_from(const transition::Half& half, bool leaving);
    std::array<float, 8> values() const {
        return {opacity, scale, offset_x, offset_y, offset_fx, offset_fy, blur, clip};
    }
    static Look from_values(const std::array<float, 8>& v) {
        return {v[0], v[1], v[2], v[3], v[4], v[5], v[6], v[7]};
    }
    bool operator==(const Look&) const = default;
};

// A rect as corners with the velocity of each, in points and points per second.
struct ExactRect {
    float x0 = 0, y0 = 0, x1 = 0, y1 = 0;
    float vx0 = 0, vy0 = 0, vx1 = 0, vy1 = 0;
};

// An origin with its velocity.
struct ExactPoint {
    float x = 0, y = 0, vx = 0, vy = 0;
};

struct Travel {
    std::uint32_t state = 0;                // 0 none, 1 on a path
    value::Rect from;                       // world rect at the start of the path
    value::Rect to;                         // rest rect (relative to the parent) at the start
    float ancestors_x = 0, ancestors_y = 0; // sum of the ancestors' rest origins
};

struct Node {
    std::optional<Pose> presented;
    std::array<std::optional<TrackHandle>, key::BUILT_IN> handles;
    Phase phase = Phase::Present;
    std::uint32_t leaving_generation = 0;
    float clip_radius = 0;
    std::uint8_t clip_edge = transition::NO_CLIP;
    NodeId id = 0;
    value::Rect rest;
    value::Corners rest_corners;
    value::SrgbColor rest_fill;
    Look hidden;
    Look shown;
    float anchor_x = 0.5f, anchor_y = 0.5f;
    value::Rect world;              // last sampling, unsnapped, without offsets
    float child_x = 0, child_y = 0; // world origin handed to the children
    Travel travel;
    transition::Transition transition;
    std::uint32_t parent = NONE, first_child = NONE, last_child = NONE, next = NONE, prev = NONE;
    float rest_opacity = 1;
    std::uint32_t generation = 0;
    bool live = false;
    bool rides_trailing = false;
    bool dirty = false;
};

// Where a node stands once every track of it and of its ancestors has arrived.
struct RestTarget {
    value::Rect rect;
    float child_x = 0, child_y = 0;
    bool away = false;
};

// What the runtime hands over to insert a node.
struct NodeSpec {
    std::optional<NodeId> parent;
    value::Rect rect; // relative to the parent
    value::Corners corners;
    value::SrgbColor fill;
    transition::Transition transition;
    float opacity = 1;
};

// A displacement and velocity added to a node's pose when a layout path starts.
struct Shift {
    float dx = 0, dy = 0, vx = 0, vy = 0;
};

// Views into the scene's lists, valid until the next mutating call.
struct FrameOutput {
    std::span<const Pose> poses;
    std::span<const NodeId> removed;
    std::span<const store::StoreEvent> events;
    bool animating = false;
};

struct LaneSample {
    std::array<float, store::MAX_LANES> values{};
    std::array<float, store::MAX_LANES> velocities{};
};

// The lead of a travelling node's path pose over its layout pose.
struct PathLead {
    float dx = 0, dy = 0, dvx = 0, dvy = 0;
};

struct SamplingError {
    std::uint64_t edges = 0;
    float error = 0; // device pixels
};

class Scene {
  public:
    Scene() = default;

    // ---- Clock and settings ----
    void set_time(double t);
    double time() const { return store.time; }
    FrameOutput frame();
    void present();
    void set_pixel_scale(float s);
    float pixel_scale() const { return store.pixel_scale; }
    void set_reduced_motion(bool on);
    bool reduced_motion() const { return store.reduced_motion; }

    // ---- Reads ----
    // Inline, as the store's `find` is: an optional returned from a call stalls on its way back.
    std::optional<std::uint32_t> slot(NodeId id) const {
        for (const Recent& r : recent_)
            if (r.id == id && r.slot != NONE)
                return r.slot;
        const std::uint32_t* s = node_map_.find(id);
        if (!s)
            return std::nullopt;
        recent_[recent_next_] = {id, *s};
        recent_next_ ^= 1;
        return *s;
    }
    bool contains(NodeId id) const { return slot(id).has_value(); }
    PhaseInfo phase(NodeId id) const;
    std::optional<value::Rect> world(NodeId id) const;
    std::optional<value::Rect> rest(NodeId id) const;
    std::optional<Pose> presented(NodeId id) const;
    ExactRect exact_world(std::uint32_t slot) const;
    std::optional<LaneSample> sample(TrackHandle h) const;
    SamplingError sampling_error() const;
    const Node& node(std::uint32_t slot) const {
        KESTRIN_ASSERT(slot < nodes_.size(), "scene slot outside the node table");
        return nodes_[slot];
    }
    // Moves whenever a node joins or leaves the scene, starts leaving or stops: what a reader
    // worked out from who is present and who is leaving holds while it stays.
    std::uint64_t presence_revision() const { return presence_revision_; }
    // The poses sampled since the last `frame` began (its newest entries last), and how many
    // poses were ever sampled: a reader keeping geometry derived from presented poses finds
    // the nodes that moved since it looked among the newest `sample_count() - seen`, or learns
    // that it missed some.
    std::span<const Pose> sampled() const { return poses_; }
    std::uint64_t sample_count() const { return sample_count_; }

    // ---- Removal ----
    void remove_now(std::uint32_t slot);

    // ---- Presence ----
    void insert_delayed(NodeId id, const NodeSpec& spec, bool animate, float delay);
    void remove(NodeId id);
    void unmount(NodeId id);
    void reenter(NodeId id);
    void enter_now(NodeId id);
    void land_waiting(NodeId id);
    void set_transition(NodeId id, const transition::Transition& t);

    // ---- Travel and trailing ----
    void start_path(std::uint32_t slot, const ExactRect& start, const LayoutAnim& anim);
    void land_path(NodeId id);
    std::optional<PathLead> path_lead(NodeId id) const;
    void set_ride_trailing(NodeId id, bool rides);
    void travel_to(NodeId id, const value::Rect& rect, const LayoutAnim& anim);
    void start_travel(NodeId source, NodeId destination, const LayoutAnim& anim, float dx, float dy);

    // ---- Layout ----
    void set_frame_drawn(NodeId id, const value::Rect& rect, const LayoutAnim& anim, const Shift& shift);

    // ---- Motion classes ----
    // How a node animates the properties of a motion class (0 offset, 1 scale, 2 rotation,
    // 3 opacity, 4 blur, 5 colours, 6 shapes; the class is also the lane kind of their
    // tracks). A class without a spec of its own springs with the node's transition.
    static constexpr std::uint8_t MOTION_CLASSES = 7;
    void set_class_motion(NodeId id, std::uint8_t cls, const layer::MotionSpec& spec);
    layer::MotionSpec class_motion(NodeId id, std::uint8_t cls) const;

    // ---- Ready from rest ----
    // (node, property) pairs whose paint track counts as started; forgotten with the node.
    void mark_ready_from_rest(NodeId id, PropKey k);
    bool ready_from_rest(NodeId id, PropKey k) const;

    // ---- Trace ----
    void install_trace(std::unique_ptr<trace::MotionTrace> t) { trace = std::move(t); }
    void trace_name(NodeId id, std::optional<std::string_view> name);
    void trace_namespace(NodeId id, std::optional<std::pair<std::string, std::string>> ns);
    void intent(NodeId id, std::int32_t aspects, float value);

    // Written by the runtime every frame: drop an instant layout change or a property set
    // when the track is already heading for the same target.
    bool dedupe_targets = false;

    store::AnimationStore store;
    std::unique_ptr<trace::MotionTrace> trace;

    // ---- Internals shared by the scene's own files (scene/*.cpp) ----
    Node& node_mut(std::uint32_t slot) {
        KESTRIN_ASSERT(slot < nodes_.size(), "scene slot outside the node table");
        return nodes_[slot];
    }
    void set_phase(std::uint32_t slot, Phase p);
    void mark_dirty(std::uint32_t slot) { node_mut(slot).dirty = true; }
    // Keeps a handle of a built-in key and dirties the node when the store changed something.
    // Inline: the pair passed to a call is put together on the stack and read back whole.
    void adopt(std::uint32_t slot, PropKey k, std::pair<TrackHandle, bool> r) {
        Node& n = node_mut(slot);
        if (k < key::BUILT_IN)
            n.handles[k] = r.first;
        if (r.second)
            n.dirty = true;
    }
    // The node's built-in handle for a key when it is still valid.
    std::optional<TrackHandle> track_of(std::uint32_t slot, PropKey k) const {
        const auto& h = node(slot).handles[k];
        if (h && store.is_valid(*h))
            return h;
        return std::nullopt;
    }
    bool track_active(std::uint32_t slot, PropKey k) const;
    // Lane 0 of the presence track at the current clock, or 1 without a readable track.
    float exact_presence(std::uint32_t slot) const;
    void end_path(std::uint32_t slot);
    std::pair<float, float> ancestors_origin(std::uint32_t slot) const;
    ExactRect exact_frame(std::uint32_t slot) const;
    // The frame from the frame track (or the rest frame) and the parent's origin, as if the
    // node were on no path.
    ExactRect exact_frame_off_path(std::uint32_t slot) const;
    ExactRect exact_path(std::uint32_t slot, float ux, float uy) const;
    ExactPoint exact_child_origin(std::uint32_t slot) const;
    void sample_dirty();
    void rebuild_order();
    static value::Rect snap(const value::Rect& r, float pixel_scale);

  private:
    void enter_instantly(std::uint32_t slot);
    void restart_entrance(std::uint32_t slot);
    void set_presence(std::uint32_t slot, float v);
    void animate_presence(std::uint32_t slot, float v, const spring::Spring& s, float delay);
    std::uint32_t allocate_slot();
    void sample_node(std::uint32_t slot, bool carried);
    void compute_target(std::uint32_t slot, const value::Rect& visual);

    std::vector<Node> nodes_;
    std::vector<RestTarget> targets_;
    std::vector<std::uint32_t> free_slots_;
    std::vector<std::uint32_t> order_;
    std::vector<Pose> poses_;
    std::vector<Pose> saved_poses_;
    std::vector<NodeId> removed_ids_;
    std::size_t removed_reported_ = 0;
    std::vector<std::uint32_t> removals_;
    std::vector<std::uint32_t> travelers_;
    std::vector<trace::Intent> intents_;
    store::FlatMap<NodeId, std::uint32_t, store::NodeHash> node_map_;
    // The last two ids found and their slots: a flight asks for its two nodes a dozen times.
    struct Recent {
        NodeId id = 0;
        std::uint32_t slot = NONE; // NONE: empty
    };
    mutable std::array<Recent, 2> recent_{};
    mutable std::uint8_t recent_next_ = 0;
    void forget_recent(NodeId id);
    // Per node, only for the nodes that set a class spec or a ready pair.
    struct ClassRecord {
        std::array<std::optional<layer::MotionSpec>, MOTION_CLASSES> specs;
        std::vector<PropKey> ready;
    };
    store::FlatMap<NodeId, ClassRecord, store::NodeHash> class_records_;
    std::uint32_t first_root_ = NONE, last_root_ = NONE;
    bool order_dirty_ = false;
    std::uint64_t presence_revision_ = 0;
    std::uint64_t sample_count_ = 0;
};

} // namespace quarn_motion::scene
