#include "quarn/quarn/runtime/elements/elements.hpp"

#include <algorithm>
#include <cmath>
#include <span>

#include "quarn/motion/scene/scene.hpp"
#include "quarn/motion/store/typed.hpp"
#include "quarn/quarn/runtime/elements/boxes.hpp"
#include "quarn/quarn/runtime/focus/focus.hpp"
#include "quarn/quarn/runtime/hit/links.hpp"
#include "quarn/quarn/runtime/keyboard/caret.hpp"
#include "quarn/quarn/runtime/paint/paint_pose.hpp"
#include "quarn/quarn/runtime/place/anchor.hpp"
#include "quarn/quarn/runtime/selection/ranges.hpp"
#include "quarn/quarn/runtime/types/node_list.hpp"
#include "quarn/quarn/text/text_system.hpp"

namespace quarn::runtime::elements {

namespace {

using quarn_motion::store::PropKey;
using Rect = std::array<float, 4>;

namespace prop_key = quarn_motion::scene::key;
// The motion kinds a live binding declares, by its target: opacity, offset, scale, fill
// colour, frame, then the targets driven as blur.
constexpr std::uint32_t BINDING_INTENT[] = {4, 1, 3, 0, 3, 0, 6, 2, 5};
// A group hover whose motion turns off at once.
constexpr std::uint32_t SNAP_HOVER_INTENT = 0x14;
// Tracks that move an element's box, in the order they are asked about: frame, travel,
// presence, offset, scale, press-scale, scale style, rotation.
constexpr PropKey MOTION_KEYS[] = {prop_key::FRAME,     prop_key::TRAVEL,  prop_key::PRESENCE,
                                   prop_key::OFFSET,    prop_key::SCALE,   prop_key::PRESS_SCALE,
                                   prop_key::OWN_SCALE, prop_key::ROTATION};
// How far a drawn box may sit from its layout box and still be at rest (points).
constexpr float AT_REST = 0.01f;
// A travelling element is drawn above every clip: its clip reaches this far (device pixels).
constexpr float UNCLIPPED = 1'000'000.0f;

float amount(const RuntimeCore& rt, std::uint64_t id, PropKey key) {
    const auto v = quarn_motion::store::typed::current_f32(rt.scene.store, id, key);
    return v ? std::clamp(*v, 0.0f, 1.0f) : 0.0f;
}

// Under reduced motion loops stand at their start, all but a sequence: it has played to its
// end at once, and that is where it shows.
bool still_loop(const RuntimeCore& rt, const Node& n) {
    return rt.scene.reduced_motion() &&
           !(n.settings && n.settings->looping &&
             n.settings->looping->pattern.kind == quarn_motion::looping::LoopKind::Sequence);
}

// `r` cut to the clip corners (x0, y0, x1, y1); never a negative size.
Rect clipped(const Rect& r, float cx0, float cy0, float cx1, float cy1) {
    const float x0 = std::max(r[0], cx0), y0 = std::max(r[1], cy0);
    const float x1 = std::min(r[0] + r[2], cx1), y1 = std::min(r[1] + r[3], cy1);
    return {x0, y0, std::max(x1 - x0, 0.0f), std::max(y1 - y0, 0.0f)};
}

// A help text shown only while its text is cut off: elided, or one line wider than the room
// its box leaves it.
bool cut_off(const RuntimeCore& rt, const Node& n) {
    if (!n.text || !n.text_cache)
        return false;
    if (n.text_cache->elided)
        return true;
    if (n.text->wrap || n.text->truncate || n.text->max_lines != 0 || !n.text_cache->layout)
        return false;
    const auto* layout = static_cast<const text::text_system::Layout*>(n.text_cache->layout.get());
    const std::array<float, 4> insets = types::content_insets(n);
    const float room = std::max(n.rect.width - insets[0] - insets[2], 0.0f);
    return layout->width() > rt.pixel_scale * room + 0.5f;
}

std::optional<std::string_view> help_of(const RuntimeCore& rt, const Node& n) {
    if (!n.settings || !n.settings->tooltip)
        return std::nullopt;
    if (n.settings->tooltip_flag && !cut_off(rt, n))
        return std::nullopt;
    return *n.settings->tooltip;
}

// The spans of node i's text: links first, then marks. The element's own record hands its
// focus over to its links.
void append_spans(const RuntimeCore& rt, std::size_t i, ElementInfo& element, std::vector<ElementInfo>& out) {
    const Node& n = *(rt.nodes.begin() + std::ptrdiff_t(i));
    const ElementInfo base = element;
    const auto span = [&](std::string_view suffix, std::size_t k, std::uint32_t start, std::uint32_t end,
                          const std::vector<links::LinkBox>& drawn, const std::vector<links::LinkBox>& laid) {
        ElementInfo& e = out.emplace_back(base);
        e.path = base.path + std::string(suffix) + std::to_string(k);
        e.node.reset();
        e.parent = i;
        e.name.reset(); // its element's name is its element's; the span goes by its path
        e.text.reset();
        e.selected.reset();
        e.help.reset();
        if (!base.secure)
            e.text = n.text->source_slice(start, end);
        e.label = e.text;
        if (const auto u = union_of(drawn, k))
            e.rect = xywh(*u);
        if (const auto u = union_of(laid, k))
            e.target = xywh(*u);
        e.visible = clipped(e.rect, base.visible[0], base.visible[1], base.visible[0] + base.visible[2],
                            base.visible[1] + base.visible[3]);
        return &e;
    };
    if (!n.text->links.empty()) {
        element.focusable = element.focused = element.focus_visible = false;
        const links::LinkState state = links::hovered_link(rt, i);
        const auto drawn =
            links::link_boxes(rt, i, geometry::Rect{base.rect[0], base.rect[1], base.rect[2], base.rect[3]});
        const auto laid = links::link_boxes(rt, i, n.rect);
        for (std::size_t k = 0; k < n.text->links.size(); ++k) {
            const auto& link = n.text->links[k];
            ElementInfo* e = span("#link-", k, link.start, link.end, drawn, laid);
            e->role = link.name ? link.name : "link";
            e->key = link.url;
            if (link.title)
                e->label = *link.title;
            e->hover = state.hovered && state.hovered_index == k ? 1 : 0;
            e->press = state.pressed && state.hovered_index == k ? 1 : 0;
            e->focused = base.focused && rt.focus.link == k;
            e->focus_visible = e->focused && rt.focus.visible;
        }
    }
    if (!n.text->highlights.empty()) {
        const auto drawn = links::mark_boxes(
            rt, i, geometry::Rect{base.rect[0], base.rect[1], base.rect[2], base.rect[3]}, 1.0f);
        const auto laid = links::mark_boxes(rt, i, n.rect, 1.0f);
        for (std::size_t k = 0; k < n.text->highlights.size(); ++k) {
            const auto& mark = n.text->highlights[k];
            ElementInfo* e = span("#mark-", k, mark.start, mark.end, drawn, laid);
            e->role = "mark";
            e->key = mark.key ? std::optional<std::string_view>(*mark.key) : std::nullopt;
            e->focusable = e->focused = e->focus_visible = false;
            e->hover = e->press = 0;
        }
    }
}

// The colour a colour track shows now, while it runs; `base` otherwise.
el::Color animated(const RuntimeCore& rt, std::uint64_t id, PropKey key, el::Color base) {
    const auto& store = rt.scene.store;
    if (!quarn_motion::store::typed::is_track_live(store, id, key))
        return base;
    const auto c = quarn_motion::store::typed::current_color(store, id, key);
    return c ? el::Color{c->r, c->g, c->b, c->a} : base;
}

// What a node on another's anchor chain lends it: its motion, its growth and its scrolling.
struct ChainMark {
    bool moving = false, glide = false, scroll = false;
    std::uint32_t intent = 0;
    bool animated = false; // its own tracks or loop: what moves the node itself
};

bool track_moving(const RuntimeCore& rt, std::uint64_t id) {
    const auto t = rt.scroll.row_tracks.find(id);
    return t != rt.scroll.row_tracks.end() && t->second.moving();
}

ChainMark own_mark(const RuntimeCore& rt, const Node& n) {
    ChainMark m;
    m.intent = intent(n);
    m.glide = track_moving(rt, n.stamp);
    m.animated = is_moving(rt, n.stamp);
    m.moving = m.animated;
    if (const auto g = rt.scroll.growth_rows.find(n.stamp);
        g != rt.scroll.growth_rows.end() && g->second.animating)
        m.moving = true;
    if (const auto sc = rt.scroll.states.find(n.stamp); sc != rt.scroll.states.end()) {
        const scroll::ScrollState& st = sc->second;
        m.moving = m.moving || st.slack.track.value > 0 || st.slack.changed || st.glide_x_active ||
                   st.glide_y_active;
        m.scroll = st.user_scrolled || std::fabs(st.momentum_x) > 1 || std::fabs(st.momentum_y) > 1;
    }
    return m;
}

// A group-opacity element inside a hover-styled one whose hover motion animates on and turns
// off at once: the group's fade snaps with it.
std::uint32_t group_hover_intent(const RuntimeCore& rt, std::size_t i) {
    std::optional<std::size_t> k = i;
    while (k && !(rt.nodes[*k].paint.visuals && rt.nodes[*k].paint.visuals->group_opacity))
        k = types::parent_of(rt.nodes, *k);
    if (!k)
        return 0;
    for (const std::size_t a : types::ancestors(rt.nodes, *k)) {
        const Node& h = rt.nodes[a];
        const el::Visuals* v = h.paint.visuals.get();
        if (h.paint.hover_color.a <= 0 && !(v && v->hover_target))
            continue;
        const el::MotionPair* pair = v && v->motion_pair ? v->motion_pair.get() : h.motion_pair.get();
        if (!pair)
            return 0;
        constexpr auto NONE = std::uint32_t(quarn_motion::layer::LayerKind::None);
        const bool snaps = pair->enter.layer.kind != NONE && pair->exit.layer.kind == NONE;
        return snaps ? SNAP_HOVER_INTENT : 0;
    }
    return 0;
}

} // namespace

std::uint32_t intent(const Node& n) {
    if (!n.shared)
        return 0;
    std::uint32_t bits = 0;
    for (const live::Bound& b : n.shared->bound)
        if (!b.spring && b.target < std::size(BINDING_INTENT))
            bits |= BINDING_INTENT[b.target];
    return bits;
}

bool is_moving(const RuntimeCore& rt, std::uint64_t id) {
    const auto& store = rt.scene.store;
    for (PropKey key : MOTION_KEYS)
        if (quarn_motion::store::typed::is_track_live(store, id, key))
            return true;
    if (props::paint_pose_springing(store, id))
        return true;
    if (rt.scene.reduced_motion())
        return false;
    const auto loop = rt.loop_clocks.loops.find(id);
    return loop != rt.loop_clocks.loops.end() && loop->second.active(rt.scene_time);
}

void elements(const RuntimeCore& rt, std::vector<ElementInfo>& out, Detail detail) {
    out.clear();
    out.reserve(rt.nodes.size() + rt.flights.texts.size());
    const auto& paint = rt.paint;
    const float s = rt.pixel_scale > 0 ? rt.pixel_scale : 1.0f;
    // Per node: its record's place in `out`, and whether it is leaving with an ancestor.
    std::vector<std::uint32_t> record_of(rt.nodes.size(), UINT32_MAX);
    std::vector<std::uint8_t> exiting(rt.nodes.size(), 0);
    std::vector<selectable::NodeRange> ranges;
    if (detail == Detail::Full)
        ranges = selection::selected_ranges(rt);
    // Per node, what its anchor chain lends it: an anchored node's chain starts at its
    // target, any other's at its parent, both earlier in the list.
    const std::span<const Node> nodes(rt.nodes.begin(), rt.nodes.end());
    std::vector<ChainMark> own(rt.nodes.size()), chain(rt.nodes.size());
    for (std::size_t i = 0; i < rt.nodes.size(); ++i) {
        own[i] = own_mark(rt, rt.nodes[i]);
        if (const auto up = anchor::step_up(nodes, i); up && *up < i) {
            const ChainMark &a = own[*up], &c = chain[*up];
            chain[i] = {a.moving || c.moving, a.glide || c.glide, a.scroll || c.scroll, a.intent | c.intent,
                        false};
        }
    }

    for (std::size_t i = 0; i < rt.nodes.size(); ++i) {
        const Node& n = rt.nodes[i];
        const std::optional<std::size_t> parent =
            n.parent && *n.parent < i ? std::optional<std::size_t>(*n.parent) : std::nullopt;
        const std::optional<quarn_motion::scene::Pose> pose = rt.scene.presented(n.stamp);
        exiting[i] = (pose && pose->phase == 2) || (parent && exiting[*parent]);
        // A node the scene has not shown yet, or no longer holds, is not on screen.
        if (!pose)
            continue;
        const flight::TextFlight* landing = nullptr;
        for (const flight::TextFlight& f : rt.flights.texts)
            if (f.lands(n.path.view(), n.key)) {
                landing = &f;
                break;
            }

        record_of[i] = std::uint32_t(out.size());
        ElementInfo& r = out.emplace_back();
        r.path.assign(n.path.view());
        if (n.key)
            r.key = *n.key;
        r.role = n.role;
        r.node = i;
        r.parent = parent;
        r.exiting = exiting[i];
        if (n.settings) {
            if (n.settings->static_text)
                r.name = n.settings->static_text;
            if (const auto& ns = n.settings->inherited_text_pair) {
                r.cls = (*ns)[0];
                r.host = (*ns)[1];
            }
        }

        // The pose placed as the paint pass places it (the ancestors' scales and scroll
        // offsets), before its snap to device pixels, so motion reads smoothly.
        const std::array<float, 4> layout{n.rect.x, n.rect.y, n.rect.width, n.rect.height};
        const NodePaint above = parent && *parent < paint.nodes.size() ? paint.nodes[*parent] : NodePaint{};
        const float ax = pose->anchor_x * s, ay = pose->anchor_y * s;
        const float shift_x = above.scale_x * (ax - ax * pose->scale_x) + above.shift_x;
        const float shift_y = above.scale_y * (ay - ay * pose->scale_y) + above.shift_y;
        const float scale_x = above.scale_x * pose->scale_x, scale_y = above.scale_y * pose->scale_y;
        const float x0 = pose->rect.x * s * scale_x + shift_x;
        const float y0 = pose->rect.y * s * scale_y + shift_y;
        const float x1 = (pose->rect.x + pose->rect.width) * s * scale_x + shift_x;
        const float y1 = (pose->rect.y + pose->rect.height) * s * scale_y + shift_y;
        r.rect = {x0 / s, y0 / s, (x1 - x0) / s, (y1 - y0) / s};
        // Layout's box goes where the drawn one went, so the two differ only by the motion.
        const std::array<float, 4> drawn{pose->rect.x, pose->rect.y, pose->rect.width, pose->rect.height};
        bool away = false;
        for (int k = 0; k < 4; ++k) {
            const float d = layout[k] - drawn[k];
            r.target[k] = r.rect[k] + d;
            away = away || std::fabs(d) > AT_REST;
        }
        r.moving = landing || away || own[i].animated || own[i].glide || chain[i].moving;
        r.anchor_glide = chain[i].glide;
        r.anchor_scroll = chain[i].scroll;
        r.intent = own[i].intent | group_hover_intent(rt, i) | chain[i].intent;
        if (!rt.scroll.virtual_lists.empty() && rt.scroll.virtual_lists.count(std::string(n.path.view()))) {
            const el::Visuals* v = n.paint.visuals.get();
            r.bare_virtual_list =
                n.paint.fill.a <= 0 && n.paint.border_width <= 0 && !n.text && !(v && !v->shadows.empty());
        }
        r.scale = std::max(pose->scale_x, pose->scale_y);
        r.blur = pose->blur;
        r.radius = pose->corners.r[0];
        r.opacity = i < paint.opacity.size() ? paint.opacity[i] : pose->opacity;

        // The clip in force is the parent's (device pixels, corners). A travelling element is
        // drawn above every clip; text a flight lands on is drawn by the flight, in its clip.
        const bool launched = rt.flights.launched.contains(n.stamp);
        if (landing) {
            // Where the flight's box is now, as far faded in as it is, at its own size.
            const flight::Box b = landing->current;
            r.rect = {b.x, b.y, b.w, b.h};
            r.visible = clipped(r.rect, landing->clip.x, landing->clip.y, landing->clip.z, landing->clip.w);
            r.opacity = landing->alphas_now.in;
            r.scale = 1;
            r.blur = 0;
            r.revealing = true;
        } else if (launched) {
            r.visible = clipped(r.rect, -UNCLIPPED / s, -UNCLIPPED / s, UNCLIPPED / s, UNCLIPPED / s);
        } else if (parent && *parent < paint.nodes.size() && i < paint.screen.size()) {
            const render::F4& c = paint.nodes[*parent].clip;
            r.visible = clipped(r.rect, c.x / s, c.y / s, c.z / s, c.w / s);
        } else {
            r.visible = r.rect;
        }
        if (!r.revealing)
            if (const auto words = rt.loop_clocks.word_reveals.find(n.stamp);
                words != rt.loop_clocks.word_reveals.end() && !words->second.empty())
                r.revealing = true;
        if (detail == Detail::Motion)
            continue;

        // A focus highlight stands in for hover while the focus shows, or while hovering put
        // the focus there (a focus action).
        r.hover = focus::item_highlight(rt, n) ? 1.0f : amount(rt, n.stamp, prop_key::HOVER);
        r.press = amount(rt, n.stamp, prop_key::PRESS);
        r.focusable = n.focus && n.focus->focusable;
        r.item_selected = n.focus && n.focus->focus_selected;
        if (n.settings)
            r.expanded = n.settings->expanded;
        r.focused = rt.focus.key && *rt.focus.key == r.path;
        r.focus_visible = r.focused && rt.focus.visible;
        r.inert = n.flags.inert != 0 || r.exiting;
        r.secure = (n.settings && n.settings->secure) || (n.text && n.text->secure);
        r.drag_out =
            rt.pointer.press.pending_drag_out && n.key && rt.pointer.press.pending_drag_out->key == *n.key;
        if (n.settings && n.settings->label)
            r.label = *n.settings->label;
        r.help = help_of(rt, n);
        if (n.text) {
            if (!n.input && !r.secure)
                r.text = n.text->source_text();
            r.color = animated(rt, n.stamp, prop_key::TEXT_COLOR, n.text->color);
            if (n.text->selectable && !r.secure)
                if (const auto range = selectable::range_in(ranges, i))
                    r.selected =
                        n.text->copy_slice(std::uint32_t(range->first), std::uint32_t(range->second));
        } else if (r.label && r.role == "text" && !r.secure) {
            r.text = r.label;
        }
        r.fill = animated(rt, n.stamp, prop_key::FILL_COLOR, n.paint.fill);
        if (n.settings)
            r.level = n.settings->level;
        if (paint.current && i < paint.sticky_shifts.size())
            r.sticky = paint.sticky_shifts[i];
        r.caret = caret::caret_rect(rt, nodes, i);
        if (const auto loop = rt.loop_clocks.loops.find(n.stamp); loop != rt.loop_clocks.loops.end())
            r.loop_phase = still_loop(rt, n) ? 0.0 : loop->second.phase(rt.scene_time);
    }
    if (detail == Detail::Motion)
        return;

    // The text a flight carries away: where it is drawn now (in place under reduced motion,
    // where it only fades), fading as it goes; nothing to click or focus.
    const bool reduced = rt.options.reduced_motion;
    for (const flight::TextFlight& f : rt.flights.texts) {
        ElementInfo& e = out.emplace_back();
        e.path = "flight-source/" + f.departure;
        e.role = "text";
        const flight::Box b = reduced ? f.from : f.current;
        const render::F4 c = reduced ? f.from_clip : f.clip;
        e.rect = e.target = {b.x, b.y, b.w, b.h};
        e.visible = clipped(e.rect, c.x, c.y, c.z, c.w);
        e.opacity = f.alphas_now.out;
        e.inert = true;
        e.moving = !reduced;
    }
    const std::size_t listed = out.size();
    for (std::size_t i = 0; i < rt.nodes.size(); ++i) {
        const Node& n = rt.nodes[i];
        if (record_of[i] >= listed || !n.text || (n.text->links.empty() && n.text->highlights.empty()))
            continue;
        // `out` grows below: hand the record over by value and write its focus back.
        ElementInfo element = out[record_of[i]];
        append_spans(rt, i, element, out);
        out[record_of[i]] = std::move(element);
    }
}

std::vector<ElementInfo> elements(const RuntimeCore& rt) {
    std::vector<ElementInfo> out;
    elements(rt, out);
    return out;
}

std::unordered_set<std::string_view> blank_leaf_paths(const RuntimeCore& rt) {
    std::vector<std::uint8_t> has_child(rt.nodes.size(), 0);
    for (const Node& n : rt.nodes)
        if (n.parent && *n.parent < has_child.size())
            has_child[*n.parent] = 1;
    std::unordered_set<std::string_view> out;
    for (std::size_t i = 0; i < rt.nodes.size(); ++i) {
        const Node& n = rt.nodes[i];
        if (has_child[i] || n.text || n.input || (n.focus && n.focus->focusable))
            continue;
        const Paint& p = n.paint;
        const el::Visuals* v = p.visuals.get();
        const bool border =
            p.border_width > 0 &&
            (p.border_color.a > 0 || (v && v->border_gradient_end && v->border_gradient_end->a > 0));
        if (p.fill.a > 0 || border || p.hover_color.a > 0 || p.press_color.a > 0)
            continue;
        if (v && (!v->shadows.empty() || v->outline || v->icon || v->gradient || v->stops || v->image ||
                  v->source || v->material != 0 || v->backdrop_blur > 0))
            continue;
        out.insert(n.path.view());
    }
    return out;
}

} // namespace quarn::runtime::elements
