/*
 * Turns a UI tree into JSON text, in two independent walks. One follows an element tree as the
 * views build it, recording declared sizes, colours and which handlers are present, and needs no
 * layout. The other reads the runtime's flat node list, so it reports laid-out rectangles, focus,
 * exits and scroll offsets, and first has to rebuild the nesting from parent links. Both recurse
 * depth first through a single writer, so each object or array opened must be closed before its
 * parent goes on.
 */
#include "app/view/tree_json.hpp"

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "base/json/write.hpp"
#include "quarn/quarn/el/names.hpp"
#include "quarn/quarn/runtime/hit/hit.hpp"

namespace kestrin_desktop::view {

namespace {

using base::json::Writer;
using namespace quarn::el::names;

// Channels are clamped to 0..1 before scaling, so out-of-range colours still give two digits each.
// Rounding is to nearest: 0.5 becomes 127.5, then 128, written as "80".
std::string hex(const quarn::color::Color& c) {
    auto byte = [](float v) {
        return static_cast<unsigned>(std::lround(std::clamp(v, 0.0f, 1.0f) * 255.0f));
    };
    // Exactly "#", eight hex digits and the terminating null.
    char buf[10];
    std::snprintf(buf, sizeof buf, "#%02x%02x%02x%02x", byte(c.r), byte(c.g), byte(c.b), byte(c.a));
    return buf;
}

// Points become a JSON number and percentages a string, so a reader can tell them apart by type.
// The stored percentage is a fraction: 0.5 is written as "50%", and 0.333 rounds to "33%". Any
// other unit writes no member.
void dimension(Writer& w, const char* name, const Dimension& d) {
    if (d.unit == Dimension::Unit::Points)
        w.member(name, static_cast<double>(d.value));
    else if (d.unit == Dimension::Unit::Percent)
        w.member(name, std::to_string(static_cast<int>(std::lround(d.value * 100))) + "%");
}

// How many of a virtual list's rows a dump builds.
constexpr std::size_t MAX_ROWS = 64;

// Apart from the role, members are left out when unset or at the value tested for, so a missing
// "opacity" means 1 and a missing "click" means no handler.
void write(Writer& w, const El& e) {
    w.begin_object();
    if (e.key_)
        w.member("key", *e.key_);
    w.member("role", std::string(e.role_));
    if (e.text)
        w.member("text", std::string(e.text->content.view()));
    const auto& cold = e.cold();
    if (cold.label_)
        w.member("label", *cold.label_);
    if (cold.tooltip_)
        w.member("tooltip", *cold.tooltip_);
    if (e.visuals && e.visuals->icon)
        w.member("icon", std::string(e.visuals->icon->name));
    if (e.input) {
        w.member("input", true);
        if (!e.input->placeholder.empty())
            w.member("placeholder", e.input->placeholder);
        if (e.input->edit.focused)
            w.member("focused", true);
    }
    if (e.handlers) {
        if (e.handlers->on_click)
            w.member("click", true);
        if (e.handlers->on_hover)
            w.member("hover", true);
        if (e.handlers->on_resize)
            w.member("resize", true);
        if (e.handlers->on_click_outside)
            w.member("dismiss", true);
    }
    dimension(w, "width", e.style.size.width);
    dimension(w, "height", e.style.size.height);
    dimension(w, "max_width", e.style.max_size.width);
    if (e.style.position == quarn::layout::Position::Absolute) {
        w.member("absolute", true);
        dimension(w, "left", e.style.inset.left);
        dimension(w, "top", e.style.inset.top);
    }
    if (e.opacity_ != 1.0f)
        w.member("opacity", static_cast<double>(e.opacity_));
    if (e.cold().offset_[0] != 0 || e.cold().offset_[1] != 0) {
        w.key("offset");
        w.begin_array();
        w.number(e.cold().offset_[0]);
        w.number(e.cold().offset_[1]);
        w.end_array();
    }
    if (e.cold().rotation_ != 0)
        w.member("rotation", static_cast<double>(e.cold().rotation_));
    if (e.fill_.a > 0)
        w.member("fill", hex(e.fill_));
    if (e.text) {
        w.member("color", hex(e.text->color));
        char font[32];
        // %g drops trailing zeros, so size 14 with weight 400 reads "14/400".
        std::snprintf(font, sizeof font, "%g/%g", e.text->style.size, e.text->style.weight);
        w.member("font", std::string(font));
    }
    if (e.visuals && e.visuals->outline)
        w.member("outline", hex(e.visuals->outline->color));
    if (e.visuals && e.visuals->fade_edges)
        w.member("fade", static_cast<double>((*e.visuals->fade_edges)[3]));
    // Children an element shares through a body (a memo's, or a kept Markdown block's) come
    // first, as the runtime reads them.
    const quarn::el::MemoBody* body = quarn::el::memo_body_of(e);
    // Both sources share one array, and the member is omitted when both are empty.
    if (!e.children_.empty() || (body && !body->children.empty())) {
        w.key("children");
        w.begin_array();
        if (body)
            for (const El& c : body->children)
                write(w, c);
        for (const El& c : e.children_)
            write(w, c);
        w.end_array();
    }
    // A virtual list's rows, built here as the runtime would build those in view.
    if (const auto& rows = cold.virtual_rows_) {
        // The full count, even when fewer rows follow: a list of 1000 gives 1000 here and 64 row
        // elements.
        w.member("rows", static_cast<std::uint64_t>(rows->count));
        w.key("row_elements");
        w.begin_array();
        for (std::size_t i = 0; i < std::min<std::size_t>(rows->count, MAX_ROWS); ++i) {
            El r = rows->build(i);
            // A key set by the row's builder wins; the list's own key for that index only fills a
            // gap.
            if (!r.key_)
                r = std::move(r).key(rows->key(i));
            write(w, r);
        }
        w.end_array();
    }
    w.end_object();
}

// `children` must have one entry per runtime node, since it is indexed by the same `i`.
void write_node(Writer& w, const quarn::runtime::RuntimeCore& rt, std::size_t i,
                const std::vector<std::vector<std::size_t>>& children) {
    const auto& n = rt.nodes[i];
    w.begin_object();
    if (n.key)
        w.member("key", *n.key);
    w.member("role", std::string(n.role));
    if (n.text)
        w.member("text", std::string(n.text->content.view()));
    // Focus is matched on the whole path, so another node with the same key elsewhere in the tree
    // isn't marked.
    if (rt.focus.key && n.path.view() == *rt.focus.key)
        w.member("focused", true);
    if (quarn::runtime::hit::is_exiting(rt, i))
        w.member("exiting", true);
    // The rectangle goes out as laid out, without subtracting the offsets of scroll containers
    // around it.
    w.key("rect");
    w.begin_array();
    w.number(n.rect.x);
    w.number(n.rect.y);
    w.number(n.rect.width);
    w.number(n.rect.height);
    w.end_array();
    // A scroll container's offsets, x then y, and the largest each can take now (rows laid out
    // for the first time move the end).
    if (const auto s = rt.scroll.states.find(n.stamp); s != rt.scroll.states.end()) {
        w.key("scroll");
        w.begin_array();
        w.number(s->second.x);
        w.number(s->second.y);
        w.end_array();
        w.key("scroll_max");
        w.begin_array();
        w.number(s->second.max_x);
        w.number(s->second.max_y);
        w.end_array();
    }
    if (!children[i].empty()) {
        w.key("children");
        w.begin_array();
        for (std::size_t c : children[i])
            write_node(w, rt, c, children);
        w.end_array();
    }
    w.end_object();
}

} // namespace

// Nodes know only their parent, so one pass inverts the links into child lists; ascending indices
// keep siblings in node order. A node whose parent is absent or out of range becomes a root
// instead of being dropped. The result is an array because there can be several roots, or none,
// which gives an empty array.
std::string nodes_json(const quarn::runtime::RuntimeCore& rt) {
    std::vector<std::vector<std::size_t>> children(rt.nodes.size());
    std::vector<std::size_t> roots;
    for (std::size_t i = 0; i < rt.nodes.size(); ++i) {
        const auto& p = rt.nodes[i].parent;
        if (p && *p < rt.nodes.size())
            children[*p].push_back(i);
        else
            roots.push_back(i);
    }
    std::string out;
    Writer w(out);
    w.begin_array();
    for (std::size_t r : roots)
        write_node(w, rt, r, children);
    w.end_array();
    return out;
}

std::string tree_json(const El& root) {
    std::string out;
    Writer w(out);
    write(w, root);
    return out;
}

} // namespace kestrin_desktop::view
