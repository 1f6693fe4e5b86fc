/*
 * Turns presses and drags into the window's one selection record, rt.text_selection.selection.
 * press_at hit-tests the point, maps it to a source offset through offset_at_point, widens that to
 * a unit and writes the anchor, the focus and the `selecting` flag. extend_to acts only while that
 * flag is set and works both offsets out afresh from the unit stored at the press, so a drag can
 * turn round without losing its start. A change to the record is followed by a refresh of the
 * holds.
 */
#include "quarn/quarn/runtime/selection/press.hpp"

#include <algorithm>
#include <cmath>
#include <vector>

#include "quarn/quarn/runtime/hit/hit.hpp"
#include "quarn/quarn/runtime/hit/links.hpp"
#include "quarn/quarn/runtime/paint/links.hpp"
#include "quarn/quarn/runtime/selectable/keyed_paths.hpp"
#include "quarn/quarn/runtime/selectable/unit_at.hpp"
#include "quarn/quarn/runtime/selection/holds.hpp"
#include "quarn/quarn/runtime/selection/ranges.hpp"
#include "quarn/quarn/runtime/types/node_list.hpp"
#include "quarn/quarn/text/text_system.hpp"

namespace quarn::runtime::selection {

namespace {

// Largest distance, per axis and inclusive, between two presses of one click series.
constexpr float SERIES_REACH = 4;

// The target or an ancestor, up to the first inert one or the first outside the modal, asks
// that a press on it change neither selection nor focus.
bool blocks_press(const RuntimeCore& rt, std::size_t t) {
    for (std::optional<std::size_t> i = t; i; i = types::parent_of(rt.nodes, *i)) {
        // The inert and modal tests come first, so a block_press on an inert node or on one
        // outside the modal has no effect.
        const Node& n = rt.nodes[*i];
        if (n.flags.inert || !hit::in_modal_scope(rt, *i))
            return false;
        if (n.focus && n.focus->block_press)
            return true;
    }
    return false;
}

using Rect = geometry::Rect;

// One side above zero is enough for the painted rect to count; otherwise the laid-out rect stands
// in.
Rect drawn_rect(const RuntimeCore& rt, std::size_t i) {
    if (i < rt.paint.painted_rects.size()) {
        const Rect& d = rt.paint.painted_rects[i];
        if (d.width > 0 || d.height > 0)
            return d;
    }
    return rt.nodes[i].rect;
}

// Whether the drawn rect of node i shows inside its clip (everything counts while the paint
// data does not describe this node list).
bool visible(const RuntimeCore& rt, std::size_t i, const Rect& r) {
    // Paint nodes are looked up by node index, so the counts must agree before nodes[i] is read. A
    // rect without area counts as visible too.
    if (!rt.paint.current || rt.paint.nodes.size() != rt.nodes.size() || r.right() <= r.x ||
        r.bottom() <= r.y)
        return true;
    const render::F4 c = rt.paint.nodes[i].clip;
    // The clip is in device pixels and the rect in window units: at a pixel scale of 2 a clip edge
    // at 800 lies at 400. The floor keeps the division from hitting zero.
    const float s = std::max(rt.pixel_scale, 0.0001f);
    return r.x < c.z / s && r.right() > c.x / s && r.y < c.w / s && r.bottom() > c.y / s;
}

struct Entry {
    std::size_t node = 0;
    Rect rect{};
};

// Texts whose vertical extents overlap. `entries` must not be empty, since first() and last() read
// its front; they search by node index because the entries are sorted by height on the page, not
// by tree order.
struct Line {
    float top = 0, bottom = 0;
    std::vector<Entry> entries;
    std::size_t first() const {
        std::size_t n = entries.front().node;
        for (const Entry& e : entries)
            n = std::min(n, e.node);
        return n;
    }
    std::size_t last() const {
        std::size_t n = entries.front().node;
        for (const Entry& e : entries)
            n = std::max(n, e.node);
        return n;
    }
};

struct Found {
    std::size_t node = 0;
    std::uint64_t offset = 0;
};

// The point a drag at (x, y) reaches among the selectable texts of the scope `root`: on a
// line of texts, the nearest text on it; between lines, the end of the line above when the
// line below comes after the anchor, else the start of the line below.
std::optional<Found> scope_point(const RuntimeCore& rt, std::size_t root, const OrderKey& anchor_key, float x,
                                 float y) {
    std::vector<Entry> entries;
    std::vector<std::uint8_t> inside; // by index past the root: a descendant of the root
    for (std::size_t j = root + 1; j < rt.nodes.size(); ++j) {
        const auto p = types::parent_of(rt.nodes, j);
        // The lookup needs a parent to stand before its child in the list, so that its slot is
        // already filled. The first node outside the subtree ends the scan.
        const bool in = p && (*p == root || (*p > root && inside[*p - root - 1]));
        if (!in)
            break;
        inside.push_back(1);
        if (!selectable_in_scope(rt, j, root))
            continue;
        const Rect r = drawn_rect(rt, j);
        if (visible(rt, j, r))
            entries.push_back({j, r});
    }
    // Stable, so texts with the same top keep their tree order.
    std::stable_sort(entries.begin(), entries.end(),
                     [](const Entry& a, const Entry& b) { return a.rect.y < b.rect.y; });
    std::vector<Line> lines;
    for (const Entry& e : entries) {
        // Texts at 0 to 20 and 18 to 40 merge into one line from 0 to 40; a text starting at 40
        // opens the next line. Sorting by top makes the first entry's y the top of the whole line.
        if (!lines.empty() && e.rect.y < lines.back().bottom) {
            lines.back().bottom = std::max(lines.back().bottom, e.rect.bottom());
            lines.back().entries.push_back(e);
        } else {
            lines.push_back({e.rect.y, e.rect.bottom(), {e}});
        }
    }
    for (const Line& line : lines) {
        if (!(line.top <= y && y < line.bottom))
            continue;
        const Entry* best = nullptr;
        float best_d = 0;
        for (const Entry& e : line.entries) {
            // Horizontal distance, zero inside the text: for a text from 10 to 50, x = 60 gives 10
            // and x = 4 gives 6. On a tie the earlier entry stays.
            const float d = std::max({e.rect.x - x, x - e.rect.right(), 0.0f});
            if (!best || d < best_d) {
                best = &e;
                best_d = d;
            }
        }
        const auto o = offset_at_point(rt, best->node, x, y);
        if (!o)
            return std::nullopt;
        return Found{best->node, *o};
    }
    const Line* above = nullptr;
    const Line* below = nullptr;
    for (const Line& line : lines) {
        if (line.top <= y)
            above = &line;
        else if (!below)
            below = &line;
    }
    auto end_of = [&](const Line& l) { return Found{l.last(), node_text(rt, l.last()).size()}; };
    auto start_of = [&](const Line& l) { return Found{l.first(), 0}; };
    if (above && below)
        return point_order(rt, Point{below->first()}) > anchor_key ? end_of(*above) : start_of(*below);
    if (above)
        return end_of(*above);
    if (below)
        return start_of(*below);
    return std::nullopt;
}

} // namespace

std::optional<std::uint64_t> offset_at_point(const RuntimeCore& rt, std::size_t i, float x, float y) {
    const Node& n = rt.nodes[i];
    if (!n.text || !n.text_cache || !n.text_cache->layout)
        return std::nullopt;
    const auto& layout = *static_cast<const text::text_system::Layout*>(n.text_cache->layout.get());
    const hit::RectPoint rp = hit::node_rect_with_point(rt, i, x, y);
    const auto sc = rt.paint.screen_scales.find(n.stamp);
    const float s = std::max(sc == rt.paint.screen_scales.end() ? 1.0f : sc->second, 0.0001f);
    // Factor from window units to layout units. At pixel scale 2 and screen scale 0.5 it is 4, so
    // a point 10 right of the text's origin is 40 into the layout.
    const float k = rt.pixel_scale / s;
    const auto insets = types::content_insets(n);
    const links::TextBox box{insets[0], insets[1], insets[2], n.text->wrap, n.text->align};
    const links::Origin o =
        links::origin(box, layout, rp.rect.x, rp.rect.y, rp.rect.right() - rp.rect.x, rt.pixel_scale, s);
    std::uint64_t d = text::cursor::cursor_from_point(layout, k * (rp.x - o.x), k * (rp.y - o.y)).offset;
    // The layout offset counts the shortened text, in which a three-byte mark replaces the elided
    // part. With elided = {10, 40}, offset 10 stays 10, 12 falls in the mark and gives 40, and 15
    // gives 42.
    if (const auto& e = n.text_cache->elided; e && d > (*e)[0])
        d = d < std::uint64_t{(*e)[0]} + 3 ? (*e)[1] : (*e)[1] + (d - (*e)[0] - 3);
    return std::min<std::uint64_t>(d, n.text->source_text().size());
}

std::pair<std::uint64_t, std::uint64_t> unit_range_at(const RuntimeCore& rt, std::size_t i,
                                                      std::uint64_t offset, selectable::SelectUnit unit) {
    const std::string_view text = node_text(rt, i);
    const auto [a, b] = selectable::unit_at(text, offset, unit);
    const Node& n = rt.nodes[i];
    // Caret and line units may end inside an uncopied range; only words are trimmed.
    if (unit != selectable::SelectUnit::Word || !n.text || n.text->uncopied.empty())
        return {a, b};
    std::vector<selectable::Uncopied> ranges;
    ranges.reserve(n.text->uncopied.size());
    for (const auto& r : n.text->uncopied)
        ranges.push_back({r.start, r.end});
    return selectable::trim_uncopied(ranges, a, b);
}

void press_at(RuntimeCore& rt, std::optional<std::size_t> target, float x, float y, double now) {
    // Returns before the click series is touched, so a blocked press neither continues nor breaks
    // it.
    if (target && blocks_press(rt, *target))
        return;
    Press& p = rt.pointer.press;
    selectable::Selection& s = rt.text_selection.selection;
    const std::optional<std::size_t> hit = hit::topmost_hit(rt, x, y);
    const auto forget = [&] {
        clear_selection(rt);
        p.select_click.reset();
        p.select_count = 0;
    };
    // A press on a link, on nothing or on other content drops the selection and the click series;
    // a text without a layout, below, leaves both as they were.
    if (!hit || !carries_selectable_text(rt.nodes[*hit]) || links::link_at(rt, *hit, x, y)) {
        forget();
        return;
    }
    const std::size_t node = *hit;
    const auto o = offset_at_point(rt, node, x, y);
    if (!o)
        return;
    // The path, not the node index, identifies the text between presses, because an index holds
    // only for one node list.
    const std::string key(rt.nodes[node].path.view());
    const bool series = p.select_click && p.select_click->key == key &&
                        now - p.select_click->time <= p.double_click_interval &&
                        std::abs(x - p.select_click->point[0]) <= SERIES_REACH &&
                        std::abs(y - p.select_click->point[1]) <= SERIES_REACH;
    // Capped at 3, so a fourth quick press still selects by line.
    const std::uint8_t count = series ? static_cast<std::uint8_t>(std::min(p.select_count + 1, 3)) : 1;
    // The mark moves with each press, so time and reach are measured from the previous press, not
    // from the first of the series.
    p.select_click = PressMark{key, now, {x, y}};
    p.select_count = count;

    const MaybePoint anchor = selection_anchor(rt);
    // Shift extends only on a single click; a Shift double click starts a new word selection. The
    // scope key is tested for presence first, since two points without a scope would otherwise
    // compare equal and join unrelated texts.
    const bool extends =
        anchor && count == 1 && rt.keyboard.keys.modifiers.shift() &&
        ((!anchor->held() && anchor->node == node) ||
         (point_scope_key(rt, *anchor) && point_scope_key(rt, *anchor) == point_scope_key(rt, Point{node})));
    if (extends) {
        p.select_unit = selectable::SelectUnit::Caret;
        // The anchor shrinks to a caret, so a drag after the Shift press goes by caret from the
        // old anchor offset.
        s.anchor_unit = {s.anchor_offset, s.anchor_offset};
        s.focus_offset = *o;
        if (!anchor->held() && anchor->node == node) {
            s.focus_path.reset();
        } else {
            s.focus_path = key;
            s.focus_text = std::string(node_text(rt, node));
        }
        s.focus_end.reset();
    } else {
        // Counts 1, 2 and 3 become enum values 0, 1 and 2, so SelectUnit must keep the order
        // caret, word, line.
        p.select_unit = static_cast<selectable::SelectUnit>(count - 1);
        const auto [a, b] = unit_range_at(rt, node, *o, p.select_unit);
        s.anchor_offset = a;
        s.focus_offset = b;
        s.anchor_unit = {a, b};
        s.anchor_path = key;
        s.anchor_text = std::string(node_text(rt, node));
        s.focus_path.reset();
        s.anchor_end.reset();
        s.focus_end.reset();
    }
    s.selecting = true;
    refresh_selection_holds(rt);
}

void extend_to(RuntimeCore& rt, float x, float y) {
    selectable::Selection& s = rt.text_selection.selection;
    if (!s.selecting)
        return;
    const MaybePoint anchor = selection_anchor(rt);
    // The anchor no longer resolves, for instance because its text changed before the covered
    // part; the whole selection goes.
    if (!anchor) {
        clear_selection(rt);
        return;
    }
    // Meaningful only for a mounted anchor; a held one either returns below or has m replaced by
    // scope_point.
    std::size_t m = anchor->node;
    std::uint64_t q = 0;
    const auto scope = point_scope_key(rt, *anchor);
    const auto root = scope ? find_live_node(rt, *scope) : std::nullopt;
    if (!root && anchor->held())
        return; // an anchor out of the window reaches other text only through its scope
    if (root) {
        const auto found = scope_point(rt, *root, point_order(rt, *anchor), x, y);
        if (!found)
            return;
        m = found->node;
        q = found->offset;
    } else {
        const auto o = offset_at_point(rt, m, x, y);
        if (!o)
            return;
        q = *o;
    }
    const auto [a, b] = unit_range_at(rt, m, q, rt.pointer.press.select_unit);
    std::uint64_t anchor_offset = 0, focus_offset = 0;
    const bool own = !anchor->held() && m == anchor->node;
    if (own) {
        std::tie(anchor_offset, focus_offset) =
            selectable::extend({s.anchor_unit[0], s.anchor_unit[1]}, {a, b});
    } else if (point_order(rt, *anchor) < point_order(rt, Point{m})) {
        anchor_offset = s.anchor_unit[0];
        focus_offset = b;
    } else {
        anchor_offset = s.anchor_unit[1];
        focus_offset = a;
    }
    const std::string_view m_path = rt.nodes[m].path.view();
    // A missing focus path means the focus is on the anchor's own element. When the path and both
    // offsets already fit, nothing is written and no hold is refreshed.
    const bool focus_right = own ? !s.focus_path : (s.focus_path && *s.focus_path == m_path);
    if (anchor_offset == s.anchor_offset && focus_offset == s.focus_offset && focus_right)
        return;
    s.anchor_offset = anchor_offset;
    s.focus_offset = focus_offset;
    const bool moved_element = !focus_right;
    if (own) {
        s.focus_path.reset();
        s.focus_end.reset();
    } else if (!focus_right) {
        s.focus_path = std::string(m_path);
        s.focus_text = std::string(node_text(rt, m));
        s.focus_end.reset();
    }
    // The full refresh is needed only when the focus changed element.
    if (moved_element)
        refresh_selection_holds(rt);
    else
        refresh_virtual_holds(rt);
}

bool made_selection(const RuntimeCore& rt) {
    const selectable::Selection& s = rt.text_selection.selection;
    // Without movement the answer is false, even when a double click selected a word.
    if (!s.selecting || !rt.pointer.press.moved)
        return false;
    if (!selected_ranges(rt).empty())
        return true;
    const MaybePoint anchor = selection_anchor(rt);
    const MaybePoint focus = selection_focus(rt, anchor);
    if (!anchor || !focus)
        return false;
    if (!(*anchor == *focus))
        return true;
    // Decides for two ends on the same held piece, for which selected_ranges gives nothing: the
    // offsets must differ and lie within its text.
    return s.anchor_offset != s.focus_offset &&
           std::max(s.anchor_offset, s.focus_offset) <= point_text(rt, *anchor).size();
}

std::optional<std::size_t> selecting_element(const RuntimeCore& rt) {
    if (const MaybePoint anchor = selection_anchor(rt); anchor && !anchor->held())
        return anchor->node;
    return std::nullopt;
}

} // namespace quarn::runtime::selection
