/*
 * Keeps chosen elements where they were last drawn while their scroller's content changes, and
 * answers where sticky elements and edge fades sit. Keys become holds measured from the last
 * paint; the hold pass then moves a container's offset for an element whose virtual row is
 * unmounted, remeasuring between passes until the mounted window settles. A hold may also name a
 * header, which then sticks as if it had sticky settings of its own. Paint tables are indexed by
 * node position, so they are read only while their size matches the node list; scroll states,
 * growth tracks and screen scales are found by node stamp instead.
 */
#include "quarn/quarn/runtime/scroll/sticky.hpp"

#include <algorithm>
#include <array>
#include <bit>
#include <cmath>
#include <optional>
#include <utility>

#include "quarn/motion/store/typed.hpp"
#include "quarn/quarn/flight/selects.hpp"
#include "quarn/quarn/runtime/hit/hit.hpp"
#include "quarn/quarn/runtime/scroll/step.hpp"
#include "quarn/quarn/runtime/scroll/virtual_window.hpp"
#include "quarn/quarn/runtime/types/node_list.hpp"
#include "quarn/quarn/runtime/types/node_path.hpp"

namespace quarn::runtime::scroll {

bool selects_node(const Node& n, std::string_view key) {
    if (n.path.view() == key)
        return true;
    return flight::selects(key, n.path.view(),
                           n.key ? std::optional<std::string_view>(*n.key)
                                 : std::optional<std::string_view>());
}

namespace {

// Floor for scales used as divisors, so an element drawn at scale 0 can't cause a division by
// zero.
constexpr float MIN_SCALE = 0.0001f;
constexpr int MAX_STICKY_PASSES = 4;

// The nearest vertical scroller above node `i`.
std::optional<std::size_t> container_above(const RuntimeCore& rt, std::size_t i) {
    for (const std::size_t at : types::ancestors(rt.nodes, i))
        if (types::vertical_scroller(rt.nodes[at]))
            return at;
    return std::nullopt;
}

// The first node, in tree order, that `key` names or selects and that is not leaving.
std::optional<std::size_t> element(const RuntimeCore& rt, std::string_view key) {
    for (std::size_t i = 0; i < rt.nodes.size(); ++i)
        if (selects_node(rt.nodes[i], key) && !hit::is_exiting(rt, i))
            return i;
    return std::nullopt;
}

// The first node at key path `path` that is not leaving: a row that leaves the mounted window
// stays in the node list while it fades, where it no longer is.
std::optional<std::size_t> live_at(const RuntimeCore& rt, std::string_view path) {
    for (std::size_t i = 0; i < rt.nodes.size(); ++i)
        if (rt.nodes[i].path.view() == path && !hit::is_exiting(rt, i))
            return i;
    return std::nullopt;
}

// The last paint's tables, when they describe the current node list.
bool drawn_current(const RuntimeCore& rt) {
    // Every paint table lookup by node index relies on this check: the helpers below index without
    // testing bounds.
    return rt.paint.current && rt.paint.screen.size() == rt.nodes.size();
}
// Must hold before `stuck` is called, since the shift table is checked separately from the screen
// table.
bool shifts_current(const RuntimeCore& rt) {
    return rt.summary.sticky && drawn_current(rt) && rt.paint.sticky_shifts.size() == rt.nodes.size();
}
// A screen entry holds left, top, width and height, so the bottom is entry 1 plus entry 3.
float drawn_top(const RuntimeCore& rt, std::size_t i) { return rt.paint.screen[i][1]; }
float drawn_bottom(const RuntimeCore& rt, std::size_t i) {
    return rt.paint.screen[i][1] + rt.paint.screen[i][3];
}
// Only a positive shift counts; an element at its natural place, or shifted the other way, isn't
// stuck.
bool stuck(const RuntimeCore& rt, std::size_t i) { return rt.paint.sticky_shifts[i] > 0; }

float screen_scale(const RuntimeCore& rt, std::size_t i) {
    const auto it = rt.paint.screen_scales.find(rt.nodes[i].stamp);
    return std::max(it == rt.paint.screen_scales.end() ? 1.0f : it->second, MIN_SCALE);
}

// 3 stands for no sticky edge, matching the `edge < 3` test in `sticking`.
std::uint8_t own_edge(const Node& n) {
    return n.settings && n.settings->sticky ? n.settings->sticky->edge : std::uint8_t(3);
}

// The first vertical scroller whose key path is `key`.
std::optional<std::size_t> container_named(const RuntimeCore& rt, std::string_view key) {
    for (std::size_t i = 0; i < rt.nodes.size(); ++i) {
        const Node& n = rt.nodes[i];
        if (n.path.view() == key && n.settings && types::vertical_scroller(n))
            return i;
    }
    return std::nullopt;
}

// Momentum, glide and target are dropped along with the move, or the next step would carry the
// offset away from `to`. With `max_y` 800, a stick-to-bottom container pins at 799.6 but not at
// 799.4.
void sticky_jump(ScrollState& s, double to, bool sticks) {
    s.y = to;
    s.momentum_y = 0;
    s.glide_y_active = false;
    s.target_set = false;
    s.pinned = sticks && to >= s.max_y - scroll::PIN_TOLERANCE;
}

} // namespace

void update_sticky(RuntimeCore& rt, std::vector<std::string>& keys) {
    // The keys are taken even when the paint tables turn out to be stale, so those keys are
    // dropped rather than tried again on a later call.
    std::vector<std::string> taken = std::exchange(keys, {});
    if (taken.empty() || !drawn_current(rt))
        return;
    const bool anchors = shifts_current(rt);
    for (const std::string& key : taken) {
        const auto at = element(rt, key);
        const auto c = at ? container_above(rt, *at) : std::nullopt;
        if (!c)
            continue;
        const std::string container_key(rt.nodes[*c].path.view());
        scroll::ScrollToRequest r;
        r.key = std::string(rt.nodes[*at].path.view());
        r.container_key = container_key;
        // Measured on screen, so it includes the container's zoom; `apply_scroll_requests` divides
        // that out again.
        r.offset = drawn_top(rt, *at) - drawn_top(rt, *c);
        // A stuck header above the element stays where it is drawn while the place is kept.
        if (anchors)
            for (auto i = std::optional<std::size_t>(*at); i && *i != *c;
                 i = types::parent_of(rt.nodes, *i)) {
                // The walk starts at the element itself, so a stuck header that is held becomes
                // its own anchor. The spec also counts the anchor of a hold already in place,
                // which is why old holds are erased only further down.
                const Spec spec = sticky_spec(rt, *i);
                if (stuck(rt, *i) && spec.flag == 0 && spec.edge != 2) {
                    r.anchor_key = std::string(rt.nodes[*i].path.view());
                    // Kept in content points: a header drawn 20 points below the top of a
                    // container at zoom 2 gets position 10.
                    r.anchor_position = (drawn_top(rt, *i) - drawn_top(rt, *c)) / screen_scale(rt, *c);
                    break;
                }
            }
        // The row of a virtual list that holds it finds the place once the row is unmounted.
        for (auto i = std::optional<std::size_t>(*at); i && *i != *c; i = types::parent_of(rt.nodes, *i)) {
            // The row is the node whose direct parent is a registered virtual list; that parent
            // may be the container itself.
            const auto p = types::parent_of(rt.nodes, *i);
            if (!p || !rt.scroll.virtual_lists.contains(std::string(rt.nodes[*p].path.view())))
                continue;
            r.list_key = std::string(rt.nodes[*p].path.view());
            r.row_key = rt.nodes[*i].key.value_or("");
            r.row_offset = rt.nodes[*at].rect.y - rt.nodes[*i].rect.y;
            break;
        }
        // One hold per container: when two keys lie in the same container, the later one replaces
        // the earlier.
        std::erase_if(rt.scroll.holds,
                      [&](const scroll::ScrollToRequest& q) { return q.container_key == container_key; });
        // A pending reveal would pull the same container towards another place, so the hold
        // displaces it.
        std::erase_if(rt.scroll.reveals,
                      [&](const scroll::RevealRecord& q) { return q.container_key == container_key; });
        rt.scroll.holds.push_back(std::move(r));
    }
}

void apply_scroll_requests(RuntimeCore& rt, const std::function<void()>& remeasure) {
    if (rt.scroll.holds.empty())
        return;
    for (int pass = 0; pass < MAX_STICKY_PASSES; ++pass) {
        // Requests in place, the step starts no follow and pins nothing they hold.
        scroll::step_scroll(rt, 0);
        bool moved = false;
        for (const scroll::ScrollToRequest& r : rt.scroll.holds) {
            const auto c = container_named(rt, r.container_key);
            ScrollState* s = c ? scroll::state_of(rt, *c) : nullptr;
            if (!s)
                continue;
            // The offset is left alone here; only the pin is released while the container's rows
            // grow, so that following the end doesn't override the hold.
            if (const auto at = live_at(rt, r.key)) {
                // Mounted: put back on its drawn place after paint.
                if (container_above(rt, *at) == c && scroll::rows_growing(rt, *c))
                    s->pinned = false;
                continue;
            }
            if (!r.list_key)
                continue;
            const auto list = rt.scroll.virtual_lists.find(*r.list_key);
            if (list == rt.scroll.virtual_lists.end())
                continue;
            // The new offset is the row's place in the list less the captured distance. With
            // `pad_top` 8, `stack_top` 100, a prefix of 400, `row_offset` 6 and a drawn distance
            // of 40 at zoom 2, it is 8 + 100 + 400 + 6 - 20 = 494, then clamped to the scroll
            // range.
            const virtual_list::VirtualList& l = list->second.list;
            const auto index = l.index_of(r.row_key);
            if (!index)
                continue;
            // The captured distance is drawn: in content points it is that over the zoom.
            const double to = std::clamp(double(l.pad_top) + double(l.stack_top) + double(l.prefix(*index)) +
                                             double(r.row_offset) - double(r.offset) / screen_scale(rt, *c),
                                         0.0, s->max_y);
            s->user_scrolled = true;
            // The first pass jumps even when the offset already fits, which clears any momentum or
            // glide. Later passes ignore differences under half a point, so the loop can settle.
            if (pass > 0 && std::fabs(to - s->y) < 0.5)
                continue;
            sticky_jump(*s, to, types::scroll_mode(rt.nodes[*c]) == types::ScrollMode::StickToBottom);
            moved = true;
        }
        // The last pass doesn't remeasure, because no step would follow to clamp against the new
        // layout; `remeasure` therefore runs at most three times.
        if (!moved || pass + 1 == MAX_STICKY_PASSES || !scroll::any_window_changed(rt))
            break;
        remeasure();
    }
}

// A hold's anchor comes before the node's own settings, so a held header keeps its captured
// position even where its settings ask for another offset.
std::optional<el::StickySpec> sticking(const RuntimeCore& rt, std::size_t i) {
    const Node& n = rt.nodes[i];
    if (!rt.scroll.holds.empty()) {
        const std::string_view path = n.path.view();
        for (const scroll::ScrollToRequest& r : rt.scroll.holds)
            if (r.anchor_key && *r.anchor_key == path)
                return el::StickySpec{r.anchor_position, 0, 0};
    }
    if (n.settings && n.settings->sticky && n.settings->sticky->edge < 3)
        return *n.settings->sticky;
    return std::nullopt;
}

Spec sticky_spec(const RuntimeCore& rt, std::size_t i) {
    // The offset is stored as its bit pattern, not rounded to an integer: 1.0f becomes 0x3F800000.
    if (const auto s = sticking(rt, i))
        return {std::bit_cast<std::uint32_t>(s->offset), s->flag, s->edge};
    return {};
}

std::array<float, 2> sticky_shift(const RuntimeCore& rt, std::size_t i) {
    const auto spec = sticking(rt, i);
    if (!spec)
        return {0, 0};
    // Container offsets come from the scroll states by node id; a container without a state yields
    // none rather than 0.
    return scroll::shift_of(rt.nodes, i, *spec, [&](std::uint64_t id) {
        const auto s = rt.scroll.states.find(id);
        return s == rt.scroll.states.end() ? std::nullopt
                                           : std::optional<std::array<double, 2>>({s->second.x, s->second.y});
    });
}

// The first live match within the scope decides. If it lies in another container the answer is
// false, even when a later match would fit.
bool sticky_target(const RuntimeCore& rt, const scroll::RevealRecord& r) {
    for (std::size_t i = 0; i < rt.nodes.size(); ++i) {
        const Node& n = rt.nodes[i];
        if (!selects_node(n, r.key) || hit::is_exiting(rt, i))
            continue;
        const auto p = types::parent_of(rt.nodes, i);
        // The scope is looked for in the parent's path, so a node without a parent never matches a
        // scoped request.
        if (r.scope_key && !(p && types::has_segment(rt.nodes[*p].path.view(), *r.scope_key)))
            continue;
        const auto c = container_above(rt, i);
        return c && rt.nodes[*c].path.view() == r.container_key;
    }
    return false;
}

// Gives how far stuck headers cover the container's top, or a first value of false when the target
// rides on a stuck header that is wholly in view. Stale tables or a key that isn't found give the
// default result.
Pinned sticky_pinned(const RuntimeCore& rt, std::string_view container_key, std::string_view target_key) {
    if (!shifts_current(rt))
        return {};
    std::optional<std::size_t> c, t;
    for (std::size_t i = 0; i < rt.nodes.size() && !(c && t); ++i) {
        const Node& n = rt.nodes[i];
        if (!c && n.path.view() == container_key)
            c = i;
        if (!t && (n.path.view() == target_key || (n.key && *n.key == target_key)))
            t = i;
    }
    if (!c || !t)
        return {};
    const double top = drawn_top(rt, *c), height = rt.paint.screen[*c][3];
    // An element on a stuck header is in view when the header shows it whole.
    std::optional<std::size_t> rider;
    for (auto i = std::optional<std::size_t>(*t); i && *i != *c; i = types::parent_of(rt.nodes, *i)) {
        if (!stuck(rt, *i) || own_edge(rt.nodes[*i]) == 2)
            continue;
        if (drawn_top(rt, *t) >= top - 0.5 && drawn_bottom(rt, *t) <= top + height + 0.5)
            return {false, 0};
        // The nearest stuck header holding the target is left out of the cover below, since it
        // can't hide what it carries.
        rider = i;
        break;
    }
    double cover = 0;
    for (std::size_t i = 0; i < rt.nodes.size(); ++i) {
        if (i == rider || !stuck(rt, i) || own_edge(rt.nodes[i]) == 2 || container_above(rt, i) != c)
            continue;
        // The lowest bottom counts, not the sum of heights: with the container's top at 100 and
        // headers ending at 140 and 164, the cover is 64.
        cover = std::max(cover, double(drawn_bottom(rt, i)) - top);
    }
    return {true, cover};
}

// Finds the fade on one side (0 left, 1 top, 2 right, 3 bottom) by recursing up to `ancestor` and
// letting each node below it compete on the way back down. Widths and positions are in pixels,
// hence the factor `pixel_scale`.
Fade edge_fade(const RuntimeCore& rt, std::size_t node, std::size_t ancestor, int edge, bool own) {
    const bool painted = rt.paint.current && rt.paint.nodes.size() == rt.nodes.size();
    // A side without a fade sits out of reach: left and top far before, right and bottom far after.
    const float none = edge < 2 ? -NO_FADE_EDGE : NO_FADE_EDGE;
    auto from_record = [&](std::size_t i) {
        const NodePaint& p = rt.paint.nodes[i];
        const float widths[4] = {p.fades.x, p.fades.y, p.fades.z, p.fades.w};
        const float edges[4] = {p.fade_edges.x, p.fade_edges.y, p.fade_edges.z, p.fade_edges.w};
        return widths[edge] > 0 ? Fade{widths[edge], edges[edge]} : Fade{0, none};
    };
    // The walk ends here with what the ancestor's parent was painted with; the ancestor's own fade
    // edges are not added.
    if (node == ancestor) {
        const auto p = types::parent_of(rt.nodes, node);
        return painted && p ? from_record(*p) : Fade{0, none};
    }
    const auto p = types::parent_of(rt.nodes, node);
    Fade fade = p ? edge_fade(rt, *p, ancestor, edge, false) : Fade{0, none};
    if (!painted)
        return fade;
    const NodePaint& np = rt.paint.nodes[node];
    const float s = rt.pixel_scale;
    const std::array<float, 4>& d = rt.paint.screen[node];
    const float sides[4] = {d[0] * s, d[1] * s, (d[0] + d[2]) * s, (d[1] + d[3]) * s};
    // A fade replaces the inherited one when it is at least as wide, or lies at least the
    // inherited width away. Against width 20 at 400, a fade of width 12 loses at 390 but wins at
    // 370.
    auto compete = [&](float width, float position) {
        if (width >= fade.width || std::fabs(position - fade.position) >= fade.width)
            fade = {width, position};
    };
    const Node& n = rt.nodes[node];
    if (const el::Visuals* v = n.paint.visuals.get(); v && v->fade_edges && (*v->fade_edges)[edge] > 0)
        compete((*v->fade_edges)[edge] * std::max(np.scale_x, np.scale_y) * s, sides[edge]);
    if (edge == 3 && rt.paint.scroll_edge_fades.size() == rt.nodes.size() &&
        rt.paint.scroll_edge_fades[node] > 0)
        compete(rt.paint.scroll_edge_fades[node] * s, sides[3]);
    // Applies only to the node asked about, as the recursion passes false: where its painted
    // record has no fade, the width becomes 0 but the position found is kept.
    if (own) {
        const float widths[4] = {np.fades.x, np.fades.y, np.fades.z, np.fades.w};
        if (widths[edge] == 0)
            return {0, fade.position};
    }
    return fade;
}

namespace {

// Covers layout tracks, row growth and scroll glides; momentum alone doesn't count. The growth
// thresholds let a track that has all but reached its goal pass as settled.
bool node_moving(const RuntimeCore& rt, const Node& n) {
    namespace k = quarn_motion::scene::key;
    const std::uint64_t id = n.stamp;
    if (quarn_motion::store::typed::is_track_live(rt.scene.store, id, k::FRAME) ||
        quarn_motion::store::typed::is_track_live(rt.scene.store, id, k::TRAVEL))
        return true;
    if (const auto g = rt.scroll.row_tracks.find(id); g != rt.scroll.row_tracks.end()) {
        const growth::GrowTrack& t = g->second;
        if (std::fabs(t.value - t.goal) > 1.0f / 128 || std::fabs(t.velocity) > 0.5f || t.allowance > 0.01f)
            return true;
    }
    const auto s = rt.scroll.states.find(id);
    return s != rt.scroll.states.end() && (s->second.glide_y_active || s->second.glide_x_active);
}

} // namespace

bool key_still_moving(const RuntimeCore& rt, std::string_view key) {
    // The key is a path or an element's own key; what lies under a named element follows it
    // in tree order.
    for (std::size_t i = 0; i < rt.nodes.size(); ++i) {
        if (!selects_node(rt.nodes[i], key))
            continue;
        const std::string_view named = rt.nodes[i].path.view();
        // Tree order puts descendants directly after their ancestor, so the scan can stop at the
        // first path outside the named element.
        for (std::size_t j = i; j < rt.nodes.size() && types::is_at_or_under(rt.nodes[j].path.view(), named);
             ++j)
            if (node_moving(rt, rt.nodes[j]))
                return true;
    }
    return false;
}

} // namespace quarn::runtime::scroll
