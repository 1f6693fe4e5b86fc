// The compute entry point, the per-node size cache, leaves, the root box and rounding.

#include <cmath>
#include <cstdint>

#include "base/check.hpp"
#include "quarn/layout/align.hpp"
#include "quarn/layout/engine.hpp"

namespace quarn::layout {

Engine::Engine(Tree& tree, const MeasureFunction* measure)
    : tree_(tree), measure_(measure), generation_(++tree.generation_) {}

// Padding and border widths: percentages of the containing block's width, none: count 0.
// Every box resolves them several times a layout, so this stays branch-light.
static float resolve_edge(Dimension d, float basis) {
    const float v = d.unit == Dimension::Unit::Points    ? d.value
                    : d.unit == Dimension::Unit::Percent ? basis * d.value
                                                         : 0.0f;
    return std::clamp(v, 0.0f, MAX_LENGTH);
}

// A size the measure function gave, held as a style length is: a NaN or a negative size
// counts as none.
static float measured(float v) { return v >= 0 ? std::min(v, MAX_LENGTH) : 0.0f; }

static Edges<float> resolve_edges(const Edges<Dimension>& e, std::optional<float> cb) {
    if (const std::optional<Edges<float>> p = point_edges(e))
        return *p;
    const float basis = cb.value_or(0.0f);
    return {resolve_edge(e.left, basis), resolve_edge(e.right, basis), resolve_edge(e.top, basis),
            resolve_edge(e.bottom, basis)};
}

Edges<float> Engine::padding_of(const Style& s, std::optional<float> cb) {
    return resolve_edges(s.padding, cb);
}
Edges<float> Engine::border_of(const Style& s, std::optional<float> cb) {
    return resolve_edges(s.border, cb);
}

Widths Engine::content_widths(std::uint32_t slot, std::optional<float> height) {
    Tree::Node& n = node(slot);
    if (!height || n.child_count == 0 || !widths_depend_on_height(slot))
        return plain_content_widths(slot);
    if (n.cache.offered_valid && n.cache.offered_height == *height)
        return {n.cache.offered_min_width, n.cache.offered_max_width};
    Widths w;
    if (n.style.display == Display::Grid) {
        w = grid_widths(slot, height);
    } else {
        const Edges<float> pad = padding_of(n.style, std::nullopt), bor = border_of(n.style, std::nullopt);
        w = flex_widths(slot, std::max(*height - pad.top - pad.bottom - bor.top - bor.bottom, 0.0f));
    }
    Cache& c = node(slot).cache;
    c.offered_valid = true;
    c.offered_height = *height;
    c.offered_min_width = w.min;
    c.offered_max_width = w.max;
    return w;
}

Widths Engine::plain_content_widths(std::uint32_t slot) {
    Tree::Node& n = node(slot);
    if (n.cache.widths_valid)
        return {n.cache.min_width, n.cache.max_width};
    Widths w;
    // An empty grid still has its columns' gutters; any other empty box is as wide as its
    // measure says.
    if (n.child_count == 0 && n.style.display != Display::Grid) {
        if (n.has_measure && measure_) {
            const MeasureFunction::Known none{};
            w.min = measured(
                (*measure_)(none, {AvailableSpace::min_content(), AvailableSpace::max_content()}, n.measure)
                    .width);
            w.max = measured(
                (*measure_)(none, {AvailableSpace::max_content(), AvailableSpace::max_content()}, n.measure)
                    .width);
            w.max = std::max(w.max, w.min);
        }
    } else if (n.style.display == Display::Grid) {
        w = grid_widths(slot);
    } else {
        w = flex_widths(slot, std::nullopt);
    }
    Tree::Node& again = node(slot); // the vector is not resized during compute; kept for clarity
    again.dirty = false;
    again.cache.widths_valid = true;
    again.cache.min_width = w.min;
    again.cache.max_width = w.max;
    return w;
}

bool Engine::widths_depend_on_height(std::uint32_t slot) {
    Tree::Node& n = node(slot);
    if (n.cache.height_checked)
        return n.cache.height_dependent;
    // A wrapping column breaks its lines within the height it is given.
    bool dependent = has_ratio(n.style) || (is_wrapping_column(n.style) && n.child_count != 0);
    // A grid stretches its rows to its height: an item that takes its width from its row's
    // height widens its column.
    const bool grid = n.style.display == Display::Grid;
    if (!dependent)
        for (std::uint32_t c : children(slot))
            if (style(c).position != Position::Absolute && (!grid || widens_with_row(style(c))) &&
                widths_depend_on_height(c)) {
                dependent = true;
                break;
            }
    Cache& c = node(slot).cache;
    c.height_checked = true;
    c.height_dependent = dependent;
    return dependent;
}

std::optional<float> Engine::offered_height(const Style& parent, std::uint32_t child,
                                            std::optional<float> inner_height, bool may_stretch) {
    const Style& cs = style(child);
    const Edges<float> pad = padding_of(cs, std::nullopt), bor = border_of(cs, std::nullopt);
    const float pbh = pad.top + pad.bottom + bor.top + bor.bottom;
    const float lo = border_box(cs, resolve_or(cs.min_size.height, inner_height, 0), pbh);
    const std::optional<float> max = resolve(cs.max_size.height, inner_height);
    const float hi = max ? border_box(cs, *max, pbh) : INF;
    if (auto h = resolve(cs.size.height, inner_height))
        return clamp_size(border_box(cs, *h, pbh), lo, hi);
    if (!inner_height)
        return std::nullopt;
    // From here the item's own height is auto: a length or a percentage of a known height
    // resolved above.
    const bool stretches = may_stretch && item_align(parent, cs) == AlignItems::Stretch;
    // A wrapping column without a height breaks its lines within its maximum height.
    if (max && !has_ratio(cs) && is_wrapping_column(cs) && !stretches)
        return hi;
    if (!stretches || cs.margin.top.is_auto() || cs.margin.bottom.is_auto())
        return std::nullopt;
    const float margins =
        resolve_or(cs.margin.top, std::nullopt, 0) + resolve_or(cs.margin.bottom, std::nullopt, 0);
    return clamp_size(std::max(*inner_height - margins, 0.0f), lo, hi);
}

Widths Engine::contribution(std::uint32_t slot, std::optional<float> height, std::optional<float> cb_height) {
    const Style& s = style(slot);
    const Edges<float> pad = padding_of(s, std::nullopt);
    const Edges<float> bor = border_of(s, std::nullopt);
    const float pbw = pad.left + pad.right + bor.left + bor.right;
    const float pbh = pad.top + pad.bottom + bor.top + bor.bottom;
    Widths w;
    if (auto fixed = resolve(s.size.width, std::nullopt)) {
        w.min = w.max = border_box(s, *fixed, pbw);
    } else if (auto h = resolve(s.size.height, cb_height); h && has_ratio(s)) {
        // The ratio carries the height its minimum and maximum leave; the automatic minimum
        // width still holds the content.
        const Widths range = ratio_width_range(s, pbw, pbh, cb_height);
        w.min = w.max = clamp_size(ratio_width(s, border_box(s, *h, pbh), pbw, pbh), range.min, range.max);
        if (s.min_size.width.is_auto() && !is_scroll_container(s)) {
            const float hi = s.max_size.width.unit == Dimension::Unit::Points
                                 ? border_box(s, s.max_size.width.value, pbw)
                                 : INF;
            w.min = w.max = std::max(w.min, std::min(content_widths(slot).min + pbw, hi));
        }
    } else if (height && has_ratio(s)) {
        // The offered height sets the width, which still holds the content's minimum.
        w.min = w.max = ratio_width(s, *height, pbw, pbh);
        if (s.min_size.width.is_auto() && !is_scroll_container(s)) {
            const float content = content_widths(slot).min + pbw;
            w.min = std::max(w.min, content);
            w.max = std::max(w.max, content);
        }
    } else {
        const Widths c = content_widths(slot, height);
        w.min = c.min + pbw;
        w.max = c.max + pbw;
        // Minimum and maximum heights hold the width through the ratio.
        const Widths range = ratio_width_range(s, pbw, pbh, cb_height);
        w.min = clamp_size(w.min, range.min, range.max);
        w.max = clamp_size(w.max, range.min, range.max);
    }
    const float lo = border_box(s, resolve_or(s.min_size.width, std::nullopt, 0), pbw);
    const float hi =
        s.max_size.width.unit == Dimension::Unit::Points ? border_box(s, s.max_size.width.value, pbw) : INF;
    w.min = clamp_size(w.min, lo, hi);
    w.max = clamp_size(w.max, lo, hi);
    const float margins =
        resolve_or(s.margin.left, std::nullopt, 0) + resolve_or(s.margin.right, std::nullopt, 0);
    w.min += margins;
    w.max += margins;
    return w;
}

float Engine::fit_width(std::uint32_t slot, float available, float cb_width, std::optional<float> cb_height,
                        bool stretch, std::optional<float> height, bool own_height, bool definite,
                        bool flexed) {
    const Style& s = style(slot);
    std::optional<float> own;
    if (own_height)
        own = resolve(s.size.height, cb_height);
    const Edges<float> pad = padding_of(s, cb_width);
    const Edges<float> bor = border_of(s, cb_width);
    const float pbw = pad.left + pad.right + bor.left + bor.right;
    const float pbh = pad.top + pad.bottom + bor.top + bor.bottom;
    const float lo = border_box(s, resolve_or(s.min_size.width, cb_width, 0), pbw);
    const float hi =
        s.max_size.width.is_auto() ? INF : border_box(s, resolve_or(s.max_size.width, cb_width, INF), pbw);
    if (auto w = resolve(s.size.width, cb_width)) {
        float v = border_box(s, *w, pbw);
        // Out of flow, a ratio box with a height of its own, or one its insets give it, still
        // holds its content's minimum.
        if (s.position == Position::Absolute && has_ratio(s) && s.min_size.width.is_auto() &&
            !is_scroll_container(s) && (height || own))
            v = std::max(v, std::min(content_widths(slot).min + pbw, hi));
        return clamp_size(v, lo, hi);
    }
    // Minimum and maximum heights hold the width of a box with a ratio.
    const Widths range = ratio_width_range(s, pbw, pbh, cb_height);
    if (has_ratio(s)) {
        // A height fixed from outside (the flexed one) wins over the box's own; laid out at a
        // height of its own, its content's percentages resolve against that.
        const bool own_sets_height = !height && own;
        if (own_sets_height)
            height = border_box(s, *own, pbh);
        const bool content_at_height = own_sets_height || (height && definite);
        if (height) {
            float v = clamp_size(ratio_width(s, *height, pbw, pbh), range.min, range.max);
            // A width taken from the ratio still holds the content's minimum; without a
            // height of its own, only up to the widest its maximum height allows.
            // A flexed height sets the width of a box whose height is automatic through its
            // ratio alone: its width is not the axis the ratio depends on, so no content
            // minimum holds it.
            const bool holds = !flexed || !s.size.height.is_auto();
            if (s.min_size.width.is_auto() && !is_scroll_container(s) && holds)
                v = std::max(
                    v, std::min({content_widths(slot, content_at_height ? height : std::nullopt).min + pbw,
                                 hi, own ? INF : range.max}));
            return clamp_size(v, lo, hi);
        }
    }
    // Minimum and maximum heights hold a stretched width too.
    if (stretch)
        return clamp_size(clamp_size(std::max(available, pbw), range.min, range.max), lo, hi);
    // A box with a definite height of its own offers it to its content (a ratio box inside
    // takes its width from it), as a shrink-to-fit width is found.
    if (!height && own) {
        const float min_h = border_box(s, resolve_or(s.min_size.height, cb_height, 0), pbh);
        const std::optional<float> max_h = resolve(s.max_size.height, cb_height);
        height = clamp_size(border_box(s, *own, pbh), min_h, max_h ? border_box(s, *max_h, pbh) : INF);
    }
    const Widths c = percent_column_widths(slot, cb_height).value_or(content_widths(slot, height));
    const float fit = std::min(c.max + pbw, std::max(c.min + pbw, available));
    return clamp_size(clamp_size(fit, range.min, range.max), lo, hi);
}

float Engine::lay_out(std::uint32_t slot, float width, std::optional<float> height, bool height_definite,
                      float cb_width, std::optional<float> cb_height, bool place, bool content_only) {
    SizeQuery q;
    q.width = width;
    q.cb_width = cb_width;
    if (height) {
        q.height = *height;
        // For the content alone, a height only says where a wrapping column's lines break.
        q.flags |= content_only ? SizeQuery::LinesWithin : SizeQuery::HasHeight;
        if (height_definite && !content_only)
            q.flags |= SizeQuery::HeightDefinite;
    }
    if (cb_height) {
        q.cb_height = *cb_height;
        q.flags |= SizeQuery::HasCbHeight;
    }
    if (content_only)
        q.flags |= SizeQuery::ContentOnly;
    return this->height(slot, q, place);
}

float Engine::height(std::uint32_t slot, const SizeQuery& q, bool place) {
    Tree::Node& cached = node(slot);
    // A leaf sized at a height its parent fixed is that height: nothing to look up or keep.
    if (!place && (q.flags & SizeQuery::HasHeight) && cached.child_count == 0) {
        cached.dirty = false;
        return q.height;
    }
    Cache& c = cached.cache;
    SizeQuery key = q;
    key.flags |= SizeQuery::Cached;
    if (c.placed.query == key)
        return c.placed.height;
    // A leaf has nothing to place: a size found for the query only needs storing.
    if (!place || cached.child_count == 0)
        for (const Cache::Entry& e : c.sized)
            if (e.query == key) {
                if (place) {
                    cached.unrounded.size = {q.width, e.height};
                    cached.unrounded.padding = padding_of(slot, q.cb_width);
                    cached.unrounded.border = border_of(slot, q.cb_width);
                    c.placed = e;
                    cached.placed_generation = generation_;
                }
                return e.height;
            }
    const float h = compute_height(slot, q, place);
    Tree::Node& n = node(slot);
    n.dirty = false;
    if (place) {
        n.cache.placed = {key, h};
        n.placed_generation = generation_;
    } else {
        n.cache.sized[n.cache.next] = {key, h};
        n.cache.next = static_cast<std::uint8_t>((n.cache.next + 1) % n.cache.sized.size());
    }
    return h;
}

float Engine::compute_height(std::uint32_t slot, const SizeQuery& q, bool place) {
    Tree::Node& n = node(slot);
    const Style& s = n.style;
    // A leaf whose height its parent fixed has nothing to lay out; most leaves of a row
    // come here once their row's height is known.
    if (n.child_count == 0 && (q.flags & SizeQuery::HasHeight)) {
        if (place) {
            n.unrounded.size = {q.width, q.height};
            n.unrounded.padding = padding_of(slot, q.cb_width);
            n.unrounded.border = border_of(slot, q.cb_width);
        }
        return q.height;
    }
    Box b;
    b.slot = slot;
    b.style = &s;
    b.cb_width = q.cb_width;
    b.padding = padding_of(slot, q.cb_width);
    b.border = border_of(slot, q.cb_width);
    b.width = q.width;
    const std::optional<float> cb_height =
        (q.flags & SizeQuery::HasCbHeight) ? std::optional<float>(q.cb_height) : std::nullopt;
    const bool content_only = q.flags & SizeQuery::ContentOnly;
    const float pbh = b.pb_height();
    if (!content_only) {
        b.min_height = border_box(s, resolve_or(s.min_size.height, cb_height, 0), pbh);
        b.max_height = s.max_size.height.is_auto() || !resolve(s.max_size.height, cb_height)
                           ? INF
                           : border_box(s, *resolve(s.max_size.height, cb_height), pbh);
    } else {
        b.min_height = pbh;
        b.content_only = true;
        if (q.flags & SizeQuery::LinesWithin)
            b.line_limit = std::max(q.height - pbh, 0.0f);
        if (q.flags & SizeQuery::PercentBasis)
            b.percent_basis = std::max(q.height - pbh, 0.0f);
    }
    bool from_ratio = false;
    if (q.flags & SizeQuery::HasHeight) {
        b.height = q.height;
        b.height_definite = q.flags & SizeQuery::HeightDefinite;
    } else if (!content_only) {
        if (auto h = resolve(s.size.height, cb_height)) {
            b.height = clamp_size(border_box(s, *h, pbh), b.min_height, b.max_height);
            b.height_definite = true;
        } else if (s.aspect_ratio && *s.aspect_ratio > 0) {
            const float r = *s.aspect_ratio;
            const float h_ratio = s.box_sizing == BoxSizing::ContentBox
                                      ? std::max(b.width - b.pb_width(), 0.0f) / r + pbh
                                      : std::max(b.width / r, pbh);
            b.height = clamp_size(h_ratio, b.min_height, b.max_height);
            b.height_definite = true;
            from_ratio = true;
        }
    }
    // A height given as a percentage that can't resolve leaves the box at its ratio's height:
    // only an automatic height grows for the content.
    if (from_ratio && s.size.height.is_auto() && s.min_size.height.is_auto() && !is_scroll_container(s)) {
        // A box sized by its ratio still grows to hold its content, up to its maximum. The
        // height its ratio gives it is definite: its content's percentages resolve against
        // it, before and after it grows, and a wrapping column lays its lines out within it.
        SizeQuery cq = q;
        cq.flags |= SizeQuery::ContentOnly | SizeQuery::PercentBasis;
        cq.height = *b.height;
        if (is_wrapping_column(s))
            cq.flags |= SizeQuery::LinesWithin;
        const float content = height(slot, cq, false);
        if (content > *b.height && b.max_height > *b.height) {
            b.percent_basis = b.inner_height();
            b.height = std::min(content, b.max_height);
        }
    }

    Tree::Node& again = node(slot);
    float h;
    if (again.child_count == 0)
        h = lay_out_leaf(b);
    else if (s.display == Display::Grid)
        h = lay_out_grid(b, place);
    else
        h = lay_out_flex(b, place);
    if (place) {
        Tree::Node& out = node(slot);
        out.unrounded.size = {b.width, h};
        out.unrounded.padding = b.padding;
        out.unrounded.border = b.border;
    }
    return h;
}

float Engine::lay_out_leaf(const Box& b) {
    if (b.height)
        return *b.height;
    float content = 0.0f;
    const Tree::Node& n = node(b.slot);
    if (n.has_measure && measure_) {
        const float cw = b.inner_width();
        const MeasureFunction::Known known{cw, std::nullopt};
        content = measured(
            (*measure_)(known, {AvailableSpace::definite(cw), AvailableSpace::max_content()}, n.measure)
                .height);
    }
    return clamp_size(content + b.pb_height(), b.min_height, b.max_height);
}

void Engine::store_location(std::uint32_t slot, float x, float y) {
    Tree::Node& n = node(slot);
    n.unrounded.x = x;
    n.unrounded.y = y;
}

void Engine::place_root(std::uint32_t root, float avail_w, std::optional<float> avail_h) {
    const Style& s = style(root);
    const std::optional<float> cb_w = avail_w;
    float ml = resolve_or(s.margin.left, cb_w, 0), mr = resolve_or(s.margin.right, cb_w, 0);
    const float mt = resolve_or(s.margin.top, cb_w, 0);
    float width;
    float x, y;
    if (s.position == Position::Absolute) {
        // Absolutely positioned in the available box, at its start when no inset says otherwise.
        const float l = resolve_or(s.inset.left, cb_w, 0);
        const std::optional<float> r = resolve(s.inset.right, cb_w);
        const float avail = avail_w - l - r.value_or(0) - ml - mr;
        const bool stretch = !s.inset.left.is_auto() && r.has_value();
        width = fit_width(root, avail, avail_w, avail_h, stretch);
        x = s.inset.left.is_auto() && r ? avail_w - *r - mr - width : l + ml;
        const std::optional<float> t = resolve(s.inset.top, avail_h);
        const std::optional<float> bo = resolve(s.inset.bottom, avail_h);
        std::optional<float> hh;
        if (t && bo && s.size.height.is_auto() && avail_h) {
            const float mb = resolve_or(s.margin.bottom, cb_w, 0);
            hh = std::max(*avail_h - *t - *bo - mt - mb, 0.0f);
        }
        const float h = lay_out(root, width, hh, hh.has_value(), avail_w, avail_h, true);
        const float mb = resolve_or(s.margin.bottom, cb_w, 0);
        y = t ? *t + mt : (bo && avail_h ? *avail_h - *bo - mb - h : mt);
        store_location(root, x, y);
        return;
    }
    // A block-level box fills the width; auto margins share what a fixed width leaves.
    const bool fixed = !s.size.width.is_auto() || (s.aspect_ratio && !s.size.height.is_auto());
    width = fit_width(root, avail_w - ml - mr, avail_w, avail_h, true);
    if (fixed) {
        const float free = avail_w - width - ml - mr;
        const bool al = s.margin.left.is_auto(), ar = s.margin.right.is_auto();
        if (al && ar && free > 0) {
            ml = free / 2;
        } else if (al && free > 0) {
            ml = free;
        }
        (void)mr;
    }
    lay_out(root, width, std::nullopt, false, avail_w, avail_h, true);
    x = ml + relative_offset(s.inset.left, s.inset.right, cb_w);
    y = mt + relative_offset(s.inset.top, s.inset.bottom, avail_h);
    store_location(root, x, y);
}

// Halves away from zero. Exact through double (a float plus one half never rounds there)
// and faster than the library call, which matters once per edge of every node.
static float round_edge(float v) {
    const double d = static_cast<double>(v);
    if (!(std::fabs(d) < 2147483647.0))
        return v;
    const double r = static_cast<double>(static_cast<std::int64_t>(d + (d < 0 ? -0.5 : 0.5)));
    return static_cast<float>(r);
}

// Most boxes have no border or padding; they round to zero without the arithmetic.
static Edges<float> round_edges(const Edges<float>& e) {
    if (e == Edges<float>{})
        return {};
    return {round_edge(e.left), round_edge(e.right), round_edge(e.top), round_edge(e.bottom)};
}

void Engine::round_tree(std::uint32_t root) {
    const bool all = tree_.rounded_stale_;
    tree_.rounded_stale_ = false;
    struct Walk {
        Engine& e;
        bool all;
        void round_node(Tree::Node& n, float parent_abs_x, float parent_abs_y, float parent_round_x,
                        float parent_round_y) {
            const float ax = parent_abs_x + n.unrounded.x, ay = parent_abs_y + n.unrounded.y;
            const float rx = round_edge(ax), ry = round_edge(ay);
            const bool moved = ax != n.abs_x || ay != n.abs_y || rx != n.round_x || ry != n.round_y;
            const bool visit = all || moved || n.placed_generation == e.generation_;
            n.abs_x = ax;
            n.abs_y = ay;
            n.round_x = rx;
            n.round_y = ry;
            Layout& r = n.rounded;
            r.x = rx - parent_round_x;
            r.y = ry - parent_round_y;
            r.size.width = round_edge(ax + n.unrounded.size.width) - rx;
            r.size.height = round_edge(ay + n.unrounded.size.height) - ry;
            r.border = round_edges(n.unrounded.border);
            r.padding = round_edges(n.unrounded.padding);
            if (!visit)
                return;
            for (std::uint32_t c : e.tree_.kids(n))
                round_node(e.node(c), ax, ay, rx, ry);
        }
    };
    Walk{*this, all}.round_node(node(root), 0, 0, 0, 0);
}

void Engine::run(std::uint32_t root, AvailableSpace width, AvailableSpace height) {
    KESTRIN_ASSERT(width.is_definite(), "layout needs a definite available width");
    KESTRIN_ASSERT(height.kind != AvailableSpace::Kind::MinContent,
                   "layout height is definite or max-content");
    const std::optional<float> h = height.is_definite() ? std::optional<float>(height.value) : std::nullopt;
    place_root(root, width.value, h);
    if (tree_.rounding_)
        round_tree(root);
    else
        tree_.rounded_stale_ = true;
}

void Tree::compute(NodeId root, AvailableSpace width, AvailableSpace height, MeasureFunction measure) {
    Engine(*this, &measure).run(slot_of(root), width, height);
}

void Tree::compute(NodeId root, AvailableSpace width, AvailableSpace height) {
    Engine(*this, nullptr).run(slot_of(root), width, height);
}

} // namespace quarn::layout
