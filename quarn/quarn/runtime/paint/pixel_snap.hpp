#pragma once
// Pixel snapping for the paint pass. Text and thin borders look sharp only on whole device
// pixels, but a moving node must pass smoothly through fractional positions: a node at rest is
// snapped; a moving node keeps the correction it had when its motion began and trades it, as the
// motion runs out, for the correction of where it will rest, so it lands on whole pixels without
// a last-frame jump. Nodes inside a composited layer that jumps keep the corrections of the
// layer's earlier placements and let them fade over 0.1 s once it rests. Device pixels throughout.

#include <array>
#include <cstdint>
#include <optional>
#include <unordered_map>
#include <utility>
#include <vector>

namespace quarn::runtime::pixel_snap {

// Edges x0, y0, x1, y1: an axis a (0 x, 1 y) runs from [a] to [a + 2].
using Edges = std::array<float, 4>;
using Point = std::array<float, 2>;

// How far a node is from its rest rect, as per-edge deltas.
struct Motion {
    Edges deltas{}; // animated minus rest, times the caller's factor
    Edges rest{};   // the rest edges the deltas are measured from
    float weight = 1.0f;
    friend bool operator==(const Motion&, const Motion&) = default;
};

// What a node's snapping settled on, handed back as the earlier state next frame. Rest and
// snapped rest edges are relative to the origin (the snapped ones to the rounded origin).
struct SnapState {
    Edges painted{};
    Edges rest{};
    Edges snapped_rest{};
    Edges deltas{};
    Edges ratios{};
    // Whether it came from a glide still under way (some delta not zero).
    bool gliding() const { return deltas != Edges{}; }
    friend bool operator==(const SnapState&, const SnapState&) = default;
};

struct Snapped {
    Edges rect{};
    std::optional<SnapState> state; // kept only when fully snapped outside a layer
};

// One axis by the edge rule about origin `o`: nothing under half a pixel wide moves; otherwise the
// start rounds half up and the end too, at least one pixel past the start; the rounded origin is
// added back. `s`, `e` are relative to the origin.
std::pair<float, float> snap_axis(float s, float e, float o);
// Both axes of absolute edges about an origin.
Edges snap_edges(const Edges& edges, Point origin);

// Keeps a centred size change from wobbling: when the earlier state's snapped edges on `axis` are
// whole and the rest edges `start`..`end` moved symmetrically (to 1/16 px), the earlier snapped
// edges move in or out by whole pixels on both sides. None when that doesn't apply.
std::optional<std::pair<float, float>> resting(const SnapState& earlier, int axis, float start, float end);

// Deltas of the animated rect from its rest rect, times `factor`; with `keep_height` the bottom
// follows the top. None when skipped or without a rest rect.
std::optional<Motion> motion(const Edges& animated, const std::optional<Edges>& rest, bool skip,
                             bool keep_height, float factor);

class Glides {
  public:
    // Starts a frame; forgets glides unused for 120 frames.
    void begin_frame(Point pivot, double time);

    // The snap state of a moving node: painted edges trade the correction it started with for the
    // one of its rest edges as the deltas run out.
    SnapState glide(uint64_t key, const Motion& m, const Edges& animated, Point origin,
                    const std::optional<SnapState>& earlier);

    // Notes where a composited layer is this frame; returns the handle of its record (index + 1).
    uint32_t layer(uint64_t key, const Edges& snapped, const Edges& raw, Point origin, bool instant);

    // The rect to paint for a node; `layer_handle` 0 when it is in no settling layer.
    Snapped snapped(uint64_t key, const std::optional<Motion>& m, const Edges& animated, const Edges& rest,
                    Point origin, float motion_factor, uint32_t layer_handle,
                    const std::optional<SnapState>& earlier);
    // The same, with the node's snap state kept by the caller in `state`: read as the earlier
    // state, then replaced by the one to keep. Nothing is copied on the way, which tells at rest,
    // where this runs for every node.
    Edges snap(uint64_t key, const std::optional<Motion>& m, const Edges& animated, const Edges& rest,
               Point origin, float motion_factor, uint32_t layer_handle, std::optional<SnapState>& state);

    // A node inside a settling layer is still visibly off its final rect: paint another frame.
    bool moving() const { return moving_; }
    uint32_t frame() const { return frame_; }
    bool has_node_glide(uint64_t key) const { return nodes_.contains(key); }
    bool has_layer_glide(uint64_t key) const { return layers_.contains(key); }

    // This frame's record of a layer: the blend L toward its final snap and its snap alpha.
    struct Placement {
        std::array<float, 2> scale{1, 1};
        std::array<float, 2> offset{0, 0};
        float weight = 0;
    };
    struct LayerRecord {
        Placement a, b;
        Point origin{};
        float blend = 1;
        float alpha = 1;
    };
    const LayerRecord* record(uint32_t handle) const;

  private:
    struct NodeGlide {
        Edges rest{};
        float weight = 0;
        Edges start_correction{};
        Edges start_delta{};
        Edges ratio{};
        Edges last_correction{}; // painted last frame: where a re-based glide carries on from
        uint32_t used = 0;
    };
    struct EarlierPlacement {
        Edges rect{};
        float weight = 0;
    };
    struct LayerGlide {
        Edges last{};
        double moved_at = 0;
        double rested_at = 0;
        EarlierPlacement a, b;
        uint32_t used = 0;
        bool moving = false;
    };

    // The rest path: the node's glide ends and its rest edges are snapped into `out`, which may
    // be `earlier` itself; returns the painted edges.
    // `snap` for a node that doesn't rest where it rested last frame.
    [[gnu::noinline]] Edges snap_changed(uint64_t key, const std::optional<Motion>& m, const Edges& animated,
                                         const Edges& rest, Point origin, float motion_factor,
                                         uint32_t layer_handle, std::optional<SnapState>& state);
    Edges rest_snap(uint64_t key, const Edges& rest, Point origin, const SnapState* earlier, SnapState& out);
    Edges in_layer(uint64_t key, const std::optional<Motion>& m, const Edges& animated, const Edges& rest,
                   Point origin, float motion_factor, uint32_t layer_handle,
                   const std::optional<SnapState>& earlier);

    uint32_t frame_ = 0;
    double time_ = 0;
    Point pivot_{};
    std::vector<LayerRecord> records_;
    bool moving_ = false;
    std::unordered_map<uint64_t, NodeGlide> nodes_;
    std::unordered_map<uint64_t, LayerGlide> layers_;
};

} // namespace quarn::runtime::pixel_snap
