/*
 * Fills the paint outputs of a runtime from the laid-out rects of its nodes, without drawing
 * anything. A first walk derives each node's clip, opacity and drawn rect from those of its
 * parent. A second walk, which needs the clips of the first, collects drop regions and hit
 * entries. Rects are in points throughout, except the clip in a paint slot, which is multiplied by
 * the pixel scale.
 */
#include "quarn/quarn/runtime/testing/paint_stand_in.hpp"

#include <algorithm>

#include "quarn/quarn/runtime/hit/hit.hpp"
#include "quarn/quarn/runtime/hit/links.hpp"

namespace quarn::runtime::testing {

namespace {

using Corners = std::array<float, 4>;

// Edges are left, top, right, bottom. Rects that do not overlap give an inverted result that
// callers must test for: [0, 0, 10, 10] with [20, 0, 30, 10] gives [20, 0, 10, 10].
Corners meet(const Corners& a, const Corners& b) {
    return {std::max(a[0], b[0]), std::max(a[1], b[1]), std::min(a[2], b[2]), std::min(a[3], b[3])};
}

bool clips(const RuntimeCore& rt, const Node& n) {
    const layout::NodeId id = types::layout_node_id(n.layout_node);
    if (!rt.layout.contains(id))
        return false; // a leaving node whose layout is gone
    const layout::Style& s = rt.layout.style(id);
    return s.overflow_x != layout::Overflow::Visible || s.overflow_y != layout::Overflow::Visible;
}

bool candidate(const Node& n) {
    const el::Handlers* h = n.handlers.get();
    const bool pointer = h && (h->on_click || h->on_double_click || h->on_secondary_click ||
                               h->on_hover_target || h->on_hover || h->on_pointer_move || h->on_drag ||
                               h->drag_out_provider || h->gestures || h->click_outside_mode != 2);
    const std::string_view role = n.role ? n.role : "";
    return pointer || n.input || role == "textbox" || n.flags.disabled || n.flags.window_drag ||
           (n.focus && n.focus->focusable) || (n.text && n.text->selectable);
}

} // namespace

void paint_stand_in(RuntimeCore& rt) {
    PaintOutputs& p = rt.paint;
    const std::size_t count = rt.nodes.size();
    const float s = rt.pixel_scale;
    p.hit_list.clear();
    p.drop_regions.clear();
    p.turned_layers.clear();
    p.turn_rects.clear();
    p.paint_slots.assign(count, PaintSlot{});
    p.painted_rects.assign(count, {});
    std::vector<Corners> clip_pt(count, {-NO_CLIP_EDGE, -NO_CLIP_EDGE, NO_CLIP_EDGE, NO_CLIP_EDGE});
    for (std::size_t i = 0; i < count; ++i) {
        const Node& n = rt.nodes[i];
        Corners in_force{-NO_CLIP_EDGE, -NO_CLIP_EDGE, NO_CLIP_EDGE, NO_CLIP_EDGE};
        float opacity = n.paint.opacity;
        // A parent's clip and opacity are taken only when it comes earlier in the list, since only
        // then has this walk computed them.
        if (n.parent && *n.parent < i) {
            in_force = clip_pt[*n.parent];
            opacity *= p.paint_slots[*n.parent].opacity;
        }
        const Corners drawn = n.parent ? meet(n.rect, in_force) : n.rect;
        const float w = std::max(drawn[2] - drawn[0], 0.0f), h = std::max(drawn[3] - drawn[1], 0.0f);
        p.painted_rects[i] = {drawn[0], drawn[1], w, h};
        // A node's overflow cuts its children and not itself, so its rect joins the clip it hands
        // on but not the one it was drawn under.
        clip_pt[i] = clips(rt, n) ? meet(in_force, n.rect) : in_force;
        p.paint_slots[i] = {
            {clip_pt[i][0] * s, clip_pt[i][1] * s, clip_pt[i][2] * s, clip_pt[i][3] * s}, 0, opacity};
    }
    for (std::size_t i = 0; i < count; ++i) {
        const Node& n = rt.nodes[i];
        const Corners in_force =
            n.parent ? clip_pt[*n.parent] : Corners{-NO_CLIP_EDGE, -NO_CLIP_EDGE, NO_CLIP_EDGE, NO_CLIP_EDGE};
        if (n.handlers && n.handlers->drop && !hit::is_exiting(rt, i)) {
            const Corners r = n.parent ? meet(n.rect, in_force) : n.rect;
            // The strict comparison drops empty and inverted overlaps. The region stores the hit
            // list's present length, which separates the entries before it from those after it.
            if (r[0] < r[2] && r[1] < r[3])
                p.drop_regions.push_back({r, n.stamp, p.hit_list.size()});
        }
        if (!candidate(n) || n.flags.inert || !hit::in_modal_scope(rt, i) || hit::is_exiting(rt, i))
            continue;
        if (n.text && !n.text->links.empty() && !n.text->selectable) {
            for (const links::LinkBox& b : links::link_boxes(rt, i, n.rect)) {
                const Corners r = meet(b.rect, in_force);
                if (r[0] < r[2] && r[1] < r[3])
                    p.hit_list.push_back({n.stamp, r});
            }
            // Such text is hit only on its link boxes, so the entry for its whole rect must not
            // follow.
            continue;
        }
        const Corners r = n.parent ? meet(n.rect, in_force) : n.rect;
        if (r[0] < r[2] && r[1] < r[3])
            p.hit_list.push_back({n.stamp, r});
    }
}

} // namespace quarn::runtime::testing
