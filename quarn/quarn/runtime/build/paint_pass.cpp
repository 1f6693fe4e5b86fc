#include "quarn/quarn/runtime/build/paint_pass.hpp"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <memory>
#include <optional>
#include <ostream>
#include <tuple>
#include <utility>

#include "quarn/geometry/geometry.hpp"
#include "quarn/motion/looping.hpp"
#include "quarn/motion/store/typed.hpp"
#include "quarn/quarn/accent/accent.hpp"
#include "quarn/quarn/el/key_handlers.hpp"
#include "quarn/quarn/flight/text_flight.hpp"
#include "quarn/quarn/pixels/image_atlas.hpp"
#include "quarn/quarn/pixels/pixels.hpp"
#include "quarn/quarn/render/instance.hpp"
#include "quarn/quarn/render/num.hpp"
#include "quarn/quarn/runtime/build/cache_roots.hpp"
#include "quarn/quarn/runtime/build/paint_decorations.hpp"
#include "quarn/quarn/runtime/build/surface_paint.hpp"
#include "quarn/quarn/runtime/build/tooltip.hpp"
#include "quarn/quarn/runtime/core/paint_order.hpp"
#include "quarn/quarn/runtime/focus/focus.hpp"
#include "quarn/quarn/runtime/hit/links.hpp"
#include "quarn/quarn/runtime/paint/bands.hpp"
#include "quarn/quarn/runtime/paint/blend.hpp"
#include "quarn/quarn/runtime/paint/paint_helpers.hpp"
#include "quarn/quarn/runtime/paint/paint_slots.hpp"
#include "quarn/quarn/runtime/paint/shadow_paint.hpp"
#include "quarn/quarn/runtime/paint/turn.hpp"
#include "quarn/quarn/runtime/scroll/edge.hpp"
#include "quarn/quarn/runtime/scroll/step.hpp"
#include "quarn/quarn/runtime/scroll/sticky.hpp"
#include "quarn/quarn/runtime/scroll/tracks.hpp"
#include "quarn/quarn/runtime/selectable/highlight.hpp"
#include "quarn/quarn/runtime/selection/ranges.hpp"
#include "quarn/quarn/runtime/text_layout/caret.hpp"
#include "quarn/quarn/runtime/text_layout/elision.hpp"
#include "quarn/quarn/runtime/types/exit_mask.hpp"
#include "quarn/quarn/text/cursor.hpp"
#include "quarn/quarn/text/emit.hpp"

namespace quarn::runtime::build {

std::ostream& operator<<(std::ostream& out, RasterMode mode) {
    switch (mode) {
    case RasterMode::Exact:
        return out << "exact";
    case RasterMode::Quantised:
        return out << "quantised";
    case RasterMode::Unscaled:
        return out << "unscaled";
    }
    return out << "raster mode " << int(mode);
}

float raster_scale(float scale, RasterMode mode) {
    float r = 1.0f;
    if (mode == RasterMode::Exact)
        r = scale;
    else if (mode == RasterMode::Quantised)
        r = std::exp2(std::round(4.0f * std::log2(render::num::max(scale, 1e-4f))) / 4.0f);
    if (!(r >= 1.0f / 16.0f && r <= 4.0f))
        r = 1.0f;
    return r;
}

std::array<float, 2> text_origin(const TextPlace& p, float layout_width, float zoom) {
    float x = p.x + p.pad_left;
    const float y = p.y + p.pad_top;
    if (!p.wrap && (p.align == text::TextAlign::Centre || p.align == text::TextAlign::End)) {
        const float right = p.x + p.width - p.pad_right;
        const float w = std::ceil(zoom * layout_width);
        x = p.align == text::TextAlign::End ? right - w : x + (right - x - w) / 2;
    }
    return {x, y};
}

render::F4 box_fill(const el::Color& base, const Paint& paint, float hover, float press,
                    const std::optional<el::Color>& highlight) {
    // The overlay at `amount` of its alpha laid over the fill (source over, straight alpha): an
    // opaque fill stays opaque, and a translucent or clear one (a dark neutral button, a ghost
    // button) still shows the overlay.
    auto over = [](render::F4 fill, const el::Color& o, float amount) {
        const float t = amount * o.a;
        const float a = t + fill.w * (1 - t);
        if (!(a > 0))
            return render::F4{0, 0, 0, 0};
        const float keep = fill.w * (1 - t) / a;
        return render::F4{o.r * t / a + fill.x * keep, o.g * t / a + fill.y * keep,
                          o.b * t / a + fill.z * keep, a};
    };
    render::F4 fill{base.r, base.g, base.b, base.a};
    if (highlight)
        fill = over(fill, *highlight, 1);
    else if (paint.hover_color.a > 0 && hover > 0)
        fill = over(fill, paint.hover_color, hover);
    if (paint.press_color.a > 0 && press > 0)
        fill = over(fill, paint.press_color, press);
    return fill;
}

namespace {

namespace num = render::num;
using quarn_motion::scene::Pose;
using render::F4;
using render::Instance;

// Keys of the motion store the box reads while their tracks are live.
namespace style_key = quarn_motion::scene::key;

// Turns smaller than this (radians) draw unturned.
inline constexpr float TURNED = 1e-6f;
// A node's scale that moved by more than this since the last pass changed; its icons are drawn
// stretched until it has rested for the settle time (seconds).
inline constexpr float SCALE_MOVED = 1e-5f;
inline constexpr double SCALE_SETTLE = 0.1;

inline constexpr float UNBOUNDED = 1000000.0f;
inline constexpr float VISIBLE = 0.001f;
// A border drawn alone on a box at least this big (device px) is drawn as four bands.
inline constexpr float BANDED_BORDER = 96.0f;
// The window draws shadows for this many material surfaces, and blurs the backdrop behind this
// many elements, a frame; the rest are drawn without.
inline constexpr std::size_t MAX_SHADOW_CASTERS = 4;
inline constexpr std::uint32_t MAX_BACKDROP_BLURS = 4;
// A material surface without a fill of its own, in the dark and light appearance.
inline constexpr el::Color MATERIAL_DARK{0.16f, 0.16f, 0.17f, 0.94f};
inline constexpr el::Color MATERIAL_LIGHT{0.96f, 0.96f, 0.97f, 0.94f};

using render::intersect;
F4 grow(F4 r, float m) { return F4{r.x - m, r.y - m, r.z + m, r.w + m}; }
F4 corners_of(F4 rect) { return F4{rect.x, rect.y, rect.x + rect.z, rect.y + rect.w}; }
// A clip kept for input, which holds its corners as the GPU records do.
geometry::Rect clip_rect(F4 clip) { return geometry::Rect::from_corners(clip.x, clip.y, clip.z, clip.w); }
// A scroll container with an edge length fades its content out at the sides it can still
// scroll toward: fully once 15 points are left that way, growing from nothing before, its
// edge moved outward as it grows. A side's fade takes over when it is longer or when the
// current one's edge lies inside it. Returns the bottom fade's length (device pixels).
float fade_scroll_edges(const RuntimeCore& rt, const Node& n, F4 bounds, float length, double drawn_y,
                        NodePaint& np) {
    const auto it = rt.scroll.states.find(n.stamp);
    if (!(length > 0) || types::scroll_mode(n) == types::ScrollMode::None || it == rt.scroll.states.end())
        return 0;
    const scroll::ScrollState& s = it->second;
    const el::ScrollAxes axes = types::scroll_axes(n);
    // Left, top, right, bottom: how far the content still reaches past each side, as drawn.
    const double left[4] = {s.x, drawn_y, s.max_x - s.x, s.max_y - drawn_y};
    const bool scrolls[4] = {axes != el::ScrollAxes::Vertical, axes != el::ScrollAxes::Horizontal,
                             axes != el::ScrollAxes::Vertical, axes != el::ScrollAxes::Horizontal};
    const float edges[4] = {bounds.x, bounds.y, bounds.z, bounds.w};
    float* len[4] = {&np.fades.x, &np.fades.y, &np.fades.z, &np.fades.w};
    float* at[4] = {&np.fade_edges.x, &np.fade_edges.y, &np.fade_edges.z, &np.fade_edges.w};
    float bottom = 0;
    for (int side = 0; side < 4; ++side) {
        if (!scrolls[side])
            continue;
        const float part = static_cast<float>(std::clamp(left[side] / 15.0, 0.0, 1.0));
        const scroll::Partial p = scroll::partial(length, part);
        if (!(p.distance > 0))
            continue;
        const float out = side < 2 ? -p.distance * p.edge : p.distance * p.edge;
        const float edge = edges[side] + out;
        const float inner = side < 2 ? edge + p.distance : edge - p.distance;
        const bool covers =
            *len[side] > 0 && num::min(edge, inner) <= *at[side] && *at[side] <= num::max(edge, inner);
        if (*len[side] > 0 && p.distance <= *len[side] && !covers)
            continue;
        *len[side] = p.distance;
        *at[side] = edge;
        if (side == 3)
            bottom = p.distance;
    }
    return bottom;
}

bool overlaps(F4 a, F4 b) { return a.x < b.z && b.x < a.z && a.y < b.w && b.y < a.w; }
// Where a glyph emitted about origin `o` is drawn once zoomed by `zoom` about it (min/max).
F4 glyph_box(const text::glyph_cache::GlyphQuad& q, text::emit::Origin o, float zoom) {
    const float x = o.x + zoom * (q.x - o.x), y = o.y + zoom * (q.y - o.y);
    return F4{x, y, x + zoom * q.w, y + zoom * q.h};
}
bool inside(F4 in, F4 out) { return in.x >= out.x && in.y >= out.y && in.z <= out.z && in.w <= out.w; }
float snap(float v) { return std::round(v * 64.0f) / 64.0f; }
F4 colour(const el::Color& c) { return F4{c.r, c.g, c.b, c.a}; }

bool clips_children(const RuntimeCore& rt, const Node& n) {
    if (n.paint.visuals && (n.paint.visuals->clip_radius || n.paint.visuals->fade_edges))
        return true;
    const layout::NodeId id = types::layout_node_id(n.layout_node);
    if (!rt.layout.contains(id)) // a leaving node's engine node may be gone
        return false;
    const layout::Style& style = rt.layout.style(id);
    return style.overflow_x != layout::Overflow::Visible || style.overflow_y != layout::Overflow::Visible;
}

cull::Inherited inherited(const NodePaint& p, std::uint32_t turn) {
    return cull::Inherited{p.clip, p.scale_x, p.scale_y, p.shift_x,    p.shift_y, p.opacity,
                           p.blur, p.hover,   p.fades,   p.fade_edges, turn};
}

bool interactive(const Node& n) {
    // A window-drag area takes presses of its own: the window moves.
    if (n.handlers || n.input || n.flags.window_drag)
        return true;
    if (n.focus && n.focus->focusable)
        return true;
    if (std::string_view(n.role) == "textbox")
        return true;
    return n.text && n.text->selectable;
}

struct OpenLayer {
    std::size_t owner = 0;
    std::size_t begin = 0;
    std::size_t first_slot = 0;
    bool cache = false; // the cache layer open now
};

// Where a clipping node clips its children (inside its border) and the corners it rounds them
// with; kept while travelling nodes need to open their ancestors' clips again.
struct ClipBox {
    bool on = false;
    F4 rect; // min/max
    F4 radii;
};

// A rounded clip applied through its instances' own clip radii instead of a layer.
struct PendingClip {
    bool on = false;
    std::size_t owner = 0;
    F4 rect; // min/max
    F4 radii;
    std::size_t first = 0; // first instance emitted under it
    F4 outer;              // the clip its owner is drawn under
    std::size_t first_surface = 0;
};

class Walk {
  public:
    Walk(RuntimeCore& rt, const exit_mask::ExitMask& mask)
        : rt_(rt), out_(rt.paint), mask_(mask), s_(rt.pixel_scale) {
        for (const quarn_motion::store::TrackRecord& t : rt.scene.store.tracks)
            if (t.live && t.prop < held_.size())
                held_[t.prop] = true;
    }

    void run();

  private:
    bool is_ancestor(std::size_t a, std::size_t i) const {
        std::optional<std::uint64_t> p = rt_.nodes[i].parent;
        while (p) {
            if (*p == a)
                return true;
            p = rt_.nodes[*p].parent;
        }
        return false;
    }
    std::uint32_t parent_turn(std::size_t i) const {
        const std::optional<std::uint64_t>& p = rt_.nodes[i].parent;
        return p ? out_.paint_slots[*p].turn : 0;
    }
    void close_top() {
        const OpenLayer l = layers_.back();
        layers_.pop_back();
        if (l.cache)
            close_cache(l);
        else
            close_layer(l);
    }
    void close_layer(const OpenLayer& l);
    bool open_cache(std::size_t i, const NodePaint& parent, NodePaint& np, F4 outer_clip, float opacity,
                    float scale, float margin, bool marked, float blur);
    void close_cache(const OpenLayer& l);
    void mark_cache_inputs();
    bool pass_over_cached(std::size_t k, std::size_t i);
    void finish_pending() {
        if (!pending_.on)
            return;
        for (std::size_t k = pending_.first; k < out_.instances.size(); ++k) {
            Instance& inst = out_.instances[k];
            if (inst.fade.w == 0)
                inst.fade.w = render::pack_clip_radii(inst.clip, pending_.radii);
        }
        surface_paint::round_clip(out_, pending_.first_surface, pending_.radii);
        pending_.on = false;
    }
    void close_for(std::size_t i) {
        if (pending_.on && pending_.owner != i && !is_ancestor(pending_.owner, i))
            finish_pending();
        while (!layers_.empty() && !is_ancestor(layers_.back().owner, i))
            close_top();
    }
    // The pending clip becomes a scope of its own, under the clip its owner is drawn under:
    // the clip of whichever descendant asks for it would cut off the owner's later children.
    void scope_pending() {
        finish_pending();
        push_clip_scope(pending_.owner, pending_.rect, pending_.radii, pending_.outer);
    }
    void push_clip_scope(std::size_t owner, F4 rect, F4 radii, F4 clip) {
        layers_.push_back({owner, out_.instances.size(), out_.slots.size()});
        Instance scope;
        scope.rect = F4{rect.x, rect.y, rect.z - rect.x, rect.w - rect.y};
        scope.radii = radii;
        scope.fill = F4{0, 0, 0, 1};
        scope.params = F4{0, float(render::LAYER), 0, 0};
        scope.clip = clip;
        scope.fade.w = render::pack_clip_radii(rect, radii);
        out_.instances.push_back(scope);
    }

    bool prepare_cull();
    bool skips(std::size_t k, std::size_t i);
    void paint_node(std::size_t k, std::size_t i);
    // Where an element was drawn, in an entry the last pass left when there is one.
    void put_screen_rect(std::uint64_t stamp, std::array<float, 4> rect) {
        auto& rects = out_.screen_rects;
        auto& spare = out_.spare_screen_rects;
        if (const auto at = rects.find(stamp); at != rects.end()) {
            at->second = rect;
        } else if (!spare.empty()) {
            auto entry = std::move(spare.back());
            spare.pop_back();
            entry.key() = stamp;
            entry.mapped() = rect;
            rects.insert(std::move(entry));
        } else {
            rects.emplace(stamp, rect);
        }
    }
    bool escapes(const Node& n) const {
        return !rt_.flights.launched.empty() && rt_.flights.launched.contains(n.stamp);
    }
    F4 reopen_clips(std::size_t i, F4 rect);
    bool drawn_at_bottom(std::size_t i, double offset, float drawn_bottom) const;
    void order_escaping();
    void decide_focus_ring();
    std::optional<el::FocusRing> ring_of(std::size_t i) const;
    float own_scale(const Node& n) const;
    const quarn_motion::looping::LoopTrack* loop_of(std::uint64_t id) const;
    float loop_opacity(const Node& n) const;
    float loop_scale(const Node& n) const;
    float icon_turn(const Node& n) const;
    bool tracks_hover(const Node& n) const;
    bool scale_moves(const Node& n) const;
    bool settling(std::size_t i, const Node& n, float sx, float sy);
    RasterMode raster_mode(std::size_t i, const Node& n, float sx, float sy);
    void wake_at(double at);
    float hover_above(std::size_t i) const;
    float group_factor(const Node& n, float parent_hover) const;
    void mark_fades();
    void keep_loop_going(const Node& n);
    el::Color base_fill(const Node& n) const;
    void cast_shadow(const Node& n, F4 rect, F4 radii, float opacity);
    void reserve_material(const Node& n, F4 rect, F4 radii, float opacity);
    void blur_backdrop(const Node& n, const NodePaint& np, F4 radii, float scale, float opacity);
    void open_turn(std::size_t i, const NodePaint& parent, const NodePaint& np, float angle, float pivot_x,
                   float pivot_y);
    void note_turn(std::size_t i, const NodePaint& np);
    F4 radii_of(const Node& n, const Pose& pose, F4 rect, float scale) const;
    std::size_t item_count(const Node& n, F4 fill, float border, bool ring) const;
    // Whether the node's border is drawn dashed: its own ring, apart from the fill.
    static bool dashed(const Node& n, float border) {
        return border > 0 && n.paint.visuals && n.paint.visuals->border_dash;
    }
    void paint_box(const Node& n, const NodePaint& np, F4 radii, float item_opacity, float scale,
                   const std::optional<el::FocusRing>& ring);
    void paint_text(std::size_t i, const Node& n, const NodePaint& np, float item_opacity, float scale);
    void paint_placeholder(const Node& n, const TextPlace& place, float zoom, F4 clip, float item_opacity);
    void push_glyph(const text::glyph_cache::GlyphQuad& q, F4 pc, F4 clip, text::emit::Origin o, float zoom);
    const edit::TextEdit* focused_edit(std::size_t i, const Node& n) const;
    void paint_image(const el::ImageRef& image, F4 rect, F4 clip, float item_opacity);
    void paint_surface(const el::Visuals& v, const NodePaint& np, F4 radii, float item_opacity);
    void push_ring(const el::FocusRing& ring, F4 rect, F4 radii, F4 clip, float item_opacity);
    void push_turned(Instance inst, float angle);
    void add_hits(std::size_t i, const Node& n, const NodePaint& np, float scale, const Pose& pose);
    std::optional<Pose> pose_of(std::size_t i, std::uint64_t id);
    F4 pixel_rect(std::size_t i, const Node& n, const Pose& pose, float drawn_height, bool row_height,
                  const NodePaint& np, F4& unsnapped);
    void follow_travel(const Node& n, const NodePaint& parent, NodePaint& np);
    // A property no node holds a track for is not looked up node by node: most nodes of a
    // steady frame hold none, and the lookups would cost the walk most of its time.
    bool held(quarn_motion::store::PropKey key) const { return key >= held_.size() || held_[key]; }
    std::optional<float> track_f32(std::uint64_t id, quarn_motion::store::PropKey key) const {
        if (!held(key))
            return std::nullopt;
        return quarn_motion::store::typed::current_f32(rt_.scene.store, id, key);
    }
    float progress(std::uint64_t id, quarn_motion::store::PropKey key) const {
        const auto v = track_f32(id, key);
        return v ? num::clamp(*v, 0.0f, 1.0f) : 0.0f;
    }

    RuntimeCore& rt_;
    PaintOutputs& out_;
    std::array<bool, 128> held_{};
    const std::uint8_t* parents_ = nullptr; // 1 for a node with children
    // Per node, how its glyphs and icons rasterise under scale (0 exact, 2 unscaled); the
    // node being painted's.
    RasterMode* modes_ = nullptr;
    RasterMode mode_ = RasterMode::Exact;
    const exit_mask::ExitMask& mask_;
    const float s_;
    std::vector<OpenLayer> layers_;
    PendingClip pending_;
    // Cache roots: what the pre-pass found, and the one cache layer open now (a root inside
    // it draws as an ordinary node). A replayed root's subtree is walked for its hits and
    // per-node records, its drawing skipped: the renderer shows the texture it keeps.
    cache_roots::Plan* cache_plan_ = nullptr;
    cache_layer::CacheLayer cache_layer_;
    bool cache_open_ = false;
    bool replaying_ = false;
    // Where the open cache layer's descendants began in the output lists (kept only while
    // nothing in the subtree turns, sticks, grows or travels), and the clip the root was in.
    bool inputs_kept_ = false;
    std::size_t input_marks_[4] = {};
    F4 cache_clip_;
    F4 viewport_;
    bool encode_ = false;
    bool sticky_ = false; // some node sticks
    // Where growth rows are drawn this frame; empty without growth elements.
    const scroll::RowPaint* rows_ = nullptr;
    std::span<const std::uint32_t> order_;
    std::vector<std::uint32_t> own_order_; // travelling nodes last, when the runtime gave no order
    std::vector<ClipBox> clip_boxes_;      // per node, only while nodes travel
    std::vector<text::glyph_cache::GlyphQuad>* quads_ = nullptr;
    std::vector<links::LinkFx> link_fx_;
    Decorations decos_;
    std::vector<const text::el_text::TextSpan*> coloured_;
    // The window selection's ranges, by ascending node.
    std::vector<selectable::NodeRange> selected_;
    std::vector<selectable::LineBox> line_boxes_;
    // The node holding visible keyboard focus, and whether it draws the window's own ring.
    std::optional<std::size_t> focused_;
    bool window_ring_ = false;
};

// The ring the window draws around a focused element that brings none of its own.
inline constexpr float WINDOW_RING_WIDTH = 3.0f;
inline constexpr float WINDOW_RING_OFFSET = 0.0f;

// Whether the focused element shows the window's ring. Text fields show focus by their caret
// and look, items of arrow-key groups by their highlight, a link by its own ring; an element
// inside the focused one that brings its own ring (or none) speaks for it.
void Walk::decide_focus_ring() {
    focused_.reset();
    window_ring_ = false;
    if (!rt_.focus.visible || !rt_.focus.key)
        return;
    const std::string_view key = *rt_.focus.key;
    for (std::size_t i = 0; i < rt_.nodes.size(); ++i)
        if (rt_.nodes[i].path.view() == key) {
            focused_ = i;
            break;
        }
    if (!focused_)
        return;
    const Node& f = rt_.nodes[*focused_];
    if (f.input || std::string_view(f.role) == "textbox" || (rt_.focus.link && f.text))
        return;
    if (const auto group = focus::focus_group_of(rt_.nodes, *focused_);
        group && focus::is_arrow_nav_role(rt_.nodes, *group))
        return;
    for (std::size_t i = *focused_; i < rt_.nodes.size(); ++i) {
        const Node& n = rt_.nodes[i];
        if (i != *focused_ && !is_ancestor(*focused_, i))
            break; // past the focused element's subtree, which follows it in tree order
        if (n.focus && (n.focus->ring || n.focus->no_focus_ring) && focus::in_focused_subtree(rt_, i))
            return;
    }
    window_ring_ = true;
}

// The focus ring node `i` draws this frame, if any.
std::optional<el::FocusRing> Walk::ring_of(std::size_t i) const {
    if (!focused_)
        return std::nullopt;
    const Node& n = rt_.nodes[i];
    const bool own = n.focus && (n.focus->ring || n.focus->no_focus_ring);
    if (!own && i != *focused_)
        return std::nullopt;
    if (!focus::in_focused_subtree(rt_, i))
        return std::nullopt;
    if (own)
        return n.focus->ring; // none for an element that asked for no ring
    if (!window_ring_)
        return std::nullopt;
    const accent::Colour c = rt_.accents[rt_.options.dark ? 3 : 2];
    return el::FocusRing{el::Color{c[0], c[1], c[2], c[3]}, WINDOW_RING_WIDTH, WINDOW_RING_OFFSET};
}

// The element's own scale (its track while it has one) times its press scale when it scales
// while pressed.
float Walk::own_scale(const Node& n) const {
    float own = n.scale_pair[0];
    if (const auto v = track_f32(n.stamp, style_key::OWN_SCALE))
        own = *v;
    if (n.paint.press_scale != 1.0f)
        if (const auto p = track_f32(n.stamp, style_key::PRESS_SCALE))
            own *= *p;
    return num::max(own * loop_scale(n), 0.0f);
}

const quarn_motion::looping::LoopTrack* Walk::loop_of(std::uint64_t id) const {
    const auto& loops = rt_.loop_clocks.loops;
    if (loops.empty())
        return nullptr;
    const auto it = loops.find(id);
    return it == loops.end() ? nullptr : &it->second;
}

// A pulsing, keyframed or sequenced loop scales the node's opacity by its value now; under
// reduced motion it rests.
float Walk::loop_opacity(const Node& n) const {
    const quarn_motion::looping::LoopTrack* loop = loop_of(n.stamp);
    if (!loop)
        return 1.0f;
    const std::uint8_t tag = loop->spec.pattern.tag();
    if (tag < 4 || tag > 6)
        return 1.0f;
    const double t = rt_.scene.store.node_time(n.stamp);
    const float v = loop->sample_at(rt_.scene.reduced_motion(), t, t);
    return std::isfinite(v) ? v : 1.0f;
}

// A playing sequence draws its node at the weight of its keyframe now, about the node's
// anchor; once played (or under reduced motion) at its last keyframe's.
float Walk::loop_scale(const Node& n) const {
    const quarn_motion::looping::LoopTrack* loop = loop_of(n.stamp);
    if (!loop || loop->spec.pattern.kind != quarn_motion::looping::LoopKind::Sequence)
        return 1.0f;
    const auto pose = loop->pose(rt_.scene.reduced_motion(), rt_.scene.store.node_time(n.stamp));
    return pose && std::isfinite(pose->weight) ? num::max(pose->weight, 0.0f) : 1.0f;
}

// How far the node's icon is turned (radians): its icon-turn track, plus a spinning loop's
// angle. A spin switched off winds back to rest with its fade rather than stopping wherever
// its phase happens to be on the next repaint.
float Walk::icon_turn(const Node& n) const {
    const auto& store = rt_.scene.store;
    float angle = track_f32(n.stamp, style_key::ICON_TURN).value_or(0.0f);
    const quarn_motion::looping::LoopTrack* loop = loop_of(n.stamp);
    if (loop && loop->spec.pattern.kind == quarn_motion::looping::LoopKind::Spin) {
        const double t = store.node_time(n.stamp);
        angle += loop->sample_at(rt_.scene.reduced_motion(), t, t) * num::clamp(loop->enable(t), 0.0f, 1.0f);
    }
    return std::isfinite(angle) ? angle : 0.0f;
}

// An element with a hover or press overlay, or a hover target (those whose hover progress the
// pointer drives), follows the pointer itself; any other takes its ancestors' hover.
bool Walk::tracks_hover(const Node& n) const {
    return n.paint.hover_color.a > 0 || n.paint.press_color.a > 0 || n.paint.press_scale != 1.0f ||
           (n.paint.visuals && n.paint.visuals->hover_target);
}

// Whether the node's scale is on its way somewhere: a live scale, presence, press-scale or
// own-scale track, or a playing sequence. Its icons are then drawn from one bitmap stretched
// rather than rasterised again at every size it passes through.
bool Walk::scale_moves(const Node& n) const {
    namespace typed = quarn_motion::store::typed;
    namespace key = quarn_motion::scene::key;
    const auto& store = rt_.scene.store;
    for (const quarn_motion::store::PropKey k : {key::SCALE, key::PRESENCE, style_key::OWN_SCALE})
        if (held(k) && typed::is_track_live(store, n.stamp, k))
            return true;
    if (n.paint.press_scale != 1.0f && held(style_key::PRESS_SCALE) &&
        typed::is_track_live(store, n.stamp, style_key::PRESS_SCALE))
        return true;
    const quarn_motion::looping::LoopTrack* loop = loop_of(n.stamp);
    return loop && loop->spec.pattern.kind == quarn_motion::looping::LoopKind::Sequence &&
           !rt_.scene.reduced_motion() && loop->active(rt_.scene.store.node_time(n.stamp));
}

// The hover progress node `i` inherits: that of its nearest ancestor that follows the
// pointer, 0 without one.
float Walk::hover_above(std::size_t i) const {
    for (std::optional<std::uint64_t> p = rt_.nodes[i].parent; p; p = rt_.nodes[*p].parent)
        if (tracks_hover(rt_.nodes[*p]))
            return progress(rt_.nodes[*p].stamp, style_key::HOVER);
    return 0.0f;
}

// An element shown at one opacity at rest and another while its group is hovered: its rest
// opacity (as its track has reached it) moved toward the hovered one by the hover progress
// above it. An element whose group opacity was taken away follows its track back to 1.
float Walk::group_factor(const Node& n, float parent_hover) const {
    const el::Visuals* v = n.paint.visuals.get();
    const bool set = v && v->group_opacity;
    const std::optional<float> track = track_f32(n.stamp, style_key::GROUP_REST);
    if (!set && !track)
        return 1.0f;
    const float rest = track.value_or(set ? v->group_opacity->first : 1.0f);
    const float hovered = set ? v->group_opacity->second : rest;
    const float f = rest + parent_hover * (hovered - rest);
    return std::isfinite(f) ? num::clamp(f, 0.0f, 1.0f) : 1.0f;
}

// A parent that fades its children as a group composites them in one additive layer while one
// of them is part way through its fade; fully shown or all but gone, nothing needs it.
void Walk::mark_fades() {
    const std::size_t count = rt_.nodes.size();
    out_.fade_marks.assign(count, 0);
    for (std::size_t i = 0; i < count; ++i) {
        const Node& n = rt_.nodes[i];
        if (!n.parent)
            continue;
        const Node& p = rt_.nodes[*n.parent];
        if (!p.paint.visuals || !p.paint.visuals->fades_children || out_.fade_marks[*n.parent])
            continue;
        const std::optional<Pose> pose = pose_of(i, n.stamp);
        if (!pose)
            continue;
        const float a = pose->opacity * group_factor(n, hover_above(i)) * loop_opacity(n);
        if (a > 0.001f && a < 1.0f)
            out_.fade_marks[*n.parent] = 1;
    }
}

// A loop drawn on screen keeps frames coming while it moves, and asks to be woken when one
// waiting for its delayed start begins.
void Walk::keep_loop_going(const Node& n) {
    const quarn_motion::looping::LoopTrack* loop = loop_of(n.stamp);
    if (!loop || rt_.scene.reduced_motion())
        return;
    const auto& store = rt_.scene.store;
    const double t = store.node_time(n.stamp);
    if (loop->active(t)) {
        // A keyframes loop moves in steps, `extra` of them a second (at least one): it needs a
        // frame only when the next is due, and none beside a wake already asked for before then
        // (frames drawn for other reasons would each add one).
        const float steps = loop->spec.pattern.extra;
        if (loop->spec.pattern.kind != quarn_motion::looping::LoopKind::Keyframes || !std::isfinite(steps)) {
            out_.loop_running = true;
            return;
        }
        const double at = rt_.time + 1.0 / static_cast<double>(num::max(steps, 1.0f));
        const auto next = std::upper_bound(rt_.timers.begin(), rt_.timers.end(), rt_.time);
        if (next == rt_.timers.end() || *next > at)
            wake_at(at);
        return;
    }
    if (!loop->pending_start(t))
        return;
    const double rate = static_cast<double>(store.node_time_scale(n.stamp)) * rt_.time_scale;
    if (!(rate > 0))
        return;
    wake_at(rt_.time + (loop->start - t) / rate);
}

// A frame at runtime time `at`, once however many ask for it.
void Walk::wake_at(double at) {
    if (!std::isfinite(at))
        return;
    const auto it = std::lower_bound(rt_.timers.begin(), rt_.timers.end(), at);
    if (it == rt_.timers.end() || *it != at)
        rt_.timers.insert(it, at);
}

// Whether the node's own scale changed less than the settle time ago. The scale each node was
// drawn at is kept by index; one seen first at its index (the list changed) may have moved
// there mid-settle, which its entry in the settle map tells.
bool Walk::settling(std::size_t i, const Node& n, float sx, float sy) {
    if (rt_.options.settle_off)
        return false;
    ScaleSeen& seen = out_.scale_seen[i];
    IdMap<double>& since = out_.scale_settle;
    bool changed = false;
    if (seen.id == n.stamp) {
        changed = std::fabs(sx - seen.x) > SCALE_MOVED || std::fabs(sy - seen.y) > SCALE_MOVED;
    } else {
        seen.id = n.stamp;
        seen.settling = !since.empty() && since.contains(n.stamp);
    }
    seen.x = sx;
    seen.y = sy;
    if (changed) {
        since[n.stamp] = rt_.time;
        seen.settling = true;
    }
    if (!seen.settling)
        return false;
    const auto it = since.find(n.stamp);
    if (it != since.end() && rt_.time - it->second < SCALE_SETTLE) {
        out_.scale_settling = true;
        return true;
    }
    if (it != since.end())
        since.erase(it);
    seen.settling = false;
    return false;
}

// How node `i` rasterises its glyphs and icons: as its parent does, unless its scale is on
// the move.
// Then one bitmap is stretched (2); a scale bound to live data, which may change every frame
// for as long as it likes, rasterises at quarter steps of its scale instead (1).
RasterMode Walk::raster_mode(std::size_t i, const Node& n, float sx, float sy) {
    const RasterMode inherited = n.parent ? modes_[*n.parent] : RasterMode::Exact;
    const bool moves = settling(i, n, sx, sy) || scale_moves(n);
    if (!moves)
        return inherited;
    const bool bound =
        n.shared && std::any_of(n.shared->bound.begin(), n.shared->bound.end(),
                                [](const live::Bound& b) { return b.target == live::Bound::Scale; });
    return bound ? std::max(inherited, RasterMode::Quantised) : RasterMode::Unscaled;
}

// The node's presented pose, through the slot the last pass found it in when that slot still
// holds it.
std::optional<Pose> Walk::pose_of(std::size_t i, std::uint64_t id) {
    constexpr std::uint32_t NONE = ~std::uint32_t{0};
    std::vector<std::uint32_t>& slots = out_.scene_slots;
    const quarn_motion::scene::Scene& scene = rt_.scene;
    if (slots[i] != NONE) {
        const quarn_motion::scene::Node& sn = scene.node(slots[i]);
        if (sn.live && sn.id == id)
            return sn.presented;
    }
    const std::optional<std::uint32_t> s = scene.slot(id);
    slots[i] = s.value_or(NONE);
    if (!s)
        return std::nullopt;
    return scene.node(*s).presented;
}

// A travelling node is drawn where the scene's path carries it. Its launch record learns each
// frame where the node is laid out, measuring the node's own movement, and the node with its
// subtree is moved by what the record paints beyond the path: nothing while the path started
// where the node left and heads where it is laid out.
void Walk::follow_travel(const Node& n, const NodePaint& parent, NodePaint& np) {
    const std::optional<flights::Vec> at = flights::laid_out(rt_.scene, n.stamp);
    if (!at)
        return;
    const quarn_motion::scene::PathLead path = flights::drawn_lead(rt_.scene, n.stamp);
    // Each build or prune makes a new node list: positions of two lists give no velocity (a
    // relayout may have moved the node at once). The list's address could come back; its
    // generation doesn't.
    const void* token = reinterpret_cast<const void*>(static_cast<std::uintptr_t>(rt_.node_generation));
    const flights::Vec fix = rt_.flights.travels.offset_fix(n.stamp, *at, token, rt_.scene.time(),
                                                            flights::travel_of(rt_.scene, n.stamp));
    const float dx = fix[0] - path.dx, dy = fix[1] - path.dy;
    if (!std::isfinite(dx) || !std::isfinite(dy))
        return;
    np.shift_x += dx * s_ * parent.scale_x;
    np.shift_y += dy * s_ * parent.scale_y;
}

// The node's device rect (x, y, width, height) on whole pixels: snapped at rest; on its way to
// its rest rect it glides onto the pixels it will rest on, so it lands without a jump. A
// growth row drawn at its tracked height moves by its top alone.
F4 Walk::pixel_rect(std::size_t i, const Node& n, const Pose& pose, float drawn_height, bool row_height,
                    const NodePaint& np, F4& unsnapped) {
    const auto edges = [&](const quarn_motion::value::Rect& r, float height) {
        const float wx = r.x * s_, wy = r.y * s_;
        return pixel_snap::Edges{snap(wx * np.scale_x + np.shift_x), snap(wy * np.scale_y + np.shift_y),
                                 snap((wx + r.width * s_) * np.scale_x + np.shift_x),
                                 snap((wy + height * s_) * np.scale_y + np.shift_y)};
    };
    const pixel_snap::Edges animated = edges(pose.rect, drawn_height);
    unsnapped = F4{animated[0], animated[1], animated[2] - animated[0], animated[3] - animated[1]};
    SnapSlot& slot = out_.snap_slots[i];
    // While its scale or an ancestor's is on the move the node is drawn stretched (raster mode
    // not exact): whole pixels would make its edges step a pixel at a time as it grows.
    if (mode_ != RasterMode::Exact) {
        slot.state.reset();
        return unsnapped;
    }
    // Only a node with something running in it or above it can be away from where it rests:
    // the scene is not asked about the others.
    std::optional<pixel_snap::Edges> rest;
    if ((pose.running_aspects() | pose.carried_aspects()) != 0)
        if (const auto r = rt_.scene.rest(n.stamp))
            rest = edges(*r, r->height);
    const std::optional<pixel_snap::Motion> m = pixel_snap::motion(animated, rest, false, row_height, 1.0f);
    if (slot.id != n.stamp) {
        slot.id = n.stamp;
        slot.state.reset();
    }
    const pixel_snap::Edges e =
        out_.glides.snap(n.stamp, m, animated, rest.value_or(animated), {0, 0}, 1.0f, 0, slot.state);
    return F4{e[0], e[1], e[2] - e[0], e[3] - e[1]};
}

// The fill as it shows now: on its way to a new colour, the colour its track has reached; a
// material surface without a fill of its own is the appearance's translucent grey.
el::Color Walk::base_fill(const Node& n) const {
    const auto& store = rt_.scene.store;
    if (held(style_key::FILL_COLOR) &&
        quarn_motion::store::typed::is_track_live(store, n.stamp, style_key::FILL_COLOR))
        if (const auto c = quarn_motion::store::typed::current_color(store, n.stamp, style_key::FILL_COLOR))
            return el::Color{c->r, c->g, c->b, c->a};
    if (n.paint.visuals && n.paint.visuals->material != 0 && !(n.paint.fill.a > 0))
        return rt_.options.dark ? MATERIAL_DARK : MATERIAL_LIGHT;
    return n.paint.fill;
}

// A material surface's corners as one radius, and whether they are smooth (negative radii).
std::pair<float, bool> material_corners(F4 rect, F4 radii) {
    return {system_material::clamp_radius(std::fabs(radii.x), std::fabs(radii.y), std::fabs(radii.z),
                                          std::fabs(radii.w), rect.z, rect.w),
            radii.x < 0 || radii.y < 0 || radii.z < 0 || radii.w < 0};
}

// A material surface lets the window draw its shadow (the first few of a frame only).
void Walk::cast_shadow(const Node& n, F4 rect, F4 radii, float opacity) {
    if (!n.paint.visuals || n.paint.visuals->material == 0 || !(opacity > VISIBLE) ||
        out_.shadow_casters.size() >= MAX_SHADOW_CASTERS)
        return;
    ShadowCaster c;
    c.rect = rect;
    c.id = n.stamp;
    std::tie(c.radius, c.smooth) = material_corners(rect, radii);
    c.opacity = opacity;
    c.material = n.paint.visuals->material;
    out_.shadow_casters.push_back(c);
}

// A material surface reserves its place for the desktop's material behind the window.
void Walk::reserve_material(const Node& n, F4 rect, F4 radii, float opacity) {
    if (!n.paint.visuals || n.paint.visuals->material == 0 || !(opacity > VISIBLE))
        return;
    system_material::MaterialRequest r;
    r.x = rect.x;
    r.y = rect.y;
    r.width = rect.z;
    r.height = rect.w;
    r.id = n.stamp;
    std::tie(r.radius, r.continuous) = material_corners(rect, radii);
    r.opacity = opacity;
    out_.material_regions.push_back(r);
}

// The blurred backdrop behind the node, under its own items; past the frame's first few the
// node is drawn without it.
void Walk::blur_backdrop(const Node& n, const NodePaint& np, F4 radii, float scale, float opacity) {
    const float radius = n.paint.visuals ? n.paint.visuals->backdrop_blur : 0.0f;
    if (!(radius > 0) || !(opacity > VISIBLE) || out_.backdrop_blurs >= MAX_BACKDROP_BLURS)
        return;
    paint_slots::ClipRecord clip;
    clip.clip = np.clip;
    clip.fades = np.fades;
    clip.reference = np.fade_edges;
    std::optional<paint_slots::RoundedClip> rounded;
    if (pending_.on)
        rounded = paint_slots::RoundedClip{pending_.rect, pending_.radii};
    paint_slots::push_backdrop_blur(out_.instances, {np.rect, radii, false}, clip, rounded, radius,
                                    s_ * scale, num::min(opacity, 1.0f));
    ++out_.backdrop_blurs;
}

// The node and its subtree paint unturned into a layer that the renderer composites turned
// about the pivot. A pending rounded clip cannot reach into the layer's own coordinates, so it
// becomes a clip scope first.
void Walk::open_turn(std::size_t i, const NodePaint& parent, const NodePaint& np, float angle, float pivot_x,
                     float pivot_y) {
    if (pending_.on)
        scope_pending();
    const std::uint32_t up = parent_turn(i);
    turn::TurnSpec spec;
    spec.bounds = corners_of(np.rect);
    spec.pivot[0] = pivot_x;
    spec.pivot[1] = pivot_y;
    spec.clip = parent.clip;
    spec.turns = true;
    const turn::Composed c = turn::compose_turn(out_.turned_layers, up, spec, angle);
    out_.paint_slots[i].turn = c.index;
    if (out_.turn_rects.size() != rt_.nodes.size())
        out_.turn_rects.assign(rt_.nodes.size(), TurnRect{});
    layers_.push_back({i, out_.instances.size(), out_.slots.size()});
    Instance layer = Instance::begin_layer(np.rect, parent.clip, render::LayerStyle{});
    layer.border = F4{0, angle, pivot_x, pivot_y};
    out_.instances.push_back(layer);
}

// A node inside a turned layer keeps its rect and clip in the layer's unturned coordinates for
// hit tests.
void Walk::note_turn(std::size_t i, const NodePaint& np) {
    if (out_.paint_slots[i].turn == 0)
        return;
    out_.turn_rects[i].local = geometry::Rect::from_corners(
        np.rect.x / s_, np.rect.y / s_, (np.rect.x + np.rect.z) / s_, (np.rect.y + np.rect.w) / s_);
    out_.turn_rects[i].clip = clip_rect(np.clip);
}

F4 Walk::radii_of(const Node& n, const Pose& pose, F4 rect, float scale) const {
    F4 r{pose.corners.r[0], pose.corners.r[1], pose.corners.r[2], pose.corners.r[3]};
    const el::Visuals* v = n.paint.visuals.get();
    if (r == F4{} && v && v->clip_radius) {
        if (v->clip_corners)
            r = F4{(*v->clip_corners)[0], (*v->clip_corners)[1], (*v->clip_corners)[2],
                   (*v->clip_corners)[3]};
        else
            r = F4{*v->clip_radius, *v->clip_radius, *v->clip_radius, *v->clip_radius};
    }
    const float limit = num::max(num::min(rect.z, rect.w) * 0.5f, 0.0f);
    auto one = [&](float x) { return num::min(num::max(x, 0.0f) * scale * s_, limit); };
    return F4{one(r.x), one(r.y), one(r.z), one(r.w)};
}

std::size_t Walk::item_count(const Node& n, F4 fill, float border, bool ring) const {
    std::size_t items = ring ? 1 : 0;
    if (fill.w > 0.0005f)
        ++items;
    if (border > 0 && n.paint.border_color.a > 0 && (fill.w <= 0.0005f || dashed(n, border)))
        ++items;
    if (const el::Visuals* v = n.paint.visuals.get()) {
        items += v->shadows.size();
        if (v->gradient)
            ++items;
        if (v->outline)
            ++items;
        if (v->icon)
            ++items;
        if (v->image)
            ++items;
    }
    if (n.text && n.text_cache)
        ++items;
    return items;
}

void Walk::paint_box(const Node& n, const NodePaint& np, F4 radii, float item_opacity, float scale,
                     const std::optional<el::FocusRing>& ring) {
    const F4 rect = np.rect;
    const F4 clip = np.clip;
    const el::Visuals* v = n.paint.visuals.get();
    std::vector<Instance>& out = out_.instances;

    const F4 fill = box_fill(base_fill(n), n.paint,
                             n.paint.hover_color.a > 0 ? progress(n.stamp, style_key::HOVER) : 0.0f,
                             n.paint.press_color.a > 0 ? progress(n.stamp, style_key::PRESS) : 0.0f,
                             focus::item_highlight(rt_, n));

    if (v) {
        for (const el::Shadow& sh : v->shadows) {
            if (sh.inset || !(sh.color.a > 0))
                continue;
            shadow_paint::ShadowContext cx;
            cx.cut_out = fill.w < 1.0f;
            cx.origin[0] = rect.x;
            cx.origin[1] = rect.y;
            cx.size[0] = rect.z;
            cx.size[1] = rect.w;
            cx.radii = radii;
            cx.outline_radii = radii;
            cx.scale = scale * s_;
            cx.blur_scale = scale * s_;
            cx.opacity = item_opacity;
            cx.clip = clip;
            cx.encode = encode_;
            shadow_paint::push_shadow(out, {sh.x, sh.y, sh.blur, sh.spread}, colour(sh.color), cx);
        }
    }

    const float border = num::max(n.paint.border_width, 0.0f) * scale * s_;
    const F4 border_colour = blend::premul(colour(n.paint.border_color), encode_, item_opacity);
    Instance box;
    box.rect = rect;
    box.radii = radii;
    box.clip = clip;
    box.params = F4{border, float(render::RoundedRect), 0, 1};
    if (dashed(n, border)) {
        // The fill alone, then the dashes over it along the ring the border would take.
        if (fill.w > 0.0005f) {
            box.fill = blend::premul(fill, encode_, item_opacity);
            box.params.x = 0;
            out.push_back(box);
        }
        if (border_colour.w > 0.0005f) {
            const auto [dash, gap] = *v->border_dash;
            Instance ring = box;
            ring.fill = border_colour;
            ring.border = border_colour;
            ring.params = F4{border, float(render::DashedRing), 0, 1};
            ring.uv = F4{dash * scale * s_, gap * scale * s_, 0, 0};
            out.push_back(ring);
        }
    } else if (fill.w > 0.0005f) {
        box.fill = blend::premul(fill, encode_, item_opacity);
        if (border > 0)
            box.border = border_colour;
        else
            box.params.x = 0;
        out.push_back(box);
    } else if (border > 0 && border_colour.w > 0) {
        box.border = border_colour;
        if (rect.z >= BANDED_BORDER && rect.w >= BANDED_BORDER)
            bands::push_ring(out, box);
        else
            out.push_back(box);
    }

    if (!v) {
        if (ring)
            push_ring(*ring, rect, radii, clip, item_opacity);
        return;
    }
    if (v->gradient) {
        Instance g;
        g.rect = rect;
        g.radii = radii;
        g.clip = clip;
        g.fill = blend::premul(colour(v->gradient->first), encode_, item_opacity);
        g.uv = blend::premul(colour(v->gradient->second), encode_, item_opacity);
        g.params = F4{0, float(render::GRADIENT), 0, 1};
        out.push_back(g);
    }
    if (v->video_surface && v->surface_fit != el::SurfaceFit::None)
        paint_surface(*v, np, radii, item_opacity);
    for (const el::Shadow& sh : v->shadows) {
        if (!sh.inset || !(sh.color.a > 0))
            continue;
        Instance in;
        in.rect = rect;
        in.radii = radii;
        in.clip = clip;
        in.fill = blend::premul(colour(sh.color), encode_, item_opacity);
        in.params = F4{sh.blur * s_ * scale, float(render::InsetShadow), sh.spread * s_ * scale, 1};
        in.uv = F4{sh.x * s_ * scale, sh.y * s_ * scale, 0, 0};
        out.push_back(in);
    }
    if (ring)
        push_ring(*ring, rect, radii, clip, item_opacity);
    if (v->outline)
        push_ring({v->outline->color, v->outline->width, v->outline->offset}, rect, radii, clip,
                  item_opacity);
    if (v->image && v->image->pixels)
        paint_image(*v->image, rect, clip, item_opacity);
    if (v->icon) {
        const float raster = raster_scale(scale, mode_);
        // A quantised raster is redrawn at the exact scale once the scale rests.
        if (mode_ == RasterMode::Quantised)
            out_.scale_settling = true;
        const float side_f = std::round(std::min(rect.z, rect.w) / (scale / raster));
        const auto side = static_cast<std::uint32_t>(num::max(side_f, 1.0f));
        if (auto q = rt_.text->icon_quad(v->icon, side, rect.x, rect.y)) {
            const F4 c = blend::premul(colour(v->icon_tint), encode_, item_opacity);
            if (auto inst = paint_helpers::glyph_or_image(*q, *rt_.text, rt_.images,
                                                          color::Color{c.x, c.y, c.z, c.w}, clip, {})) {
                const float drawn = std::min(rect.z, rect.w);
                if (std::fabs(drawn - float(side)) > 0.5f) {
                    inst->uv.z = inst->rect.z;
                    inst->uv.w = inst->rect.w;
                    inst->rect.z = drawn;
                    inst->rect.w = drawn;
                }
                push_turned(*inst, icon_turn(n));
            }
        }
    }
}

// An instance turned by `angle` about its centre: alone in a turned layer, which carries its
// clip, as the renderer turns whole layers only.
void Walk::push_turned(Instance inst, float angle) {
    if (!(std::fabs(angle) > TURNED)) {
        out_.instances.push_back(inst);
        return;
    }
    const std::size_t begin = out_.instances.size();
    Instance layer = Instance::begin_layer(inst.rect, inst.clip, render::LayerStyle{});
    layer.border = F4{0, angle, inst.rect.x + inst.rect.z * 0.5f, inst.rect.y + inst.rect.w * 0.5f};
    out_.instances.push_back(layer);
    inst.clip = render::NO_CLIP;
    out_.instances.push_back(inst);
    render::end_layer(out_.instances, out_.slots, out_.instance_z, begin, out_.slots.size());
}

// A ring around the box (a focus ring or an outline): `offset` points out from its edge,
// `width` points wide, its corners following the box's.
void Walk::push_ring(const el::FocusRing& ring, F4 rect, F4 radii, F4 clip, float item_opacity) {
    if (!(ring.width > 0) || !(ring.color.a > 0))
        return;
    const float g = (ring.width + ring.offset) * s_;
    Instance r;
    r.rect = F4{rect.x - g, rect.y - g, rect.z + 2 * g, rect.w + 2 * g};
    auto grow_r = [g](float x) { return x < 0 ? x - g : x + g; };
    r.radii = F4{grow_r(radii.x), grow_r(radii.y), grow_r(radii.z), grow_r(radii.w)};
    r.border = blend::premul(colour(ring.color), encode_, item_opacity);
    r.params = F4{ring.width * s_, float(render::RoundedRect), 0, 1};
    r.clip = clip;
    out_.instances.push_back(r);
}

void Walk::paint_image(const el::ImageRef& image, F4 rect, F4 clip, float item_opacity) {
    const auto& px = *std::static_pointer_cast<const pixels::Pixels>(image.pixels);
    const auto [iw, ih] = px.size();
    if (iw == 0 || ih == 0)
        return;
    const pixels::Fitted f = pixels::fit(pixels::Fit::Contain, rect.x, rect.y, rect.z, rect.w, iw, ih);
    const auto at = rt_.images.place(px, f.w, f.h);
    if (!at)
        return;
    Instance im;
    im.rect = F4{f.x, f.y, f.w, f.h};
    im.fill = F4{0, 0, 0, item_opacity};
    im.params = F4{float(at->page), float(render::IMAGE), 0, 1};
    const float w = float(at->width), h = float(at->height);
    im.uv = F4{std::round(float(at->x) + f.u0 * w), std::round(float(at->y) + f.v0 * h),
               std::round((f.u1 - f.u0) * w), std::round((f.v1 - f.v0) * h)};
    im.clip = clip;
    out_.instances.push_back(im);
}

// The element's native surface over its background: the picture fits the rect (or covers it,
// cropped) with the element's corners, clip and fades.
void Walk::paint_surface(const el::Visuals& v, const NodePaint& np, F4 radii, float item_opacity) {
    const render::U4 fade =
        np.fades != F4{} ? render::pack_fade(np.fades, np.fade_edges, np.clip) : render::U4{};
    // A layer's target is sized by what is drawn in it: it must hold the picture too.
    if (!layers_.empty() && !layers_.back().cache)
        surface_paint::hold_in(out_.instances[layers_.back().begin], np.rect, np.clip);
    surface_paint::paint(rt_, out_, surface_paint::draw_of(v, np.rect, radii, np.clip, fade, item_opacity));
}

// Closes a layer other than the cache layer; the surfaces drawn in it count among what it holds.
void Walk::close_layer(const OpenLayer& l) {
    const std::size_t surfaces = surface_paint::inside(out_, l.begin);
    const std::size_t before = out_.instances.size();
    const float opacity = out_.instances[l.begin].fill.w;
    render::end_layer(out_.instances, out_.slots, out_.instance_z, l.begin, l.first_slot, surfaces);
    if (surfaces > 0 && out_.instances.size() < before)
        surface_paint::fold_layer(out_, l.begin, opacity);
}

// The edit state of the focused text input at `i`: the program's own when the input is bound
// to it, else the copy it was built from; null for any other node.
const edit::TextEdit* Walk::focused_edit(std::size_t i, const Node& n) const {
    if (!n.input || !rt_.focus.key || n.path.view() != *rt_.focus.key)
        return nullptr;
    if (exit_mask::is_exiting(mask_, rt_.nodes, rt_.scene, rt_.apply_count, i))
        return nullptr;
    if (n.input->state_accessor)
        return el::live_edit(*n.input, rt_.state);
    return &n.input->edit;
}

void Walk::paint_text(std::size_t i, const Node& n, const NodePaint& np, float item_opacity, float scale) {
    if (!n.text || !n.text_cache || !n.text_cache->layout)
        return;
    const auto layout = std::static_pointer_cast<const text::paragraph::Paragraph>(n.text_cache->layout);
    const text::el_text::TextSpec& spec = *n.text;
    const std::array<float, 4> in = types::content_insets(n);
    const float k = s_ * scale;
    const float zoom = scale;
    // Glyphs rasterise at the node's raster scale (its scale at rest) and are drawn scaled the
    // rest of the way: a scaled label at rest is sharp, one whose scale moves reuses its glyphs.
    const float raster = raster_scale(scale, mode_);
    const float glyph_zoom = scale / raster;
    const auto at =
        text_origin({np.rect.x, np.rect.y, np.rect.z, k * in[0], k * in[1], k * in[2], spec.wrap, spec.align},
                    layout->width(), zoom);
    const text::emit::Origin o{at[0], at[1]};
    const F4 clip = np.clip;
    const float line = std::max({spec.style.size, spec.style.line_height, 1.25f * spec.style.size});
    const float margin = 2.0f / raster + 2.0f * s_ * line;
    const float band_top = (clip.y - o.y) / zoom - margin;
    const float band_bottom = (clip.w - o.y) / zoom + margin;
    const edit::TextEdit* edit = focused_edit(i, n);
    const std::uint64_t drawn = layout->text_length();
    if (edit && edit->anchor != edit->focus && !edit->preedit) {
        // The selection, behind the text.
        auto [start, end] = edit->display_selection_range(edit->anchor, edit->focus);
        if (start > end)
            std::swap(start, end);
        const F4 fill = blend::premul(colour(n.input->selection_color), encode_, item_opacity);
        for (const text::cursor::RangeBox& b :
             text::cursor::range_boxes(*layout, std::min(start, drawn), std::min(end, drawn), false)) {
            const F4 r{o.x + zoom * static_cast<float>(b.x0), o.y + zoom * static_cast<float>(b.y0),
                       zoom * static_cast<float>(b.x1 - b.x0), zoom * static_cast<float>(b.y1 - b.y0)};
            if (overlaps(corners_of(r), clip))
                out_.instances.push_back(
                    paint_helpers::rect_inst(r, color::Color{fill.x, fill.y, fill.z, fill.w}, clip, {}, 0));
        }
    }
    if (!edit && !selected_.empty()) {
        // The window selection's share of this text, behind it.
        const auto r =
            std::lower_bound(selected_.begin(), selected_.end(), i,
                             [](const selectable::NodeRange& e, std::size_t node) { return e.node < node; });
        if (r != selected_.end() && r->node == i) {
            std::optional<links::MiddleElision> cut;
            if (n.text_cache->elided)
                cut = links::MiddleElision{(*n.text_cache->elided)[0], (*n.text_cache->elided)[1]};
            const auto len = static_cast<std::uint32_t>(spec.source_text().size());
            const auto [start, end] =
                links::drawn(cut, static_cast<std::uint32_t>(std::min<std::uint64_t>(r->start, len)),
                             static_cast<std::uint32_t>(std::min<std::uint64_t>(r->end, len)));
            line_boxes_.clear();
            if (start < end)
                for (const text::cursor::RangeBox& b :
                     links::boxes(*layout, links::layout_len(cut, len), start, end))
                    line_boxes_.push_back({b.x0, b.y0, b.x1, b.y1});
            selectable::HighlightStyle style;
            style.origin = F4{o.x, o.y, 0, 0};
            style.fill = blend::premul(colour(spec.selection_color), encode_, item_opacity);
            style.clip = clip;
            style.fades = np.fades;
            style.scale = zoom;
            style.pixel_scale = s_;
            selectable::push_selection(out_.instances, line_boxes_, style);
        }
    }
    std::vector<text::glyph_cache::GlyphQuad>& quads = *quads_;
    // List bullets and numbers, quote bars and code backgrounds of the text's paragraph blocks.
    if (std::any_of(spec.blocks.begin(), spec.blocks.end(), [](const text::el_text::Block& b) {
            return b.kind != text::rich_style::BlockKind::Paragraph;
        })) {
        paint_helpers::BlockInput blocks;
        blocks.blocks = spec.blocks;
        blocks.continuations = spec.continuations;
        blocks.style = spec.rich_style;
        blocks.text_style = &spec.style;
        blocks.font_size = spec.style.size;
        blocks.line_height = spec.style.line_height;
        paint_helpers::BlockPaint bp;
        bp.origin = o;
        bp.text_colour = spec.color;
        bp.left = o.x;
        bp.right = np.rect.x + np.rect.z - k * in[2];
        bp.scale = s_;
        bp.zoom = zoom;
        bp.opacity = item_opacity;
        bp.encode = encode_;
        bp.clip = clip;
        paint_helpers::emit_block_decorations(out_.instances, *rt_.text, rt_.images, quads, blocks, *layout,
                                              bp);
    }
    quads.clear();
    const WordReveal* reveal = nullptr;
    if (const auto r = rt_.word_reveals.find(n.stamp);
        r != rt_.word_reveals.end() && !r->second.words.empty())
        reveal = &r->second;
    const double now = reveal ? rt_.scene.store.node_time(n.stamp) : 0.0;
    std::optional<std::array<std::uint32_t, 2>> elided;
    if (n.text_cache->elided)
        elided = std::array<std::uint32_t, 2>{(*n.text_cache->elided)[0], (*n.text_cache->elided)[1]};
    link_fx_.clear();
    if (!spec.links.empty()) {
        const links::LinkState state = links::hovered_link(rt_, i);
        link_effects(spec, elided,
                     state.hovered ? std::optional<std::size_t>(state.hovered_index) : std::nullopt,
                     state.pressed, link_fx_);
    }
    if (!spec.spans.empty() || !spec.highlights.empty() || !spec.strikes.empty() || !link_fx_.empty()) {
        decos_.clear();
        collect_decorations({layout.get(), &spec, elided, o, s_, link_fx_, band_top, band_bottom}, decos_);
        // Laid out at the raster scale: the records scale about the origin like the glyphs.
        emit_decorations(decos_, {o, zoom, clip, encode_, item_opacity, reveal, now}, out_.instances);
    }
    const color::Color base = spec.color;
    // Glyph offsets are in the drawn text: an elided text's spans are moved onto it first.
    std::span<const text::el_text::TextSpan> spans = spec.spans;
    std::vector<text::el_text::TextSpan> elided_spans;
    if (n.text_cache->elided && !spans.empty()) {
        const auto [head_end, tail_start] = *n.text_cache->elided;
        elided_spans = text_layout::Elision{head_end, tail_start}.collect_spans(spans);
        spans = elided_spans;
    }
    rt_.text->set_glyph_inks(base, spans);
    const bool offsets = !spans.empty() || !link_fx_.empty() || reveal;
    // A text flight landing here draws this text itself until it lands.
    const bool carried =
        std::any_of(rt_.flights.texts.begin(), rt_.flights.texts.end(),
                    [&](const flight::TextFlight& f) { return f.lands(n.path.view(), n.key); });
    if (!carried && spec.secure)
        text::emit::glyphs_in_band(*rt_.text, *layout, o, offsets, quads, raster, band_top, band_bottom);
    else if (!carried)
        text::emit::glyphs_in_band_cached(*rt_.text, layout, o, offsets, quads, raster, band_top,
                                          band_bottom);
    // The coloured spans over the band's glyphs, in order (the last covering a glyph wins): a
    // long Markdown text has thousands of spans and shows a few dozen lines of them.
    coloured_.clear();
    if (offsets && !quads.empty()) {
        const auto [lo, hi] =
            std::minmax_element(quads.begin(), quads.end(),
                                [](const auto& a, const auto& b) { return a.text_offset < b.text_offset; });
        for (const auto& sp : spans)
            if (sp.color && sp.start <= hi->text_offset && lo->text_offset < sp.end)
                coloured_.push_back(&sp);
    }
    for (const auto& q : quads) {
        if (!overlaps(glyph_box(q, o, glyph_zoom), clip))
            continue;
        std::optional<el::Color> c;
        for (const text::el_text::TextSpan* sp : coloured_)
            if (q.text_offset >= sp->start && q.text_offset < sp->end)
                c = *sp->color;
        if (!c && !link_fx_.empty())
            c = links::LinkFx::glyph_color(link_fx_, q.text_offset);
        const float shown = reveal ? reveal_factor(reveal, now, q.text_offset) : 1.0f;
        if (!(shown > 0))
            continue;
        push_glyph(q, blend::premul(colour(c.value_or(base)), encode_, item_opacity * shown), clip, o,
                   glyph_zoom);
    }
    if (n.input && drawn == 0 && !(edit && edit->preedit))
        paint_placeholder(
            n, {np.rect.x, np.rect.y, np.rect.z, k * in[0], k * in[1], k * in[2], false, spec.align}, zoom,
            clip, item_opacity);
    if (edit && (edit->anchor == edit->focus || edit->preedit)) {
        // The caret, over the text; it does not blink.
        paint_helpers::CaretInput c;
        c.layout = layout.get();
        c.rect = np.rect;
        c.pad_left = s_ * in[0];
        c.pad_top = s_ * in[1];
        c.pad_right = s_ * in[2];
        c.wrap = spec.wrap;
        c.align = spec.align;
        c.caret = text_layout::caret_index(*edit, drawn);
        c.text_len = drawn;
        c.line_height = s_ * spec.style.line_height;
        c.font_size = s_ * spec.style.size;
        if (const auto q = paint_helpers::input_caret(c)) {
            // The laid-out text is in pixels already; the zoom scales about the text's origin as
            // the glyphs do.
            const float w = num::max(std::round(1.5f * s_ * zoom), 1.0f);
            const F4 r{o.x + zoom * (q->x - o.x), o.y + zoom * (q->y - o.y), w, zoom * q->h};
            // The input method puts its candidates by the caret where it is drawn: scrolled,
            // stuck or carried along with its field.
            rt_.focus.caret_rect = std::array<float, 4>{r.x / s_, r.y / s_, r.z / s_, r.w / s_};
            const F4 pc = blend::premul(colour(spec.color), encode_, item_opacity);
            if (overlaps(corners_of(r), grow(clip, w)))
                out_.instances.push_back(
                    paint_helpers::rect_inst(r, color::Color{pc.x, pc.y, pc.z, pc.w}, clip, {}, 0));
        }
    }
}

// An empty input's hint, in the input's font and its placeholder colour, on one line where
// the text would start; clipped to the input like its text.
void Walk::paint_placeholder(const Node& n, const TextPlace& place, float zoom, F4 clip, float item_opacity) {
    const el::BoundInput& input = *n.input;
    if (input.placeholder.empty() || !(input.placeholder_color.a > 0))
        return;
    text::text_system::BuildInput in;
    in.text = input.placeholder;
    in.style = &n.text->style;
    in.scale = s_;
    const text::text_system::LayoutRc layout = rt_.text->build_layout(in);
    const auto at = text_origin(place, layout->width(), zoom);
    const text::emit::Origin o{at[0], at[1]};
    std::vector<text::glyph_cache::GlyphQuad>& quads = *quads_;
    quads.clear();
    const color::Color ink = input.placeholder_color;
    rt_.text->set_glyph_inks(ink, {});
    const float raster = raster_scale(zoom, mode_);
    text::emit::glyphs_in_band(*rt_.text, *layout, o, false, quads, raster, (clip.y - o.y) / zoom,
                               (clip.w - o.y) / zoom);
    const F4 pc = blend::premul(colour(ink), encode_, item_opacity);
    for (const auto& q : quads)
        if (overlaps(glyph_box(q, o, zoom / raster), clip))
            push_glyph(q, pc, clip, o, zoom / raster);
    quads.clear();
}

// One glyph in a premultiplied colour, zoomed about the text's origin like the rest of its text.
void Walk::push_glyph(const text::glyph_cache::GlyphQuad& q, F4 pc, F4 clip, text::emit::Origin o,
                      float zoom) {
    auto inst = paint_helpers::glyph_or_image(q, *rt_.text, rt_.images, color::Color{pc.x, pc.y, pc.z, pc.w},
                                              clip, {});
    if (!inst)
        return;
    if (zoom != 1.0f)
        *inst = paint_helpers::zoom_glyph(*inst, o, o, zoom);
    out_.instances.push_back(*inst);
    ++out_.glyphs;
}

void Walk::add_hits(std::size_t i, const Node& n, const NodePaint& np, float scale, const Pose& pose) {
    // A disabled button takes no action but still swallows the press, so what lies below it
    // never hears one.
    const bool hit = interactive(n) || n.flags.disabled;
    const bool help = n.settings && n.settings->tooltip;
    if (!hit && !help)
        return;
    if (exit_mask::is_exiting(mask_, rt_.nodes, rt_.scene, rt_.apply_count, i))
        return;
    F4 r = corners_of(np.rect);
    if (std::fabs(scale - 1.0f) > 1e-5f) {
        // Hits use the unscaled box: a pressed button that shrinks keeps its target.
        const float ax = pose.anchor_x * s_, ay = pose.anchor_y * s_;
        const float ox = (np.shift_x + ax * np.scale_x), oy = (np.shift_y + ay * np.scale_y);
        r = F4{ox + (r.x - ox) / scale, oy + (r.y - oy) / scale, ox + (r.z - ox) / scale,
               oy + (r.w - oy) / scale};
    }
    const F4 clipped = intersect(r, np.clip);
    const geometry::Rect rect =
        geometry::Rect::from_corners(clipped.x / s_, clipped.y / s_, clipped.z / s_, clipped.w / s_);
    if (hit && !rect.empty()) {
        if (n.text && !n.text->links.empty() && !n.text->selectable) {
            // Only the links take presses; between them the pointer reaches what lies below.
            const geometry::Rect drawn = geometry::Rect::from_corners(
                np.rect.x / s_, np.rect.y / s_, (np.rect.x + np.rect.z) / s_, (np.rect.y + np.rect.w) / s_);
            for (const links::LinkBox& b : links::link_boxes(rt_, i, drawn)) {
                const geometry::Rect cut = b.rect.intersect(rect);
                if (!cut.empty())
                    rt_.hit.list.push_back({n.stamp, cut});
            }
        } else {
            rt_.hit.list.push_back({n.stamp, rect});
        }
    }
    if (help)
        out_.tooltip_regions.push_back({rect, n.stamp, rt_.hit.list.size()});
    if (n.handlers && n.handlers->drop && !rect.empty())
        out_.drop_regions.push_back({rect, n.stamp, rt_.hit.list.size()});
}

// A travelling node leaves every layer open around it and paints above the rest of the window;
// the clips of the ancestors whose box it still lies in hold for it again, those it has flown
// out of do not. Rounded ones come back as clip scopes. Returns the node's clip.
F4 Walk::reopen_clips(std::size_t i, F4 rect) {
    F4 clip = render::NO_CLIP;
    if (clip_boxes_.empty())
        return clip;
    std::size_t chain[64];
    std::size_t depth = 0;
    for (std::optional<std::uint64_t> p = rt_.nodes[i].parent; p && depth < 64; p = rt_.nodes[*p].parent)
        chain[depth++] = static_cast<std::size_t>(*p);
    const F4 mine = corners_of(rect);
    while (depth > 0) {
        const std::size_t a = chain[--depth];
        const ClipBox& box = clip_boxes_[a];
        if (!box.on || !inside(mine, box.rect))
            continue;
        if (box.radii != F4{})
            push_clip_scope(a, box.rect, box.radii, clip);
        clip = intersect(clip, box.rect);
    }
    return clip;
}

// Without an order from the runtime, travelling nodes and their subtrees still paint last.
void Walk::order_escaping() {
    const std::size_t count = rt_.nodes.size();
    std::vector<frame::TreeLink> links(count);
    std::vector<std::uint32_t> raised;
    for (std::size_t i = 0; i < count; ++i) {
        const Node& n = rt_.nodes[i];
        if (n.parent)
            links[i].parent = static_cast<std::uint32_t>(*n.parent);
        if (escapes(n))
            raised.push_back(static_cast<std::uint32_t>(i));
    }
    if (raised.empty())
        return;
    frame::paint_order(links, {}, raised, own_order_);
    if (own_order_.size() == count)
        order_ = own_order_;
}

void Walk::paint_node(std::size_t k, std::size_t i) {
    const Node& n = rt_.nodes[i];
    NodePaint& np = out_.nodes[i];
    const NodePaint parent = n.parent ? out_.nodes[*n.parent] : NodePaint{};
    const bool escaping = escapes(n);
    if (escaping) {
        finish_pending();
        while (!layers_.empty())
            close_top();
    } else {
        close_for(i);
    }

    // The per-node lists are kept between passes for the subtrees skipped off screen; a node
    // walked starts from their defaults.
    out_.on_screen_bytes[i] = 0;
    out_.opacity[i] = 1.0f;
    out_.screen[i] = {};
    out_.scroll_edge_fades[i] = 0.0f;
    out_.paint_slots[i] = PaintSlot{};
    cull::CullCache& cull = out_.cull;
    ++cull.walked;
    cull.dirty[i] = 0;
    cull.reach[i] = cull::EMPTY_REACH;
    cull.flags[i] = 0;

    const std::optional<Pose> pose = pose_of(i, n.stamp);
    if (!pose) {
        // Nothing drawn or hit; the children inherit the parent's clip and opacity.
        np = parent;
        np.painted = false;
        np.on_screen = false;
        np.group_open = false;
        out_.painted_rects[i] = n.rect;
        out_.paint_slots[i].clip = clip_rect(np.clip);
        out_.paint_slots[i].turn = parent_turn(i);
        modes_[i] = n.parent ? modes_[*n.parent] : RasterMode::Exact;
        return;
    }
    np = parent;
    np.painted = true;
    np.group_open = false;

    np.hover = tracks_hover(n) ? progress(n.stamp, style_key::HOVER) : parent.hover;
    const float opacity = num::clamp(
        pose->opacity * group_factor(n, parent.hover) * loop_opacity(n) * parent.opacity, 0.0f, 1.0f);
    np.opacity = opacity;

    // Scale about the pose's anchor, composed with the ancestors'.
    const float own = own_scale(n);
    const float sx = pose->scale_x * own, sy = pose->scale_y * own;
    const float ax = pose->anchor_x * s_, ay = pose->anchor_y * s_;
    np.shift_x = parent.scale_x * (ax - ax * sx) + parent.shift_x;
    np.shift_y = parent.scale_y * (ay - ay * sy) + parent.shift_y;
    np.scale_x = parent.scale_x * sx;
    np.scale_y = parent.scale_y * sy;
    const float scale = num::max(np.scale_x, np.scale_y);
    mode_ = raster_mode(i, n, sx, sy);
    modes_[i] = mode_;
    // A sticking node stays at its scroll container's edge, its subtree with it.
    if (sticky_) {
        const auto [dx, dy] = scroll::sticky_shift(rt_, i);
        np.shift_x += dx * s_ * parent.scale_x;
        np.shift_y += dy * s_ * parent.scale_y;
        out_.sticky_shifts[i] = dx != 0 ? dx : dy;
    }
    // Growth rows stack at their tracked heights, their subtrees with them; a row drawn
    // shorter than its layout cuts its content off at its drawn bottom.
    float drawn_height = pose->rect.height;
    float row_fade = -1;
    if (rows_) {
        np.shift_y += rows_->shift[i] * s_ * parent.scale_y;
        if (rows_->height[i] >= 0)
            drawn_height = rows_->height[i];
        row_fade = rows_->fade[i];
    }

    if (escaping)
        follow_travel(n, parent, np);
    // Drawn on whole pixels; read back (reveals, growth rows, flights, layout reads, hits by
    // place) where the scene and the tracks have it, before the snap, so what follows a drawn
    // place sees it move as smoothly as it does.
    F4 placed;
    np.rect = pixel_rect(i, n, *pose, drawn_height, rows_ && rows_->height[i] >= 0, np, placed);
    const float y1 = np.rect.y + np.rect.w;

    // A turned node opens its layer before anything of it is drawn; inside, clips start
    // unbounded and the viewport, which is on the screen, no longer culls.
    out_.paint_slots[i].turn = parent_turn(i);
    F4 outer_clip = parent.clip;
    if (escaping) {
        outer_clip = reopen_clips(i, np.rect);
        np.clip = outer_clip;
        np.fades = F4{};
    }
    if (std::fabs(pose->rotation) > TURNED) {
        open_turn(i, parent, np, pose->rotation, parent.scale_x * ax + parent.shift_x,
                  parent.scale_y * ay + parent.shift_y);
        outer_clip = render::NO_CLIP;
        np.clip = render::NO_CLIP;
        np.fades = F4{};
    }
    const bool turned = out_.paint_slots[i].turn != 0;
    if (row_fade >= 0) {
        np.clip.w = num::min(np.clip.w, y1);
        outer_clip.w = num::min(outer_clip.w, y1);
        const float fade = row_fade * s_ * scale;
        if (fade > 0 && (fade > np.fades.w || np.fades.w <= 0)) {
            np.fades.w = fade;
            np.fade_edges.w = y1;
        }
    }

    // Culling: the rect against the clip and the viewport, both grown by what blur and outlines
    // spread.
    const float own_blur = scale * pose->blur * s_;
    float outline = 0;
    if (n.paint.visuals && n.paint.visuals->outline)
        outline = (n.paint.visuals->outline->width + n.paint.visuals->outline->offset) * s_ * scale;
    if (focused_ && (i == *focused_ || (n.focus && n.focus->ring)))
        outline = num::max(outline, (n.focus && n.focus->ring ? n.focus->ring->width + n.focus->ring->offset
                                                              : WINDOW_RING_WIDTH + WINDOW_RING_OFFSET) *
                                        s_ * scale);
    float shadow_reach = 0;
    if (n.paint.visuals)
        for (const el::Shadow& sh : n.paint.visuals->shadows)
            if (!sh.inset)
                shadow_reach = num::max(shadow_reach, (std::fabs(sh.x) + std::fabs(sh.y) + sh.blur * 1.5f +
                                                       num::max(sh.spread, 0.0f)) *
                                                          s_ * scale);
    const float margin = 3.0f * (parent.blur + own_blur) + outline + shadow_reach + 2.0f;
    const F4 area = grow(turned ? outer_clip : intersect(outer_clip, viewport_), margin);
    np.on_screen = overlaps(grow(corners_of(np.rect), margin), area);
    np.blur = parent.blur + own_blur;

    const std::size_t next_index =
        order_.empty() ? k + 1 : (k + 1 < order_.size() ? order_[k + 1] : order_.size());
    const bool child_follows =
        next_index < rt_.nodes.size() && rt_.nodes[next_index].parent && *rt_.nodes[next_index].parent == i;

    // A soft-edged element fades its own box and its subtree out at its edges; an ancestor's
    // longer fade on a side is kept.
    if (const el::Visuals* v = n.paint.visuals.get(); v && v->fade_edges) {
        const F4 edges = corners_of(np.rect);
        const float k = s_ * scale;
        const float want[4] = {(*v->fade_edges)[0] * k, (*v->fade_edges)[1] * k, (*v->fade_edges)[2] * k,
                               (*v->fade_edges)[3] * k};
        float* len[4] = {&np.fades.x, &np.fades.y, &np.fades.z, &np.fades.w};
        float* at[4] = {&np.fade_edges.x, &np.fade_edges.y, &np.fade_edges.z, &np.fade_edges.w};
        const float edge[4] = {edges.x, edges.y, edges.z, edges.w};
        for (int side = 0; side < 4; ++side)
            if (want[side] > 0 && want[side] > *len[side]) {
                *len[side] = want[side];
                *at[side] = edge[side];
            }
    }
    const std::size_t first_instance = out_.instances.size();

    const F4 radii = radii_of(n, *pose, np.rect, scale);
    if (opacity > VISIBLE && np.on_screen) {
        const float border = num::max(n.paint.border_width, 0.0f) * scale * s_;
        const std::optional<el::FocusRing> ring = ring_of(i);
        const std::size_t items = item_count(n, colour(base_fill(n)), border, ring.has_value());
        const bool marked = !out_.fade_marks.empty() && out_.fade_marks[i];
        bool group = pose->blur > 0 || marked || (opacity < 1.0f && child_follows);
        if (group && items <= 1 && !child_follows)
            group = false;
        float item_opacity = opacity;
        if (cache_plan_->on && !cache_open_ && n.paint.visuals && n.paint.visuals->cache_root &&
            open_cache(i, parent, np, outer_clip, opacity, scale, margin, marked, pose->blur)) {
            group = false;
            item_opacity = 1.0f;
        }
        if (group) {
            layers_.push_back({i, out_.instances.size(), out_.slots.size()});
            render::LayerStyle style;
            style.opacity = opacity;
            style.blur = num::clamp(s_ * pose->blur, 0.0f, 64.0f);
            style.additive = marked;
            out_.instances.push_back(Instance::begin_layer(np.rect, outer_clip, style));
            np.group_open = true;
            item_opacity = 1.0f;
            // The children paint at full opacity inside the group.
            np.opacity = 1.0f;
        }
        if (!replaying_) {
            cast_shadow(n, np.rect, radii, opacity);
            reserve_material(n, np.rect, radii, opacity);
            blur_backdrop(n, np, radii, scale, item_opacity);
            paint_box(n, np, radii, item_opacity, scale, ring);
            paint_text(i, n, np, item_opacity, scale);
        }
    } else if (const el::Visuals* v = n.paint.visuals.get(); v && v->video_surface) {
        surface_paint::unpulled(out_, *v->video_surface);
    }
    if (np.fades != F4{})
        for (std::size_t k2 = first_instance; k2 < out_.instances.size(); ++k2) {
            Instance& inst = out_.instances[k2];
            if (inst.kind() == render::LAYER || inst.kind() == render::ScopeEnd)
                continue;
            const render::U4 f = render::pack_fade(np.fades, np.fade_edges, inst.clip);
            inst.fade.x = f.x;
            inst.fade.y = f.y;
            inst.fade.z = f.z;
        }

    // A pinned list is drawn with its content's end at its drawn bottom, lifted by its slack.
    const bool scrolls =
        types::scroll_mode(n) != types::ScrollMode::None && rt_.scroll.states.contains(n.stamp);
    const float drawn_bottom = pose->rect.y + pose->rect.height;
    const double drawn_y = scrolls ? scroll::drawn_offset(rt_, i, drawn_bottom) : 0.0;
    if (n.settings && n.settings->scroll_edge)
        out_.scroll_edge_fades[i] = fade_scroll_edges(rt_, n, corners_of(np.rect),
                                                      *n.settings->scroll_edge * s_ * scale, drawn_y, np) /
                                    s_;

    if (parents_[i] && clips_children(rt_, n)) {
        // Children are clipped inside the border, so that one reaching the edge (a table's
        // filled header row) never covers it.
        const float b = n.paint.border_color.a > 0 ? num::max(n.paint.border_width, 0.0f) * scale * s_ : 0.0f;
        const F4 own = grow(corners_of(np.rect), -b);
        auto inner = [b](float r) { return r < 0 ? num::min(r + b, 0.0f) : num::max(r - b, 0.0f); };
        const F4 inner_radii{inner(radii.x), inner(radii.y), inner(radii.z), inner(radii.w)};
        np.clip = intersect(outer_clip, own);
        if (!clip_boxes_.empty())
            clip_boxes_[i] = {true, own, inner_radii};
        if (inner_radii != F4{} && child_follows) {
            if (!pending_.on || !inside(pending_.rect, own)) {
                if (pending_.on)
                    scope_pending();
                pending_ = {
                    true, i, own, inner_radii, out_.instances.size(), outer_clip, out_.surfaces.size()};
            }
        }
    }

    // What a later pass needs to skip this node off screen: how far it reaches, counted twice
    // its spread (the cull grows both the rect and the area) and a pixel for rounding, and
    // whether it left anything beyond its per-node records.
    cull.reach[i] = grow(corners_of(np.rect), 2.0f * margin + 1.0f);
    // A video off screen still leaves its version in the surface hash, every pass.
    const bool quiet = !np.on_screen && !turned && !escaping && !scrolls && !sticky_ && !rows_ &&
                       std::fabs(scale - 1.0f) <= 1e-6f && !(n.settings && n.settings->scroll_edge) &&
                       !(n.paint.visuals && n.paint.visuals->video_surface);
    if (quiet) {
        cull.flags[i] |= cull::QUIET;
        cull.inherited[i] = inherited(parent, parent_turn(i));
    }
    if (interactive(n)) {
        cull.flags[i] |= cull::KEYED | cull::OWN_KEYED;
        cull.stamp[i] = n.stamp;
    }

    out_.on_screen_bytes[i] = np.on_screen ? 1 : 0;
    out_.screen[i] = {placed.x / s_, placed.y / s_, placed.z / s_, placed.w / s_};
    out_.painted_rects[i] = {placed.x / s_, placed.y / s_, placed.z / s_, placed.w / s_};
    out_.paint_slots[i].clip = clip_rect(np.clip);
    out_.paint_slots[i].opacity = opacity;
    note_turn(i, np);
    if (cull.flags[i] & cull::OWN_KEYED)
        put_screen_rect(n.stamp, out_.screen[i]);
    if (std::fabs(scale - 1.0f) > 1e-6f)
        out_.screen_scales[n.stamp] = scale;
    out_.opacity[i] = opacity;
    if (opacity > VISIBLE && np.on_screen)
        add_hits(i, n, np, scale, *pose);
    if (np.on_screen && opacity >= 1.0f / 255.0f)
        keep_loop_going(n);

    // A scroll container's content is drawn moved by its offsets.
    if (scrolls) {
        scroll::ScrollState& s = rt_.scroll.states.at(n.stamp);
        np.shift_x -= static_cast<float>(s.x) * s_ * np.scale_x;
        np.shift_y -= static_cast<float>(drawn_y) * s_ * np.scale_y;
        if (types::scroll_mode(n) == types::ScrollMode::StickToBottom)
            s.drawn_at_bottom =
                drawn_at_bottom(i, drawn_y - double(std::max(s.slack.track.value, 0.0f)), drawn_bottom);
    }
}

// Brings the cull records up to the node list and marks what changed since the last pass;
// true when subtrees may be skipped this pass.
bool Walk::prepare_cull() {
    cull::CullCache& c = out_.cull;
    const std::size_t count = rt_.nodes.size();
    const std::uint32_t focused = focused_ ? static_cast<std::uint32_t>(*focused_) : cull::NONE;
    const bool same = c.valid && c.count == count && out_.nodes.size() == count &&
                      c.node_generation == rt_.node_generation && c.apply_count == rt_.apply_count &&
                      c.pixel_scale == s_ && c.ordered == !order_.empty() && c.focused == focused;
    c.focused = focused;
    if (!same) {
        thread_local std::vector<std::uint32_t> parents;
        parents.resize(count);
        for (std::size_t i = 0; i < count; ++i)
            parents[i] = rt_.nodes[i].parent ? static_cast<std::uint32_t>(*rt_.nodes[i].parent) : cull::NONE;
        c.rebuild(parents, order_);
        c.valid = true;
        c.count = count;
        c.node_generation = rt_.node_generation;
        c.apply_count = rt_.apply_count;
        c.pixel_scale = s_;
        c.ordered = !order_.empty();
        return false;
    }
    // Sticking, growth rows and travelling nodes move subtrees with no change to them.
    if (sticky_ || rows_ || !rt_.flights.launched.empty())
        return false;
    const auto mark = [&](std::uint64_t id) {
        const auto it = rt_.id_index.find(id);
        if (it != rt_.id_index.end() && it->second < count)
            c.mark(it->second);
    };
    // Every pose the scene sampled since the last pass; with some missed, nothing is trusted.
    const std::span<const Pose> sampled = rt_.scene.sampled();
    const std::uint64_t fresh = rt_.scene.sample_count() - c.samples_seen;
    if (fresh > sampled.size())
        return false;
    for (const Pose& p : sampled.subspan(sampled.size() - fresh))
        mark(p.id);
    // Tracks the pass reads beside the poses (own scale, press scale, group opacity, fills),
    // loops, word reveals and scroll offsets.
    const quarn_motion::store::AnimationStore& store = rt_.scene.store;
    for (const std::uint32_t t : store.active)
        mark(store.tracks[t].node);
    for (const auto& handles : {std::span(store.changed), std::span(store.touched)})
        for (const quarn_motion::store::TrackHandle h : handles)
            if (store.is_valid(h))
                mark(store.tracks[h.index].node);
    for (const auto& entry : rt_.loop_clocks.loops)
        mark(entry.first);
    for (const auto& entry : rt_.word_reveals)
        mark(entry.first);
    for (const auto& entry : rt_.scroll.states)
        mark(entry.first);
    return true;
}

// Passes over the subtree at paint position `k` when nothing in it changed since it was last
// walked, its parent hands it the same, and it reaches nowhere inside the parent's clip on
// screen: what the last walk left for it still holds. Only its nodes that input finds by id
// are entered again.
bool Walk::skips(std::size_t k, std::size_t i) {
    const cull::CullCache& c = out_.cull;
    if (c.dirty[i] || !(c.flags[i] & cull::QUIET) || c.end[i] <= k)
        return false;
    const std::uint32_t p = c.parent[i];
    const NodePaint parent = p == cull::NONE ? NodePaint{} : out_.nodes[p];
    if (!(c.inherited[i] == inherited(parent, p == cull::NONE ? 0 : out_.paint_slots[p].turn)))
        return false;
    if (overlaps(c.reach[i], intersect(parent.clip, viewport_)))
        return false;
    if (c.flags[i] & cull::KEYED)
        for (std::size_t q = k; q < c.end[i]; ++q) {
            const std::size_t j = order_.empty() ? q : order_[q];
            if (c.flags[j] & cull::OWN_KEYED)
                put_screen_rect(c.stamp[j], out_.screen[j]);
        }
    return true;
}

// Opens the cache layer of root `i` in place of a group: replayed from the texture the
// renderer keeps when its entry was drawn under the same tag, else recorded. A root whose
// subtree changes every frame, or whose scale is still settling, draws without one (false).
bool Walk::open_cache(std::size_t i, const NodePaint& parent, NodePaint& np, F4 outer_clip, float opacity,
                      float scale, float margin, bool marked, float blur) {
    const Node& n = rt_.nodes[i];
    cache_layer::CacheMaps& maps = out_.cache;
    const auto it = maps.entries.find(n.stamp);
    cache_layer::CacheEntry* entry = it == maps.entries.end() ? nullptr : &it->second;
    const bool changing = cache_plan_->changing[i] != 0;
    if (changing && entry)
        entry->refresh = 1;
    const float raster = scale * s_;
    // On the runtime's clock, as every scale settle: a scene clock frozen by a time scale of 0
    // would keep the root waiting, and asking for frames, for good.
    const double now = rt_.time;
    bool waiting = false;
    // A new scale is drawn afresh only once it has held for a moment; until then the root
    // draws without its texture and asks for the frames that show it settle.
    if (entry && entry->epoch != rt_.node_generation && std::fabs(entry->raster_scale - raster) > 1e-4f) {
        if (std::fabs(raster - entry->seen_scale) > 1e-4f) {
            entry->seen_scale = raster;
            entry->time = now;
        }
        if (now - entry->time < SCALE_SETTLE) {
            entry->refresh = 1;
            out_.scale_settling = true;
            waiting = true;
        }
    }
    if (changing || waiting || !(opacity > 0))
        return false;

    cache_layer::CacheLayer& layer = cache_layer_;
    layer = cache_layer::CacheLayer{};
    layer.node = i;
    layer.key = n.stamp;
    layer.origin[0] = np.rect.x;
    layer.origin[1] = np.rect.y;
    layer.size[0] = np.rect.z;
    layer.size[1] = np.rect.w;
    layer.time = now;
    layer.tag = cache_roots::tag(cache_plan_->content[i], cache_plan_->global, parent.hover, np.rect,
                                 rt_.node_generation);
    layer.scale = raster;
    layer.record_scale = raster;
    layer.seen_scale = raster;
    layer.srgb = rt_.records.srgb;
    layer.glyph_mode = rt_.records.glyph_mode;
    layer.head = n.paint.visuals->head;
    // Replayed only from a texture the renderer holds with this very content.
    const auto drawn = maps.rendered.find(n.stamp);
    if (entry && entry->refresh == 0 && entry->tag == layer.tag && drawn != maps.rendered.end() &&
        drawn->second == entry->content_hash) {
        // Shown only where it fits the clip and a texture.
        const float ratio = raster / num::max(entry->raster_scale, 1e-4f);
        const F4 shown{np.rect.x + entry->bounds.x * ratio, np.rect.y + entry->bounds.y * ratio,
                       np.rect.x + entry->bounds.z * ratio, np.rect.y + entry->bounds.w * ratio};
        layer.replayed = inside(shown, grow(outer_clip, margin)) &&
                         std::ceil(shown.z - shown.x) <= cache_layer::MAX_SIDE &&
                         std::ceil(shown.w - shown.y) <= cache_layer::MAX_SIDE;
        if (layer.replayed) {
            layer.cached_count = entry->cached_count;
            layer.record_scale = entry->raster_scale;
        }
    }
    // A rounded clip pending from above cannot reach into the texture: it becomes a scope.
    if (pending_.on)
        scope_pending();
    layer.start_count = out_.instances.size();
    cache_clip_ = outer_clip;
    inputs_kept_ = false;
    layers_.push_back({i, out_.instances.size(), out_.slots.size(), true});
    render::LayerStyle style;
    style.opacity = opacity;
    style.blur = num::clamp(s_ * blur, 0.0f, 64.0f);
    style.additive = marked;
    out_.instances.push_back(Instance::begin_layer(np.rect, outer_clip, style));
    np.group_open = true;
    np.opacity = 1.0f;
    cache_open_ = true;
    replaying_ = layer.replayed;
    return true;
}

// Closes the open cache layer: a replayed one is cut back to its begin record (whatever its
// subtree opened went with it) before the finisher makes it the composite.
void Walk::close_cache(const OpenLayer& l) {
    if (replaying_) {
        out_.instances.resize(l.begin + 1);
        out_.slots.resize(l.first_slot);
        if (out_.instance_z.size() > out_.instances.size())
            out_.instance_z.resize(out_.instances.size());
    }
    if (inputs_kept_ && out_.turned_layers.size() == input_marks_[3]) {
        CachedInput& kept = out_.cached_inputs[rt_.nodes[l.owner].stamp];
        kept.tag = cache_layer_.tag;
        kept.clip = cache_clip_;
        const std::size_t base = input_marks_[0];
        kept.hits.assign(rt_.hit.list.begin() + static_cast<std::ptrdiff_t>(base), rt_.hit.list.end());
        auto regions = [base](std::vector<PaintRegion>& to, const std::vector<PaintRegion>& from,
                              std::size_t at) {
            to.assign(from.begin() + static_cast<std::ptrdiff_t>(at), from.end());
            for (PaintRegion& r : to)
                r.hits -= base;
        };
        regions(kept.tooltips, out_.tooltip_regions, input_marks_[1]);
        regions(kept.drops, out_.drop_regions, input_marks_[2]);
    }
    inputs_kept_ = false;
    std::uint64_t count = out_.instances.size();
    cache_layer::finish(out_.cache,
                        {out_.instances, out_.slots, rt_.options.instance_z ? &out_.instance_z : nullptr},
                        cache_layer_, l.begin, l.first_slot, count, rt_.node_generation);
    cache_open_ = false;
    replaying_ = false;
}

// After the cache root painted: where its descendants' hits and regions start, kept when
// nothing of the subtree can move on its own without changing the tag.
void Walk::mark_cache_inputs() {
    inputs_kept_ = !sticky_ && !rows_ && rt_.flights.launched.empty() && out_.turned_layers.empty();
    input_marks_[0] = rt_.hit.list.size();
    input_marks_[1] = out_.tooltip_regions.size();
    input_marks_[2] = out_.drop_regions.size();
    input_marks_[3] = out_.turned_layers.size();
}

// A replayed root whose subtree nothing touched since it was last walked (the per-node
// records of that walk still hold, as for subtrees passed over off screen) is not walked
// again: its hits and regions come back from that walk.
bool Walk::pass_over_cached(std::size_t k, std::size_t i) {
    const cull::CullCache& c = out_.cull;
    const auto it = out_.cached_inputs.find(rt_.nodes[i].stamp);
    if (it == out_.cached_inputs.end() || it->second.tag != cache_layer_.tag ||
        it->second.clip != cache_clip_ || c.end[i] <= k || sticky_ || rows_ ||
        !rt_.flights.launched.empty() || !out_.turned_layers.empty())
        return false;
    const CachedInput& kept = it->second;
    const std::size_t base = rt_.hit.list.size();
    rt_.hit.list.insert(rt_.hit.list.end(), kept.hits.begin(), kept.hits.end());
    for (PaintRegion r : kept.tooltips) {
        r.hits += base;
        out_.tooltip_regions.push_back(r);
    }
    for (PaintRegion r : kept.drops) {
        r.hits += base;
        out_.drop_regions.push_back(r);
    }
    for (std::size_t q = k + 1; q < c.end[i]; ++q) {
        const std::size_t j = order_.empty() ? q : order_[q];
        if (c.flags[j] & cull::OWN_KEYED)
            put_screen_rect(c.stamp[j], out_.screen[j]);
        const float scale = num::max(out_.nodes[j].scale_x, out_.nodes[j].scale_y);
        if (std::fabs(scale - 1.0f) > 1e-6f)
            out_.screen_scales[rt_.nodes[j].stamp] = scale;
    }
    return true;
}

// Whether a stick-to-bottom container drawn at `offset` showed its content's end: within 0.5
// of its range, followed by its last child's drawn displacement.
bool Walk::drawn_at_bottom(std::size_t i, double offset, float drawn_bottom) const {
    const auto c = scroll::last_live_child(rt_, i);
    if (!c)
        return false;
    const double d = scroll::child_presented(rt_, i, *c, drawn_bottom).value_or(0.0);
    return std::fabs(offset - (scroll::content_extent(rt_, i) + d)) <= scroll::PIN_TOLERANCE;
}

void Walk::run() {
    const std::size_t count = rt_.nodes.size();
    selected_.clear();
    if (rt_.text_selection.selection.anchor_path) {
        selected_ = selection::selected_ranges(rt_);
        std::sort(
            selected_.begin(), selected_.end(),
            [](const selectable::NodeRange& a, const selectable::NodeRange& b) { return a.node < b.node; });
    }
    sticky_ = rt_.summary.sticky;
    // Kept between passes so that its lists keep their capacity.
    thread_local scroll::RowPaint rows;
    scroll::paint_rows(rt_, rows);
    rows_ = rows.any ? &rows : nullptr;
    order_ = rt_.paint_order.size() == count ? std::span<const std::uint32_t>(rt_.paint_order)
                                             : std::span<const std::uint32_t>{};
    decide_focus_ring();
    const bool skipping = prepare_cull();
    out_.cull.walked = 0;
    if (!skipping) {
        out_.nodes.assign(count, NodePaint{});
        out_.on_screen_bytes.assign(count, 0);
        out_.opacity.assign(count, 1.0f);
        out_.screen.assign(count, std::array<float, 4>{});
        out_.painted_rects.assign(count, geometry::Rect{});
        out_.scroll_edge_fades.assign(count, 0.0f);
        out_.paint_slots.assign(count, PaintSlot{});
    }
    // Only a node with children asks its layout style whether it clips them: the style lies
    // far from the rest of the node's data, and most nodes are leaves.
    parents_ = out_.cull.has_children.data();
    thread_local std::vector<RasterMode> modes;
    modes.resize(count, RasterMode::Exact);
    modes_ = modes.data();
    if (sticky_)
        out_.sticky_shifts.assign(count, 0.0f);
    else
        out_.sticky_shifts.clear();
    out_.scene_slots.resize(count, ~std::uint32_t{0});
    out_.snap_slots.resize(count);
    out_.glides.begin_frame({rt_.viewport[0] * s_, rt_.viewport[1] * s_}, rt_.scene_time);
    out_.scale_seen.resize(count);
    out_.scale_settling = false;
    while (!out_.screen_rects.empty())
        out_.spare_screen_rects.push_back(out_.screen_rects.extract(out_.screen_rects.begin()));
    out_.screen_scales.clear();
    out_.turned_layers.clear();
    out_.turn_rects.clear();
    viewport_ = F4{0, 0, rt_.viewport[0] * s_, rt_.viewport[1] * s_};
    encode_ = rt_.records.srgb != 0;
    std::vector<text::glyph_cache::GlyphQuad> quads;
    quads.swap(out_.glyph_scratch);
    quads_ = &quads;
    out_.loop_running = false;
    thread_local cache_roots::Plan plan;
    cache_roots::plan(rt_, mask_, selected_, plan);
    if (out_.cached_inputs.size() > out_.cache.entries.size())
        std::erase_if(out_.cached_inputs,
                      [&](const auto& e) { return !out_.cache.entries.contains(e.first); });
    cache_plan_ = &plan;
    if (rt_.summary.group_fade)
        mark_fades();
    else
        out_.fade_marks.clear();
    if (!rt_.flights.launched.empty()) {
        clip_boxes_.assign(count, ClipBox{});
        if (order_.empty())
            order_escaping();
    }
    for (std::size_t k = 0; k < count; ++k) {
        const std::size_t i = order_.empty() ? k : order_[k];
        if (skipping && skips(k, i)) {
            k = out_.cull.end[i] - 1;
            continue;
        }
        const bool calm = skipping && !out_.cull.dirty[i];
        paint_node(k, i);
        if (cache_open_ && cache_layer_.node == i) {
            if (replaying_ && calm && pass_over_cached(k, i)) {
                k = out_.cull.end[i] - 1;
                continue;
            }
            mark_cache_inputs();
        }
    }
    out_.cull.fold();
    out_.cull.samples_seen = rt_.scene.sample_count();
    finish_pending();
    while (!layers_.empty())
        close_top();
    quads.clear();
    quads.swap(out_.glyph_scratch);
}

} // namespace

bool paint_pass(RuntimeCore& rt, const exit_mask::ExitMask& mask) {
    PaintOutputs& out = rt.paint;
    // Glyphs text flights captured stay in the atlas while they are drawn, and so do the
    // images of the colour glyphs among them.
    rt.text->begin_frame_pinned(flight::pinned_pages(rt.flights.texts));
    for (const flight::TextFlight& f : rt.flights.texts)
        for (const render::Instance& i : f.instances)
            if (i.kind() == render::IMAGE)
                rt.images.keep(static_cast<std::uint64_t>(i.params.x));
    out.instances.clear();
    out.slots.clear();
    out.instance_z.clear();
    rt.hit.list.clear();
    out.hit_areas.clear();
    out.tooltip_regions.clear();
    out.gesture_regions.clear();
    out.drop_regions.clear();
    out.shadow_casters.clear();
    out.material_regions.clear();
    out.surfaces.clear();
    out.surface_hash = 0;
    out.video_playing = false;
    rt.focus.caret_rect.reset();
    out.glyphs = 0;
    out.backdrop_blurs = 0;
    Walk walk(rt, mask);
    walk.run();
    surface_paint::finish(out);
    out.current = true;
    rt.flags.unseen_presence = true;
    return paint_tooltip(rt) || out.loop_running || out.scale_settling || out.glides.moving();
}

} // namespace quarn::runtime::build
