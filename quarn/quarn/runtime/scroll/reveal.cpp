/*
 * Moves scroll containers so that an element, a text mark, a virtual list's row or the caret comes
 * into view, first from laid-out positions and then again from painted ones. Requests write the
 * offset in the container's `ScrollState` directly, or put it back and start a glide from there. A
 * new offset can change which virtual rows are needed, so requests remeasure and correct
 * themselves in a limited number of rounds. A reveal also leaves a record in `rt.scroll.reveals`;
 * after a paint, records and holds are checked against the drawn rects and kept only while their
 * element still moves.
 */
#include "quarn/quarn/runtime/scroll/reveal.hpp"

#include <algorithm>
#include <cmath>
#include <numbers>
#include <vector>

#include "base/check.hpp"
#include "quarn/motion/store/typed.hpp"
#include "quarn/quarn/runtime/hit/hit.hpp"
#include "quarn/quarn/runtime/hit/links.hpp"
#include "quarn/quarn/runtime/scroll/nodes.hpp"
#include "quarn/quarn/runtime/scroll/step.hpp"
#include "quarn/quarn/runtime/scroll/sticky.hpp"
#include "quarn/quarn/runtime/scroll/virtual_window.hpp"
#include "quarn/quarn/runtime/types/node_list.hpp"
#include "quarn/quarn/runtime/types/node_path.hpp"

namespace quarn::runtime::scroll {

namespace {

// Index order decides when several nodes match: the first that isn't leaving wins. With a
// `scroll_key`, that key must be a segment of the parent's path, so a node without a parent can't
// match.
std::optional<std::size_t> find_in(const RuntimeCore& rt, std::string_view key,
                                   const std::optional<std::string>& scroll_key) {
    for (std::size_t i = 0; i < rt.nodes.size(); ++i) {
        const Node& n = rt.nodes[i];
        if (!scroll::selects_node(n, key) || hit::is_exiting(rt, i))
            continue;
        if (scroll_key && !(n.parent && types::has_segment(rt.nodes[*n.parent].path.view(), *scroll_key)))
            continue;
        return i;
    }
    return std::nullopt;
}

// Where the element stands in its vertical container's content, and the container.
struct Place {
    std::size_t container = 0;
    double top = 0, height = 0;
};

// Tries a mounted element, then keyed marks, then rows of virtual lists. The first kind that
// matches is final: a mounted element with no vertical scroller above it gives none instead of
// falling through to the marks.
std::optional<Place> vertical_place(const RuntimeCore& rt, const RevealRequest& r) {
    if (const auto i = find_in(rt, r.key, r.scroll_key)) {
        const Node& n = rt.nodes[*i];
        if (!n.parent)
            return std::nullopt;
        const auto c = scroll_container_of(rt, static_cast<std::size_t>(*n.parent), false, true);
        if (!c)
            return std::nullopt;
        return Place{*c, double(n.rect.y - rt.nodes[*c].rect.y), double(n.rect.height)};
    }
    // Keyed marks in a text: the union of every matching mark, inside the first text holding one.
    if (const auto marks = links::mark_bounds(rt, r.scroll_key, r.key)) {
        const auto& parent = rt.nodes[marks->node].parent;
        const auto c =
            parent ? scroll_container_of(rt, static_cast<std::size_t>(*parent), false, true) : std::nullopt;
        if (!c)
            return std::nullopt;
        return Place{*c, double(marks->rect.y - rt.nodes[*c].rect.y),
                     std::max(double(marks->rect.bottom()) - double(marks->rect.y), 0.0)};
    }
    // A row of a virtual list that is not mounted: the first list, in tree order, with a row the
    // key names.
    std::optional<std::pair<std::size_t, const scroll::VirtualListEntry*>> best;
    std::size_t best_row = 0;
    for (const auto& [path, entry] : rt.scroll.virtual_lists) {
        if (r.scroll_key && path != *r.scroll_key && !types::has_segment(path, *r.scroll_key))
            continue;
        const auto row = row_for_key(entry.list, path, r.key);
        if (!row)
            continue;
        const auto at = types::find_path(rt.nodes, path);
        // The lowest node index wins, so the choice doesn't depend on the order in which
        // `virtual_lists` is walked. A list with no node, or one that is leaving, is passed over.
        if (at && !hit::is_exiting(rt, *at) && (!best || *at < best->first)) {
            best = std::pair{*at, &entry};
            best_row = *row;
        }
    }
    if (!best)
        return std::nullopt;
    const virtual_list::VirtualList& list = best->second->list;
    const auto c = types::find_path(rt.nodes, list.viewport_key);
    if (!c || types::scroll_mode(rt.nodes[*c]) == types::ScrollMode::None)
        return std::nullopt;
    return Place{*c, double(list.stack_top) + double(list.pad_top) + double(list.prefix(best_row)),
                 double(list.height(list.keys()[best_row]))};
}

// The least offset that shows [top, top + height] with `room` around it in a view of `view`
// at offset `o` (or the one that centres it), within [0, max].
double destination(double top, double height, double view, double o, double max, bool centre, double room) {
    // The margin gives way when room is short: a view of 100 and a height of 90 leave 5 on each
    // side, and an element taller than the view gets none.
    const double margin = std::min(room, std::max((view - height) / 2, 0.0));
    double d = o;
    if (centre) {
        d = std::max(top - std::max((view - height) / 2, 0.0), 0.0);
    } else {
        // With top 500, height 50, margin 10 and a view of 200, `lo` is 490 and `hi` 560. From
        // offset 0 the far edge decides, 560 - 200 = 360; from 600 the near edge does, 490. An
        // element that already covers the whole view moves nothing.
        const double lo = top - margin, hi = top + height + margin;
        if (lo <= o && hi >= o + view)
            d = o;
        else if (lo >= o)
            d = hi > o + view ? hi - view : o;
        else
            d = lo;
    }
    // An element with a NaN place or size leaves the offset where it is rather than spreading
    // NaN into the scroll state.
    const double to = std::clamp(d, 0.0, std::max(max, 0.0));
    return std::isfinite(to) ? to : o;
}

bool lists_changed(const RuntimeCore& rt) { return scroll::any_window_changed(rt); }

double reveal_margin(const Node& c) { return c.settings ? double(c.settings->reveal_margin) : 0.0; }

// What one pass found and did. `glide_state` is 1 when the first pass stopped a running glide, and
// 0 when none ran or the pass was a later one. `glide_velocity` can then go on to the glide that
// replaces it, and `old_offset` is the offset before this pass moved it.
struct Outcome {
    bool again = false;
    std::uint32_t glide_state = 2; // 2: nothing done
    float glide_velocity = 0;
    std::size_t container = 0;
    double old_offset = 0;
    double viewport = 0;
};

// Moves the offset straight to where the element shows; `run_reveal_request` turns that into a
// glide afterwards if the request is animated. Only the first pass reports the old glide and
// leaves the record for settling; later ones correct the offset for new measurements.
Outcome reveal_pass(RuntimeCore& rt, const RevealRequest& r, bool first, const Remeasure& remeasure) {
    Outcome out;
    const std::optional<Place> place = vertical_place(rt, r);
    if (!place)
        return out;
    const Node& c = rt.nodes[place->container];
    // Stuck headers cover the container's top: the element shows below them, or, riding on
    // one that shows it whole, needs nothing.
    const scroll::Pinned pin = scroll::sticky_pinned(rt, c.path.view(), r.key);
    if (!pin.needs_reveal)
        return out;
    ScrollState* s = state_at(rt, place->container);
    if (!s)
        return out;
    s->max_y = std::max(scroll::content_extent(rt, place->container), 0.0);
    out.container = place->container;
    out.old_offset = s->y;
    out.viewport = c.rect.height;
    if (first) {
        // Must be read before `glide_y_active` is cleared below, or a running glide would look
        // like none and its speed would be lost to the new one.
        out.glide_state = s->glide_y_active ? 1 : 0;
        out.glide_velocity = s->glide_y_velocity;
        s->momentum_y = 0;
        s->glide_y_active = false;
        s->target_set = false;
    } else {
        out.glide_state = 0;
    }
    // The covered strip is treated as part of the element: top 500, height 40 and a cover of 30
    // become 470 and 70. Scrolling up to 470 then shows the element 30 down, right under the
    // headers.
    const double d = destination(place->top - pin.cover, place->height + pin.cover, out.viewport, s->y,
                                 s->max_y, r.align & 1, reveal_margin(c));
    // A container keeps one reveal record, the newest. It is added even when the offset is already
    // right, since what is painted may differ from the layout and `settle_after_paint` works from
    // the record.
    if (first) {
        const std::string container_key(c.path.view());
        std::erase_if(rt.scroll.reveals,
                      [&](const scroll::RevealRecord& rec) { return rec.container_key == container_key; });
        rt.scroll.reveals.push_back(
            scroll::RevealRecord{r.key, container_key, r.scroll_key, (r.align & 1) != 0, false});
    }
    if (std::fabs(d - s->y) < 0.5) {
        if (first)
            s->pinned = false;
        return out;
    }
    s->y = d;
    s->pinned = false;
    s->user_scrolled = true;
    s->momentum_y = 0;
    s->glide_y_active = false;
    s->target_set = false;
    // The new offset may call for other virtual rows. Measuring them can move the target and
    // change the extent, so the state is looked up again and a further pass asked for.
    if (lists_changed(rt)) {
        remeasure();
        if (ScrollState* again = state_at(rt, place->container)) {
            again->max_y = std::max(scroll::content_extent(rt, place->container), 0.0);
            again->pinned = false;
        }
        out.again = true;
    }
    return out;
}

// Sideways the reveal makes the least move, never centres and never glides. Virtual rows aren't
// searched, so the target must be a mounted element or a mark.
void reveal_horizontally(RuntimeCore& rt, const RevealRequest& r) {
    std::optional<std::size_t> i = find_in(rt, r.key, r.scroll_key);
    // The element's left edge and width; keyed marks give their union's.
    double left = 0, w = 0;
    if (i) {
        left = rt.nodes[*i].rect.x;
        w = rt.nodes[*i].rect.width;
    } else if (const auto marks = links::mark_bounds(rt, r.scroll_key, r.key)) {
        i = marks->node;
        left = marks->rect.x;
        w = std::max(double(marks->rect.right()) - double(marks->rect.x), 0.0);
    }
    if (!i || !rt.nodes[*i].parent)
        return;
    const Node& n = rt.nodes[*i];
    std::optional<std::size_t> c;
    for (std::optional<std::uint64_t> at = n.parent; at && *at < rt.nodes.size(); at = rt.nodes[*at].parent)
        if (types::horizontal_scroller(rt.nodes[*at])) {
            c = static_cast<std::size_t>(*at);
            break;
        }
    if (!c)
        return;
    ScrollState* s = state_at(rt, *c);
    if (!s)
        return;
    s->max_x = std::max(scroll::content_extent_x(rt, *c), 0.0);
    const double rel = left - double(rt.nodes[*c].rect.x), view = rt.nodes[*c].rect.width;
    const double x = std::clamp(destination(rel, w, view, s->x, s->max_x, false, reveal_margin(rt.nodes[*c])),
                                0.0, s->max_x);
    if (x != s->x) {
        s->x = x;
        s->momentum_x = 0;
        s->glide_x_active = false;
        s->user_scrolled = true;
    }
}

// Starts a glide of the container's vertical offset toward `goal` from at most two extents
// away, keeping a running glide's velocity up to the cap.
void start_glide(ScrollState& s, double goal, double extent, std::optional<float> velocity) {
    // A far goal shortens the trip: from 0 to 5000 with an extent of 600 the glide begins at 3800,
    // so the offset jumps first and then glides 1200.
    const double start = std::clamp(s.y, goal - 2 * extent, goal + 2 * extent);
    s.y = start;
    s.target = goal;
    s.target_set = true;
    s.glide_y_active = true;
    float v = velocity.value_or(0.0f);
    const double toward = goal - start;
    const float cap = static_cast<float>(std::fabs(toward)) * VELOCITY_CAP;
    // Speed away from the goal is kept as it is; only speed toward it is capped, in proportion to
    // the distance left, so a fast glide isn't carried far past a near goal.
    if (v * toward > 0 && std::fabs(v) > cap)
        v = std::copysign(cap, v);
    s.glide_y_velocity = v;
    s.spring_custom = false;
    s.following = false;
    s.pinned = false;
    s.user_scrolled = true;
    s.momentum_y = 0;
}

bool animates(const RuntimeCore& rt, bool asked, bool instant) {
    return asked && !instant && !rt.options.reduced_motion && !rt.flags.no_animation;
}

} // namespace

namespace {

// Whether `part`'s segments are the last segments of `path`, compared from the end, the path's
// positional "#" segments skipped; `part` may be shorter than the path, never longer.
bool ends_list_path(std::string_view path, std::string_view part) {
    // With path "app/#0/list" and part "app/list", "list" matches, "#0" is skipped, "app" matches
    // and the part is used up, so the answer is true.
    std::size_t p_end = path.size(), k_end = part.size();
    for (;;) {
        // The next segment of the path from the end that is not positional.
        std::string_view seg;
        bool found = false;
        while (p_end != std::string_view::npos && p_end > 0) {
            const std::size_t slash = path.rfind('/', p_end - 1);
            const std::size_t start = slash == std::string_view::npos ? 0 : slash + 1;
            seg = path.substr(start, p_end - start);
            p_end = slash == std::string_view::npos ? std::string_view::npos : slash;
            if (!seg.starts_with('#')) {
                found = true;
                break;
            }
        }
        if (!found)
            return false;
        const std::size_t slash = k_end == 0 ? std::string_view::npos : part.rfind('/', k_end - 1);
        const std::size_t start = slash == std::string_view::npos ? 0 : slash + 1;
        if (part.substr(start, k_end - start) != seg)
            return false;
        if (slash == std::string_view::npos)
            return true;
        k_end = slash;
    }
}

} // namespace

// Three readings of the key, tried in order: the row's key itself, a list name followed by the
// row's key, and the row's key followed by something inside the row. For the list path "app/list",
// both "list/r7" and "r7/title" find the row "r7".
std::optional<std::size_t> row_for_key(const virtual_list::VirtualList& list, std::string_view list_path,
                                       std::string_view key) {
    if (auto row = list.index_of(key))
        return row;
    // Splits go from the last slash to the first, so the longest list part that fits is tried
    // first. The check for 0 stops `slash - 1` from wrapping around to `npos`, which would restart
    // the search from the end.
    for (std::size_t slash = key.rfind('/'); slash != std::string_view::npos;
         slash = slash == 0 ? std::string_view::npos : key.rfind('/', slash - 1)) {
        if (ends_list_path(list_path, key.substr(0, slash)))
            if (auto row = list.index_of(key.substr(slash + 1)))
                return row;
    }
    for (std::size_t slash = key.find('/'); slash != std::string_view::npos; slash = key.find('/', slash + 1))
        if (auto row = list.index_of(key.substr(0, slash)))
            return row;
    return std::nullopt;
}

std::optional<RowTarget>
virtual_row_target(const std::unordered_map<std::string, scroll::VirtualListEntry>& lists,
                   std::string_view key, std::string_view list_path) {
    const auto it = lists.find(std::string(list_path));
    if (it == lists.end())
        return std::nullopt;
    const virtual_list::VirtualList& list = it->second.list;
    const auto row = row_for_key(list, list_path, key);
    if (!row)
        return std::nullopt;
    const double top = double(list.stack_top) + double(list.pad_top) + double(list.prefix(*row));
    const float height = list.height(list.keys()[*row]);
    const float bottom = list.stack_top + list.pad_top + list.prefix(list.count()) + list.pad_bottom;
    return RowTarget{list.viewport_key, top, height, list.viewport, top, height, bottom};
}

std::optional<std::size_t> find_element(const RuntimeCore& rt, std::string_view key) {
    return find_in(rt, key, std::nullopt);
}

// Node `i` itself is considered first, so callers that want the container around a node pass its
// parent. With both axes asked for, the nearest scroller of either kind is returned.
std::optional<std::size_t> scroll_container_of(const RuntimeCore& rt, std::size_t i, bool horizontal,
                                               bool vertical) {
    if (!horizontal && !vertical)
        return std::nullopt;
    for (std::optional<std::uint64_t> at = i; at && *at < rt.nodes.size(); at = rt.nodes[*at].parent) {
        const Node& n = rt.nodes[*at];
        if ((horizontal && types::horizontal_scroller(n)) || (vertical && types::vertical_scroller(n)))
            return static_cast<std::size_t>(*at);
    }
    return std::nullopt;
}

void run_reveal_request(RuntimeCore& rt, const RevealRequest& request, bool instant,
                        const Remeasure& remeasure) {
    const bool animate = animates(rt, request.animate, instant);
    const Outcome first = reveal_pass(rt, request, true, remeasure);
    Outcome last = first;
    // Each pass can bring in rows whose measured heights shift the target; the cap ends the loop
    // even if the heights never settle.
    for (int pass = 1; pass < MAX_PASSES && last.again; ++pass)
        last = reveal_pass(rt, request, false, remeasure);
    // The passes have already put the offset at its settled place. For an animation that place
    // becomes the goal, the starting offset is restored and the glide covers the way between.
    if (animate && first.glide_state != 2) {
        if (ScrollState* s = state_at(rt, first.container); s && std::fabs(s->y - first.old_offset) > 0.5) {
            const double goal = s->y;
            s->y = first.old_offset;
            start_glide(*s, goal, first.viewport,
                        first.glide_state == 1 ? std::optional(first.glide_velocity) : std::nullopt);
            if (lists_changed(rt))
                remeasure();
        }
    }
    // Comes last, when a row mounted by the vertical passes can be found as a node.
    reveal_horizontally(rt, request);
}

// Jumps each container to its end first, as the true end is known only after the rows there are
// measured, then goes back and animates those that asked for it. The old offset and velocity are
// saved in `moved` before the jump overwrites them.
void scroll_to_end(RuntimeCore& rt, const std::vector<el_tx::ScrollRequest>& requests, bool instant,
                   const Remeasure& remeasure) {
    struct Moved {
        std::uint64_t id;
        double old_offset;
        double height;
        bool sticks;
        std::optional<float> velocity;
        bool animate;
    };
    scroll::step_scroll(rt, 0);
    std::vector<Moved> moved;
    for (const el_tx::ScrollRequest& r : requests) {
        const auto i = find_element(rt, r.key);
        const auto c = i ? scroll_container_of(rt, *i, false, true) : std::nullopt;
        ScrollState* s = c ? state_at(rt, *c) : nullptr;
        if (!s)
            continue;
        // Containers are remembered by stamp, the key of `scroll.states`, because node indices and
        // state pointers may not hold across a remeasure.
        moved.push_back({rt.nodes[*c].stamp, s->y, double(rt.nodes[*c].rect.height),
                         types::scroll_mode(rt.nodes[*c]) == types::ScrollMode::StickToBottom,
                         s->glide_y_active ? std::optional(s->glide_y_velocity) : std::nullopt,
                         animates(rt, r.animate, instant)});
        s->y = s->max_y;
        // Pinned for the settling only; the last loop sets the lasting value.
        s->pinned = true;
        s->momentum_y = 0;
        s->glide_y_active = false;
        s->target_set = false;
    }
    if (moved.empty())
        return;
    for (int settle = 0; settle < 3 && lists_changed(rt); ++settle) {
        remeasure();
        scroll::step_scroll(rt, 0);
        for (const Moved& m : moved)
            if (auto it = rt.scroll.states.find(m.id); it != rt.scroll.states.end())
                it->second.y = it->second.max_y;
    }
    for (const Moved& m : moved) {
        const auto it = rt.scroll.states.find(m.id);
        if (it == rt.scroll.states.end())
            continue;
        ScrollState& s = it->second;
        const double end = s.max_y;
        // Only a move down of more than half a point glides. From 0 to an end at 5000 with a
        // height of 600 it starts at 3800, two heights short of the end.
        if (m.animate && end > m.old_offset + 0.5) {
            s.y = std::max(m.old_offset, end - 2 * m.height);
            s.glide_y_active = true;
            s.target_set = false; // the glide's goal is the end
            s.glide_y_velocity = m.velocity.value_or(0.0f);
            s.pinned = false;
        } else {
            s.y = end;
            s.pinned = m.sticks;
        }
    }
}

void page_scroll(RuntimeCore& rt, const std::vector<el_tx::ScrollRequest>& requests,
                 const Remeasure& remeasure) {
    scroll::step_scroll(rt, 0);
    bool any = false;
    for (const el_tx::ScrollRequest& r : requests) {
        const auto i = find_element(rt, r.key);
        const auto c = i ? scroll_container_of(rt, *i, false, true) : std::nullopt;
        ScrollState* s = c ? state_at(rt, *c) : nullptr;
        if (!s)
            continue;
        // Settling after the next paint could pull the offset back to a held or revealed element,
        // so all pending requests go, those of other containers too. A page request that finds no
        // container leaves them alone.
        rt.scroll.holds.clear();
        rt.scroll.reveals.clear();
        const double max = std::max(s->max_y, 0.0);
        // A page is nine tenths of the height, which keeps a tenth of the old view on screen: with
        // height 500 an `amount` of 1 moves 450 down and -1 moves 450 up, within the limits.
        s->y = std::clamp(s->y + 0.9 * double(rt.nodes[*c].rect.height) * double(r.amount), 0.0, max);
        s->momentum_y = 0;
        s->glide_y_active = false;
        s->target_set = false;
        s->pinned = types::scroll_mode(rt.nodes[*c]) == types::ScrollMode::StickToBottom && s->y >= max - 0.5;
        any = true;
    }
    if (any && lists_changed(rt)) {
        remeasure();
        scroll::step_scroll(rt, 0);
    }
}

void scroll_to(RuntimeCore& rt, const std::vector<el_tx::ScrollRequest>& requests, bool instant,
               const Remeasure& remeasure) {
    scroll::step_scroll(rt, 0);
    // Targets that jump are applied again after each measure, which may mount their rows.
    std::vector<const el_tx::ScrollRequest*> jumps;
    // Puts the element `amount` below the container's top. An element 800 down with an amount of
    // 20 asks for 780, which a `max_y` of 700 cuts to 700. With `first` false it jumps, without
    // animating or recording the request again.
    auto apply = [&](const el_tx::ScrollRequest& r, bool first) {
        const auto i = find_element(rt, r.key);
        const auto c = i ? scroll_container_of(rt, *i, false, true) : std::nullopt;
        ScrollState* s = c ? state_at(rt, *c) : nullptr;
        if (!s)
            return;
        const double target =
            std::max(double(rt.nodes[*i].rect.y - rt.nodes[*c].rect.y) - double(r.amount), 0.0);
        const double goal = std::min(target, std::max(s->max_y, 0.0));
        // A request that glides returns before it joins `jumps`, so the settling rounds don't
        // overwrite its glide with a jump.
        if (first && animates(rt, r.animate, instant) && std::fabs(goal - s->y) > 0.5) {
            start_glide(*s, goal, double(rt.nodes[*c].rect.height),
                        s->glide_y_active ? std::optional(s->glide_y_velocity) : std::nullopt);
            return;
        }
        if (first)
            jumps.push_back(&r);
        s->y = goal;
        s->momentum_y = 0;
        s->glide_y_active = false;
        s->target_set = false;
        s->pinned =
            types::scroll_mode(rt.nodes[*c]) == types::ScrollMode::StickToBottom && s->y >= s->max_y - 0.5;
    };
    for (const el_tx::ScrollRequest& r : requests)
        apply(r, true);
    for (int settle = 0; settle < 3 && !jumps.empty() && lists_changed(rt); ++settle) {
        remeasure();
        scroll::step_scroll(rt, 0);
        for (const el_tx::ScrollRequest* r : jumps)
            apply(*r, false);
    }
}

namespace {

constexpr double SETTLE_EPSILON = 1.0 / 64;
// At or below this zoom settling gives up, as it divides by the zoom.
constexpr float MIN_ZOOM = 0.0001f;

// Where the last paint drew node `i` (x, y, width, height, points), when it drew this list.
std::optional<std::array<float, 4>> drawn(const RuntimeCore& rt, std::size_t i) {
    if (!rt.paint.current || i >= rt.paint.screen.size())
        return std::nullopt;
    return rt.paint.screen[i];
}

float zoom_of(const RuntimeCore& rt, std::size_t i) {
    const auto it = rt.paint.screen_scales.find(rt.nodes[i].stamp);
    return it == rt.paint.screen_scales.end() ? 1.0f : it->second;
}

// The first vertical scroller above node `i`, when it is the one named.
std::optional<std::size_t> named_container(const RuntimeCore& rt, std::size_t i, std::string_view name) {
    const Node& n = rt.nodes[i];
    if (!n.parent)
        return std::nullopt;
    const auto c = scroll_container_of(rt, static_cast<std::size_t>(*n.parent), false, true);
    if (!c || rt.nodes[*c].path.view() != name)
        return std::nullopt;
    return c;
}

void jump(ScrollState& s, double to, bool pinned) {
    s.y = to;
    s.momentum_y = 0;
    s.glide_y_active = false;
    s.target_set = false;
    s.pinned = pinned;
    s.user_scrolled = true;
}

// Corrects a held element from the painted positions; true asks for a repaint. The key must equal
// the node's whole path, unlike a reveal's, which `selects_node` matches.
bool settle_scroll_to(RuntimeCore& rt, const scroll::ScrollToRequest& r) {
    std::optional<std::size_t> t;
    for (std::size_t i = 0; i < rt.nodes.size() && !t; ++i)
        if (rt.nodes[i].path.view() == r.key && !hit::is_exiting(rt, i))
            t = i;
    const auto c = t ? named_container(rt, *t, r.container_key) : std::nullopt;
    ScrollState* s = c ? state_at(rt, *c) : nullptr;
    const auto target = t ? drawn(rt, *t) : std::nullopt;
    const auto box = c ? drawn(rt, *c) : std::nullopt;
    if (!s || !target || !box)
        return false;
    const float zoom = zoom_of(rt, *c);
    if (zoom <= MIN_ZOOM)
        return false;
    // Screen distances become content distances through the zoom: a target at 260 in a box at 100
    // with offset 40 and zoom 2 is (260 - 100 - 40) / 2 = 60 too low, so the scroll offset grows
    // by 60.
    const double delta = (double((*target)[1]) - double((*box)[1]) - double(r.offset)) / double(zoom);
    if (std::fabs(delta) < SETTLE_EPSILON)
        return false;
    const double to = std::clamp(s->y + delta, 0.0, s->max_y);
    // At either limit the clamp can cancel the whole correction; reporting no change then avoids a
    // repaint that would alter nothing.
    if (std::fabs(to - s->y) < 0.00001)
        return false;
    jump(*s, to,
         delta >= 0 && types::scroll_mode(rt.nodes[*c]) == types::ScrollMode::StickToBottom &&
             to >= s->max_y - 0.5);
    return true;
}

// The reveal's element as drawn: its top and height on screen.
std::optional<std::pair<std::size_t, std::array<float, 4>>> reveal_target(const RuntimeCore& rt,
                                                                          const scroll::RevealRecord& r) {
    const auto i = find_in(rt, r.key, r.scope_key);
    if (!i)
        return std::nullopt;
    const auto d = drawn(rt, *i);
    if (!d)
        return std::nullopt;
    return std::pair{*i, *d};
}

// Repeats the choice made by `destination`, but from what the last paint drew. A container at rest
// jumps and needs a repaint; one that glides only gets a new target.
bool settle_reveal(RuntimeCore& rt, const scroll::RevealRecord& r) {
    const auto target = reveal_target(rt, r);
    const auto c = target ? named_container(rt, target->first, r.container_key) : std::nullopt;
    ScrollState* s = c ? state_at(rt, *c) : nullptr;
    const auto box = c ? drawn(rt, *c) : std::nullopt;
    if (!s || !box)
        return false;
    const double zoom = zoom_of(rt, *c);
    if (zoom <= MIN_ZOOM)
        return false;
    const scroll::Pinned pin = scroll::sticky_pinned(rt, r.container_key, r.key);
    if (!pin.needs_reveal)
        return false;
    const double cover = pin.cover / zoom;
    // Adding the offset turns the drawn distance into a place in the content: at offset 300, 50
    // screen points below the box's top at zoom 2 is 325, less the cover.
    const double top = s->y + (double(target->second[1]) - double((*box)[1])) / zoom - cover;
    const double extent = double(target->second[3]) / zoom + cover;
    const double view = double((*box)[3]) / zoom;
    const double slack = std::max((view - extent) * 0.5, 0.0);
    double t = s->y;
    if (r.centre) {
        t = std::max(top - slack, 0.0);
    } else {
        const double room = std::min(reveal_margin(rt.nodes[*c]), std::max((view - extent) * 0.5, 0.0));
        const double a = top - room, b = top + extent + room;
        if (a <= s->y && b >= s->y + view)
            t = s->y;
        else if (a < s->y)
            t = a;
        else if (b <= s->y + view)
            t = s->y;
        else
            t = b - view;
    }
    t = std::clamp(t, 0.0, s->max_y);
    if (s->glide_y_active) {
        if (s->target_set && std::fabs(s->target - t) < SETTLE_EPSILON)
            return false;
        s->target = t;
        s->target_set = true;
        const double d = s->spring_custom ? double(s->spring_duration) : 0.32;
        const double e = s->y - t;
        // The cap is the distance times 2 pi over the spring's duration: 32 points with the
        // fallback of 0.32 give about 628.
        const float cap = static_cast<float>(std::fabs(e) * 2 * std::numbers::pi / d);
        const float v = s->glide_y_velocity;
        if (v * (t - s->y) > 0 && std::fabs(v) > cap)
            s->glide_y_velocity = std::copysign(cap, v);
        return false; // the glide carries it there: no repaint
    }
    if (std::fabs(t - s->y) < SETTLE_EPSILON)
        return false;
    jump(*s, t, types::scroll_mode(rt.nodes[*c]) == types::ScrollMode::StickToBottom && t >= s->max_y - 0.5);
    return true;
}

} // namespace

// Tells whether a hold stays. With no nodes or no such element it does, as there is nothing to
// judge by. In a pinned container it stays only while the element is drawn no more than half a
// point below its offset; lower than that, a container at its end has no way left to bring it up.
bool request_pinned(const RuntimeCore& rt, const scroll::ScrollToRequest& r) {
    const auto t = types::find_path(rt.nodes, r.key);
    if (rt.nodes.empty() || !t)
        return true;
    const Node& n = rt.nodes[*t];
    if (!n.parent)
        return false;
    const auto c = scroll_container_of(rt, static_cast<std::size_t>(*n.parent), false, true);
    if (!c)
        return false;
    const auto s = rt.scroll.states.find(rt.nodes[*c].stamp);
    if (s == rt.scroll.states.end() || !s->second.pinned)
        return true;
    const auto target = drawn(rt, *t);
    const auto box = drawn(rt, *c);
    return target && box && (*target)[1] - (*box)[1] <= r.offset + 0.5f;
}

bool reveal_waiting(const RuntimeCore& rt, const scroll::RevealRecord& r) {
    return scroll::key_still_moving(rt, r.key) && reveal_target(rt, r);
}

// Alternates between correcting offsets and repainting, because each paint shows whether the last
// correction was right. It ends when nothing changes or after three repaints, and returns whether
// any `repaint` call returned true.
bool settle_after_paint(RuntimeCore& rt, const std::function<bool()>& repaint) {
    if (rt.scroll.holds.empty() && rt.scroll.reveals.empty())
        return false;
    bool more = false;
    for (int passes = 0;;) {
        bool changed = false;
        // The settle call stands before `|| changed` so that an earlier change doesn't
        // short-circuit it away.
        for (const scroll::ScrollToRequest& r : rt.scroll.holds)
            changed = settle_scroll_to(rt, r) || changed;
        for (const scroll::RevealRecord& r : rt.scroll.reveals)
            changed = settle_reveal(rt, r) || changed;
        std::erase_if(rt.scroll.holds,
                      [&](const scroll::ScrollToRequest& r) { return !request_pinned(rt, r); });
        if (!changed)
            break;
        ++passes;
        ++rt.counters.settle_repaints;
        more = repaint() || more;
        if (passes >= 3)
            break;
    }
    // Requests live on only while their element still moves into place.
    std::erase_if(rt.scroll.holds,
                  [&](const scroll::ScrollToRequest& r) { return !scroll::key_still_moving(rt, r.key); });
    std::erase_if(rt.scroll.reveals, [&](const scroll::RevealRecord& r) { return !reveal_waiting(rt, r); });
    return more;
}

// Scrolls the nearest vertical and the nearest horizontal scroller around `at`, which may be `at`
// itself, by just enough to show the caret with its margin. An axis with no scroller is skipped.
void keep_caret_in_view(RuntimeCore& rt, std::size_t at, const std::array<float, 4>& caret,
                        const Remeasure& remeasure) {
    bool moved_y = false;
    for (const bool vertical : {true, false}) {
        const auto c = scroll_container_of(rt, at, !vertical, vertical);
        ScrollState* s = c ? state_at(rt, *c) : nullptr;
        if (!s)
            continue;
        const Node& cn = rt.nodes[*c];
        const std::size_t axis = vertical ? 1 : 0;
        // The caret moves with every scroller between it and the container, the container's
        // own offset included; the container's start is where it shows.
        double shift = 0;
        for (std::optional<std::uint64_t> i = at; i && *i < rt.nodes.size(); i = rt.nodes[*i].parent) {
            const Node& n = rt.nodes[*i];
            if (vertical ? types::vertical_scroller(n) : types::horizontal_scroller(n))
                if (const ScrollState* own = state_at(rt, static_cast<std::size_t>(*i)))
                    shift += vertical ? own->y : own->x;
            if (*i == *c)
                break;
        }
        const auto edges = cn.rect.corners();
        // A caret at 900 in a container whose top is 100 and offset 500 starts 300 into the view.
        // With a height of 20, a margin of 10 and a view of 250 it passes the end by 300 + 20 + 10
        // - 250 = 80, so the offset grows by 80.
        const double start = double(caret[axis]) - double(edges[axis]) - shift;
        const double size = caret[axis + 2];
        const double extent = double(edges[axis + 2]) - double(edges[axis]);
        const double room = cn.settings ? double(cn.settings->caret_margin) : 0.0;
        const double margin = std::min(room, std::max(0.0, 0.5 * (extent - size)));
        double delta = 0;
        if (start - margin <= 0 && start + size + margin >= extent)
            continue; // the caret fills the view
        if (start - margin < 0)
            delta = start - margin;
        else if (start + size + margin > extent)
            delta = start + size + margin - extent;
        if (delta == 0)
            continue;
        const double max = vertical ? s->max_y : s->max_x;
        // `std::clamp` below is undefined when its upper bound is less than 0, the lower one.
        KESTRIN_ASSERT(max >= 0, "a scroll container's largest offset is negative");
        if (vertical) {
            s->y = std::clamp(s->y + delta, 0.0, max);
            s->momentum_y = 0;
            s->glide_y_active = false;
            s->target_set = false;
            s->pinned = types::scroll_mode(cn) == types::ScrollMode::StickToBottom && s->y >= max - 0.5;
            moved_y = true;
        } else {
            s->x = std::clamp(s->x + delta, 0.0, max);
            s->momentum_x = 0;
            s->glide_x_active = false;
        }
        s->user_scrolled = true;
    }
    if (moved_y && lists_changed(rt)) {
        remeasure();
        scroll::step_scroll(rt, 0);
    }
}

} // namespace quarn::runtime::scroll
