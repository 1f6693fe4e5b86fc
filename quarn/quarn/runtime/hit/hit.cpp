/*
 * Finds the node under a window point by walking the last paint's hit list from its end. Each
 * entry is tested against its rect, in the unturned coordinates of its layer where it has one,
 * then mapped by id to a live node and passed over if that node is inert, exiting or outside the
 * open modal. topmost_hit and topmost_non_target share this walk, and hit_at builds on the first
 * to hand a press on text to an ancestor. Points and node rects are in window points, while layer
 * matrices and clips are in pixels, hence the conversions by pixel_scale.
 */
#include "quarn/quarn/runtime/hit/hit.hpp"

#include <algorithm>
#include <string_view>

#include "base/check.hpp"
#include "quarn/quarn/runtime/hit/links.hpp"
#include "quarn/quarn/runtime/types/exit_mask.hpp"
#include "quarn/quarn/runtime/types/node_list.hpp"

namespace quarn::runtime::hit {

namespace {

bool inside(const Rect& r, float x, float y) { return r.contains({x, y}); }

// The point inside `r` cut by `clip`. An edge of `r` that is unset (NaN) holds nothing, where
// the overlap alone would take the clip's edge in its place.
bool inside_clipped(const Rect& r, const Rect& clip, float x, float y) {
    // NaN is the one float value unequal to itself, so each comparison fails for an unset edge.
    // The right and bottom are tested too because an unset width or height shows only there.
    const bool set = r.x == r.x && r.y == r.y && r.right() == r.right() && r.bottom() == r.bottom();
    return set && inside(r.intersect(clip), x, y);
}

Rect scaled(const Rect& r, float s) {
    return Rect::from_corners(r.x / s, r.y / s, r.right() / s, r.bottom() / s);
}

// The layer a node is drawn in, when it is inside one and has its rect in it.
const turn::Turn* layer_of(const RuntimeCore& rt, std::size_t i) {
    const PaintOutputs& p = rt.paint;
    if (p.turned_layers.empty() || i >= p.paint_slots.size() || i >= p.turn_rects.size())
        return nullptr;
    const std::uint32_t t = p.paint_slots[i].turn;
    // The stored number is one-based: 0 means no layer and 1 names turned_layers[0]. Callers may
    // index turn_rects with the node's index once this function returns a layer, since its size
    // was checked above.
    if (t == 0 || t > p.turned_layers.size())
        return nullptr;
    return &p.turned_layers[t - 1];
}

bool in_layer_box(const turn::Turn& l, float s, float x, float y) {
    // The clip holds two corners, with z and w as the right and bottom edges, not a size. At scale
    // 2 an x of 100 and a z of 300 cover 50 up to but not including 150.
    return x >= l.clip.x / s && y >= l.clip.y / s && x < l.clip.z / s && y < l.clip.w / s;
}

// The window point in the layer's unturned coordinates: the rotation's transpose undoes it.
std::pair<float, float> into_layer(const turn::Turn& l, float s, float x, float y) {
    // The translation comes off before the rotation is undone. For a quarter turn with m01 = -1,
    // m10 = 1 and tx = 100 at scale 1, the point (10, 20) is drawn at (80, 10); here that gives X
    // = -20 and Y = 10, and so (10, 20) again. A matrix that also scaled or skewed would not be
    // undone this way.
    const float X = x * s - l.tx;
    const float Y = y * s - l.ty;
    return {(l.m00 * X + l.m10 * Y) / s, (l.m01 * X + l.m11 * Y) / s};
}

bool has_press_handler(const Node& n) {
    const el::Handlers* h = n.handlers.get();
    return h &&
           (h->on_click || h->on_double_click || h->on_hover_target || h->on_drag || h->drag_out_provider);
}

bool is_modal(const Node& n) {
    return n.handlers && n.handlers->click_outside_mode != el::ClickOutside::NotModal;
}

bool focusable(const Node& n) { return n.focus && n.focus->focusable; }

} // namespace

bool is_exiting(const RuntimeCore& rt, std::size_t i) {
    static const exit_mask::ExitMask NONE;
    return exit_mask::is_exiting(NONE, rt.nodes, rt.scene, 0, i);
}

bool in_scene(const RuntimeCore& rt, std::size_t i) {
    for (std::optional<std::size_t> j = i; j; j = types::parent_of(rt.nodes, *j))
        if (!rt.scene.contains(rt.nodes[*j].stamp))
            return false;
    return true;
}

bool in_modal_scope(const RuntimeCore& rt, std::size_t i) {
    if (!rt.focus.modal_root)
        return true;
    return i < rt.focus.modal_mask.size() && rt.focus.modal_mask[i] != 0;
}

bool is_strong_target(const Node& n) {
    if (has_press_handler(n) || n.input || focusable(n) || is_modal(n) || n.flags.window_drag)
        return true;
    const std::string_view role = n.role ? n.role : "";
    // A disabled button counts even without handlers, so topmost_hit stops at it instead of going
    // on to what lies beneath.
    return (role == "button" && n.flags.disabled) || role == "textbox";
}

bool is_plain_selectable_text(const Node& n) {
    return !is_strong_target(n) && n.text && n.text->selectable && !n.text->secure;
}

bool node_contains(const RuntimeCore& rt, std::size_t i, float x, float y) {
    KESTRIN_ASSERT(i < rt.nodes.size(), "containment test of a node outside the node list");
    const PaintOutputs& p = rt.paint;
    const float s = rt.pixel_scale;
    const std::optional<std::size_t> parent = types::parent_of(rt.nodes, i);
    if (const turn::Turn* l = layer_of(rt, i)) {
        if (!in_layer_box(*l, s, x, y))
            return false;
        const auto [px, py] = into_layer(*l, s, x, y);
        Rect clip = scaled(NO_CLIP_RECT, s);
        // The parent's clip is in layer coordinates only when the parent sits in the same layer.
        // Otherwise nothing cuts the rect here beyond the layer box already tested in window
        // coordinates.
        if (parent && *parent < p.paint_slots.size() && *parent < p.turn_rects.size() &&
            p.paint_slots[*parent].turn == p.paint_slots[i].turn)
            clip = scaled(p.turn_rects[*parent].clip, s);
        return inside_clipped(p.turn_rects[i].local, clip, px, py);
    }
    const Rect& r = i < p.painted_rects.size() ? p.painted_rects[i] : rt.nodes[i].rect;
    Rect clip = scaled(NO_CLIP_RECT, s);
    if (parent && *parent < p.paint_slots.size())
        clip = scaled(p.paint_slots[*parent].clip, s);
    return inside_clipped(r, clip, x, y);
}

bool hit_contains_turned(const RuntimeCore& rt, std::uint64_t id, const Rect& rect, float x, float y) {
    const auto it = rt.id_index.find(id);
    if (it != rt.id_index.end() && it->second < rt.nodes.size()) {
        const std::size_t i = it->second;
        const PaintOutputs& p = rt.paint;
        if (i < p.paint_slots.size() && p.paint_slots[i].turn != 0 &&
            p.paint_slots[i].turn <= p.turned_layers.size()) {
            // The entry's rect is compared in the layer's unturned coordinates, so the point is
            // moved and the rect stays as it is. The layer's clip applies after turning and is
            // therefore tested with the window point.
            const turn::Turn& l = p.turned_layers[p.paint_slots[i].turn - 1];
            if (!in_layer_box(l, rt.pixel_scale, x, y))
                return false;
            const auto [px, py] = into_layer(l, rt.pixel_scale, x, y);
            return inside(rect, px, py);
        }
    }
    return inside(rect, x, y);
}

namespace {

// The hit entries under the point from the top down, each live node handed to `visit` (its index
// and record) until it answers true; that node is the answer.
template <class Visit>
std::optional<std::size_t> walk_down(const RuntimeCore& rt, float x, float y, Visit&& visit) {
    const auto& list = rt.hit.list;
    const bool turned = !rt.paint.turned_layers.empty();
    for (auto e = list.rbegin(); e != list.rend(); ++e) {
        // Without any turned layer the plain test is enough and saves an id lookup for each entry.
        if (turned ? !hit_contains_turned(rt, e->id, e->rect, x, y) : !inside(e->rect, x, y))
            continue;
        // An entry whose id no longer leads to a node in the list is passed over, and the walk
        // goes on below it.
        const auto it = rt.id_index.find(e->id);
        if (it == rt.id_index.end() || it->second >= rt.nodes.size())
            continue;
        const std::size_t i = it->second;
        const Node& n = rt.nodes[i];
        if (n.flags.inert || !in_modal_scope(rt, i) || is_exiting(rt, i))
            continue;
        if (visit(i, n))
            return i;
    }
    return std::nullopt;
}

bool is_target(const Node& n) { return is_strong_target(n) || is_plain_selectable_text(n); }

} // namespace

std::optional<std::size_t> topmost_hit(const RuntimeCore& rt, float x, float y) {
    return walk_down(rt, x, y, [](std::size_t, const Node& n) { return is_target(n); });
}

std::optional<std::size_t> topmost_non_target(const RuntimeCore& rt, float x, float y,
                                              bool (*wanted)(const RuntimeCore&, std::size_t)) {
    std::optional<std::size_t> answer;
    walk_down(rt, x, y, [&](std::size_t i, const Node& n) {
        // Answering true at a target ends the walk with the answer still empty, so nothing beneath
        // a target is reported. The walk's own result is ignored because it would name that
        // target.
        if (is_target(n))
            return true;
        if (wanted(rt, i))
            answer = i;
        return answer.has_value();
    });
    return answer;
}

std::optional<std::size_t> hit_at(const RuntimeCore& rt, float x, float y) {
    const std::optional<std::size_t> t = topmost_hit(rt, x, y);
    if (!t)
        return std::nullopt;
    const Node& n = rt.nodes[*t];
    // Only selectable, unconcealed text without a press handler or input of its own goes on to the
    // search for an ancestor.
    if (n.input || !n.text || !n.text->selectable || n.text->secure || has_press_handler(n))
        return t;
    if (links::link_at(rt, *t, x, y))
        return t;
    for (const std::size_t a : types::ancestors(rt.nodes, *t)) {
        const Node& up = rt.nodes[a];
        // The climb stops at a modal before its handlers are looked at, so the press stays with
        // the text and does not go to the modal or anything outside it. A label in a clickable
        // button gives the button; a label with no such ancestor gives itself.
        if (up.flags.inert || !in_modal_scope(rt, a) || is_modal(up) || is_exiting(rt, a))
            return t;
        if (has_press_handler(up) || focusable(up))
            return a;
    }
    return t;
}

Rect turned_rect(const RuntimeCore& rt, std::uint64_t id, const Rect& rect) {
    const PaintOutputs& p = rt.paint;
    if (p.turned_layers.empty() || rt.id_index.empty())
        return rect;
    const auto it = rt.id_index.find(id);
    if (it == rt.id_index.end() || it->second >= p.paint_slots.size())
        return rect;
    const std::uint32_t t = p.paint_slots[it->second].turn;
    if (t == 0 || t > p.turned_layers.size())
        return rect;
    const turn::Turn& l = p.turned_layers[t - 1];
    const float s = rt.pixel_scale;
    float x0 = 0, y0 = 0, x1 = 0, y1 = 0;
    // The first corner seeds the bounds; starting from the zeros would stretch the box to the
    // origin. With the quarter turn described at into_layer, a 30 by 10 rect at (0, 0) becomes a
    // box from (90, 0) to (100, 30), before the layer's clip cuts it.
    bool first = true;
    for (const auto& [cx, cy] : {std::pair{rect.x, rect.y}, std::pair{rect.right(), rect.y},
                                 std::pair{rect.x, rect.bottom()}, std::pair{rect.right(), rect.bottom()}}) {
        const float px = cx * s, py = cy * s;
        const float X = l.m00 * px + l.m01 * py + l.tx;
        const float Y = l.m10 * px + l.m11 * py + l.ty;
        x0 = first ? X : std::min(x0, X);
        y0 = first ? Y : std::min(y0, Y);
        x1 = first ? X : std::max(x1, X);
        y1 = first ? Y : std::max(y1, Y);
        first = false;
    }
    return Rect::from_corners(std::max(x0 / s, l.clip.x / s), std::max(y0 / s, l.clip.y / s),
                              std::min(x1 / s, l.clip.z / s), std::min(y1 / s, l.clip.w / s));
}

RectPoint node_rect_with_point(const RuntimeCore& rt, std::size_t i, float x, float y) {
    KESTRIN_ASSERT(i < rt.nodes.size(), "rect of a node outside the node list");
    if (const turn::Turn* l = layer_of(rt, i)) {
        const auto [px, py] = into_layer(*l, rt.pixel_scale, x, y);
        return {rt.paint.turn_rects[i].local, px, py};
    }
    if (i < rt.paint.painted_rects.size()) {
        const Rect& d = rt.paint.painted_rects[i];
        // A painted rect with neither width nor height counts as not painted, and the laid-out
        // rect stands in. One positive side is enough to use it. The point is returned whether or
        // not it lies inside the rect.
        if (d.width > 0 || d.height > 0)
            return {d, x, y};
    }
    return {rt.nodes[i].rect, x, y};
}

std::optional<std::size_t> indexed_node(const RuntimeCore& rt, std::string_view path) {
    // Layout names every path once (`key_ids`) and the node list indexes the names; a path is
    // live in at most one node (repeated keys are renamed), so a live node found this way is
    // the first live one.
    const auto k = rt.key_ids.find(path);
    if (k == rt.key_ids.end())
        return std::nullopt;
    const auto it = rt.id_index.find(k->second);
    // The index can lag behind the node list, so the node found must still carry the path that was
    // asked for.
    if (it == rt.id_index.end() || it->second >= rt.nodes.size() || rt.nodes[it->second].path.view() != path)
        return std::nullopt;
    return static_cast<std::size_t>(it->second);
}

std::optional<std::size_t> node_by_key(const RuntimeCore& rt, std::string_view path) {
    if (const auto i = indexed_node(rt, path); i && !is_exiting(rt, *i) && in_scene(rt, *i))
        return i;
    // Reached also when the indexed node is leaving or not held by the scene, since another node
    // may carry the same path. A path that no node carries costs a walk of the whole list.
    for (std::size_t i = 0; i < rt.nodes.size(); ++i)
        if (rt.nodes[i].path.view() == path && !is_exiting(rt, i) && in_scene(rt, i))
            return i;
    return std::nullopt;
}

} // namespace quarn::runtime::hit
