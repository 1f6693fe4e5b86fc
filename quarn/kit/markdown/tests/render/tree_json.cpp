/*
 * Writes an element tree as indented JSON and supplies the expanded copy of a tree that is to be
 * walked. The tree is cloned and expanded first, then written by a recursive function that calls
 * small helpers for sizes, edges, colours and text spans. They all append through one writer, so
 * each begin call needs its matching end. Many members are left out while they hold a default,
 * which keeps the output down to what was set.
 */
#include "quarn/kit/markdown/tests/render/tree_json.hpp"

#include <cmath>

#include "base/json/write.hpp"
#include "quarn/quarn/el/names.hpp"

namespace quarn_kit::markdown::tree_json {

namespace {

using base::json::Writer;
using namespace quarn::el::names;

// Single-precision values at the precision they hold, not as their nearest doubles print.
double num(float v) { return std::round(static_cast<double>(v) * 1e4) / 1e4; }

// Automatic sizes write nothing, not even the key. A percentage is held as a fraction: 0.5 becomes
// 50.0, then 50.5 with the rounding half, and is cut to "50%". Points are written as a bare
// number.
void dimension(Writer& w, std::string_view name, const Dimension& d) {
    if (d.is_auto())
        return;
    w.key(name);
    if (d.unit == Dimension::Unit::Percent)
        w.string(std::to_string(static_cast<int>(d.value * 100.0f + 0.5f)) + "%");
    else
        w.number(num(d.value));
}

// Writes left, right, top, bottom, in that order. Nothing is written when all four are automatic
// or zero points; otherwise all four appear, so that a position in the array keeps its meaning,
// with 0 for an edge that is not in points.
void edges(Writer& w, std::string_view name, const quarn::layout::Edges<Dimension>& e) {
    const Dimension* all[] = {&e.left, &e.right, &e.top, &e.bottom};
    bool any = false;
    for (const Dimension* d : all)
        any |= !(d->unit == Dimension::Unit::Points && d->value == 0.0f) && !d->is_auto();
    if (!any)
        return;
    w.key(name);
    w.begin_array();
    for (const Dimension* d : all)
        w.number(d->unit == Dimension::Unit::Points ? num(d->value) : 0.0);
    w.end_array();
}

void color(Writer& w, std::string_view name, const Color& c) { w.member(name, c.hex()); }

// Optional attributes appear only where the span sets them, so a missing member differs from one
// that is set to zero.
void span(Writer& w, const quarn::text::span::TextSpan& s) {
    w.begin_object();
    w.member("start", s.start);
    w.member("end", s.end);
    if (s.weight)
        w.member("weight", num(*s.weight));
    if (s.size)
        w.member("size", num(*s.size));
    if (s.color)
        color(w, "color", *s.color);
    if (s.background)
        color(w, "background", *s.background);
    if (s.underline)
        color(w, "underline", *s.underline);
    // Any nonzero value is written as true, whichever bits are set, while tree_html.cpp tests the
    // lowest bit only.
    if (s.mono)
        w.member("mono", true);
    if (s.italic)
        w.member("italic", true);
    w.end_object();
}

// Writes one object per element, with the children last. Members come in a fixed order, so equal
// trees give equal text. Children are read as they stand, which is why the tree has to be expanded
// beforehand.
void element(Writer& w, const El& e) {
    w.begin_object();
    if (e.key_)
        w.member("key", *e.key_);
    // "group" is treated as the default role and left out.
    if (std::string_view(e.role_) != "group")
        w.member("role", e.role_);
    const auto& cold = e.cold();
    if (cold.level_)
        w.member("level", *cold.level_);
    if (cold.label_)
        w.member("label", *cold.label_);
    const auto& st = e.style;
    w.member("direction", st.flex_direction == quarn::layout::FlexDirection::Row ? "row" : "column");
    dimension(w, "width", st.size.width);
    dimension(w, "height", st.size.height);
    dimension(w, "min_width", st.min_size.width);
    dimension(w, "max_width", st.max_size.width);
    edges(w, "margin", st.margin);
    edges(w, "padding", st.padding);
    // Grow and shrink are written as a pair as soon as one of them is set: [1, 0] is an element
    // that grows but does not shrink.
    if (st.flex_grow != 0.0f || st.flex_shrink != 0.0f) {
        w.key("flex");
        w.begin_array();
        w.number(num(st.flex_grow));
        w.number(num(st.flex_shrink));
        w.end_array();
    }
    // The offset is written even when it is 0, so the presence of the member marks an element that
    // scrolls sideways.
    if (st.overflow_x == quarn::layout::Overflow::Scroll)
        w.member("scroll_x", cold.scroll_x_);
    if (cold.scroll_edge_)
        w.member("scroll_edge", num(*cold.scroll_edge_));
    // A fully transparent fill counts as no fill.
    if (e.fill_.a > 0.0f)
        color(w, "fill", e.fill_);
    // Compared with a zeroed array: one rounded corner is enough to write all four.
    if (e.radii != std::array<float, 4>{}) {
        w.key("radius");
        w.begin_array();
        for (float r : e.radii)
            w.number(num(r));
        w.end_array();
    }
    if (cold.border_width > 0.0f) {
        w.key("border");
        w.begin_object();
        color(w, "color", cold.border_color);
        w.member("width", num(cold.border_width));
        w.end_object();
    }
    if (e.opacity_ != 1.0f)
        w.member("opacity", num(e.opacity_));
    if (e.focus && e.focus->focusable)
        w.member("focusable", true);
    if (e.focus && e.focus->focus_selected)
        w.member("selected", true);
    // Only the presence of the handler is recorded, as a function has no useful written form.
    if (e.handlers && e.handlers->copy)
        w.member("copy_handler", true);
    if (e.visuals && e.visuals->icon)
        w.member("icon", e.visuals->icon->name);
    if (e.text) {
        const auto& t = *e.text;
        w.member("text", t.source_text());
        w.key("font");
        w.begin_object();
        // The font and the alignment below are written as numbers, so renumbering either of them
        // changes the output.
        w.member("family", static_cast<std::uint64_t>(t.style.font));
        w.member("size", num(t.style.size));
        w.member("weight", num(t.style.weight));
        w.member("line_height", num(t.style.line_height));
        if (!t.style.features.empty())
            w.member("features", t.style.features);
        w.end_object();
        color(w, "color", t.color);
        if (t.align != quarn::text::TextAlign::Start)
            w.member("align", static_cast<int>(t.align));
        if (t.wrap)
            w.member("wrap", true);
        if (t.selectable)
            w.member("selectable", true);
        if (!t.spans.empty()) {
            w.key("spans");
            w.begin_array();
            for (const auto& s : t.spans)
                span(w, s);
            w.end_array();
        }
        if (!t.highlights.empty()) {
            w.key("highlights");
            w.begin_array();
            for (const auto& h : t.highlights) {
                w.begin_object();
                w.member("start", h.start);
                w.member("end", h.end);
                if (h.key)
                    w.member("key", *h.key);
                color(w, "fill", h.fill);
                if (h.ring) {
                    color(w, "ring", h.ring->color);
                    w.member("ring_width", num(h.ring->width));
                }
                w.end_object();
            }
            w.end_array();
        }
        if (!t.links.empty()) {
            w.key("links");
            w.begin_array();
            for (const auto& l : t.links) {
                w.begin_object();
                w.member("start", l.start);
                w.member("end", l.end);
                w.member("url", l.url);
                w.end_object();
            }
            w.end_array();
        }
        // Strikes and uncopied ranges are written as bare [start, end] pairs, unlike the links and
        // highlights, which are objects because they carry more than a range.
        if (!t.strikes.empty()) {
            w.key("strikes");
            w.begin_array();
            for (const auto& s : t.strikes) {
                w.begin_array();
                w.integer(std::uint64_t{s.start});
                w.integer(std::uint64_t{s.end});
                w.end_array();
            }
            w.end_array();
        }
        if (!t.uncopied.empty()) {
            w.key("uncopied");
            w.begin_array();
            for (const auto& s : t.uncopied) {
                w.begin_array();
                w.integer(std::uint64_t{s.start});
                w.integer(std::uint64_t{s.end});
                w.end_array();
            }
            w.end_array();
        }
    }
    if (!e.children_.empty()) {
        w.key("children");
        w.begin_array();
        for (const El& c : e.children_)
            element(w, c);
        w.end_array();
    }
    w.end_object();
}

// The parent goes first, because expanding it can put further children in place, and the loop must
// reach those as well.
void expand(El& e) {
    e.expand_memo();
    for (El& c : e.children_)
        expand(c);
}

} // namespace

// Expansion changes elements in place, so it works on a clone and leaves the caller's tree as it
// was.
El expanded(const El& root) {
    El copy = root.clone();
    expand(copy);
    return copy;
}

// The writer appends to `out` by reference, so the final line break is added only after the root
// object has been closed.
std::string to_json(const El& root) {
    std::string out;
    Writer w(out, base::json::Layout::Pretty);
    element(w, expanded(root));
    out += '\n';
    return out;
}

} // namespace quarn_kit::markdown::tree_json
