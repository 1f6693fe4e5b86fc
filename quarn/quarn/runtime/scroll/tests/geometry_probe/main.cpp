// quarn-geometry-probe: where laid-out nodes are seen on screen.
//
//   quarn-geometry-probe < INPUT.json
//
// The input is a node list as layout leaves it, the scroll containers' offsets and the
// viewport:
//
//   {"viewport": [w, h],
//    "scrolls": {"path": [x, y], ...},
//    "nodes": [{"path": "root/pane", "parent": 0, "rect": [x0, y0, x1, y1],
//               "insets": [left, top, right, bottom], "scale": 1,
//               "anchor": {"target": "key", "gap": 4, "side": 1, "align": 0, "keep_size": false},
//               "sticky": {"inset": 0, "far": false, "edge": 0},
//               "scroll": {"mode": 0, "axes": 0}}, ...]}
//
// A parent is the index of an earlier node (null or absent for a root); every field but path
// and rect may be left out. For each node one JSON line: how far the scroll containers above it
// move it, how far sticking moves it, its screen rect, the zoom an anchored node takes over from
// its target, and for an anchored node its target and the top-left corner anchoring gives it.
// Bad input: one line on standard error, exit status 2.

#include <cstdio>
#include <iostream>
#include <iterator>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

#include "base/json/read.hpp"
#include "base/json/value.hpp"
#include "base/json/write.hpp"
#include "quarn/quarn/runtime/core/scroll.hpp"
#include "quarn/quarn/runtime/place/anchor.hpp"

namespace {

using base::json::Value;
using quarn::runtime::Node;
namespace anchor = quarn::runtime::anchor;

// Never returns, so callers may dereference a value right after their check without an else
// branch. Each call comes before the first result line is printed, so rejected input leaves
// standard output empty.
[[noreturn]] void bad(const std::string& message) {
    std::fprintf(stderr, "quarn-geometry-probe: %s\n", message.c_str());
    std::exit(2);
}

// Accepts a null pointer, which is what a lookup of an absent field yields, so callers can pass
// `find` results straight in and a missing required number gets the same message as one of the
// wrong type.
double number(const Value* v, const std::string& what) {
    if (!v || !v->as_f64())
        bad(what + " must be a number");
    return *v->as_f64();
}

// The length must match exactly: three numbers for a rect are refused rather than padded. Values
// are narrowed from double to the float that node geometry uses.
template <std::size_t N>
std::array<float, N> numbers(const Value* v, const std::string& what) {
    const base::json::Array* a = v ? v->as_array() : nullptr;
    if (!a || a->size() != N)
        bad(what + " must be an array of " + std::to_string(N) + " numbers");
    std::array<float, N> out{};
    for (std::size_t i = 0; i < N; ++i)
        out[i] = static_cast<float>(number(&(*a)[i], what));
    return out;
}

// Only an absent field takes the fallback. The range is checked before the cast because the
// narrowing would wrap: 256 would silently become 0.
std::uint8_t small(const base::json::Object& o, const char* name, std::uint8_t fallback,
                   const std::string& what) {
    const Value* v = o.find(name);
    if (!v)
        return fallback;
    const auto n = v->as_i64();
    if (!n || *n < 0 || *n > 255)
        bad(what + "." + name + " must be a whole number from 0 to 255");
    return static_cast<std::uint8_t>(*n);
}

bool flag(const base::json::Object& o, const char* name, const std::string& what) {
    const Value* v = o.find(name);
    if (!v)
        return false;
    if (!v->as_bool())
        bad(what + "." + name + " must be true or false");
    return *v->as_bool();
}

// Returns a reference into the parsed document, so that document must outlive its use; `main`
// keeps it for the whole run.
const base::json::Object& object(const Value* v, const std::string& what) {
    if (!v || !v->as_object())
        bad(what + " must be an object");
    return *v->as_object();
}

// Builds one node from its JSON object. `index` is the node's place in the list and serves three
// ends: naming the node in error messages, limiting which parents it may have, and giving it its
// stamp.
Node read_node(const Value& v, std::size_t index) {
    const std::string what = "nodes[" + std::to_string(index) + "]";
    const base::json::Object& o = object(&v, what);
    Node n;
    // Stamps start at 1 and are unique within the list; the scroll offsets are looked up by them.
    n.stamp = index + 1;
    const Value* path = o.find("path");
    if (!path || !path->as_string() || path->as_string()->empty())
        bad(what + ".path must be a non-empty string");
    n.path = quarn::runtime::types::NodePath(*path->as_string());
    // The key is the last segment of the path: "root/pane" gives "pane", and a path without a
    // slash is its own key.
    const std::size_t slash = path->as_string()->rfind('/');
    n.key = slash == std::string::npos ? *path->as_string() : path->as_string()->substr(slash + 1);
    if (const Value* p = o.find("parent"); p && !p->is_null()) {
        const auto at = p->as_i64();
        // Allowing only earlier nodes as parents rules out cycles, so walks up through the
        // ancestors end. The first node can therefore have no parent: index 0 is already not below
        // 0.
        if (!at || *at < 0 || static_cast<std::size_t>(*at) >= index)
            bad(what + ".parent must be the index of an earlier node");
        n.parent = static_cast<std::uint64_t>(*at);
    }
    const auto corners = numbers<4>(o.find("rect"), what + ".rect");
    n.rect = quarn::geometry::Rect::from_corners(corners[0], corners[1], corners[2], corners[3]);
    const auto insets =
        o.find("insets") ? numbers<4>(o.find("insets"), what + ".insets") : std::array<float, 4>{};
    quarn::layout::Layout l;
    l.size = {n.rect.width, n.rect.height};
    // The input lists left, top, right, bottom, while the padding takes left, right, top, bottom,
    // so the middle two change places: [1, 2, 3, 4] becomes {1, 3, 2, 4}.
    l.padding = {insets[0], insets[2], insets[1], insets[3]};
    n.layout_cache = l;
    // One number sets both axes; without the field the pair keeps the node's default.
    if (const Value* s = o.find("scale")) {
        const float scale = static_cast<float>(number(s, what + ".scale"));
        n.scale_pair = {scale, scale};
    }
    auto settings = base::make_rc<quarn::runtime::types::Settings>();
    // Records whether an anchor, sticky or scroll group was given. Settings are attached only
    // then, so a plain node stays without them and `stuck_shift` passes over it.
    bool any = false;
    if (const Value* a = o.find("anchor")) {
        const base::json::Object& ao = object(a, what + ".anchor");
        const Value* target = ao.find("target");
        if (!target || !target->as_string())
            bad(what + ".anchor.target must be a string");
        quarn::el::Anchor spec;
        spec.key = *target->as_string();
        spec.gap = ao.find("gap") ? static_cast<float>(number(ao.find("gap"), what + ".anchor.gap")) : 0.0f;
        spec.side = static_cast<quarn::el::AnchorSide>(small(ao, "side", 0, what + ".anchor"));
        spec.align = static_cast<quarn::el::AnchorAlign>(small(ao, "align", 0, what + ".anchor"));
        spec.keep_scale = flag(ao, "keep_size", what + ".anchor") ? 1 : 0;
        settings->anchor = spec;
        any = true;
    }
    if (const Value* s = o.find("sticky")) {
        const base::json::Object& so = object(s, what + ".sticky");
        quarn::el::StickySpec spec;
        spec.offset =
            so.find("inset") ? static_cast<float>(number(so.find("inset"), what + ".sticky.inset")) : 0.0f;
        spec.flag = flag(so, "far", what + ".sticky") ? 1 : 0;
        // An omitted edge means the top. `clamp_shift` reads 0 as top, 1 as bottom and 2 as left,
        // and `stuck_shift` ignores values from 3 up.
        spec.edge = small(so, "edge", 0, what + ".sticky");
        settings->sticky = spec;
        any = true;
    }
    if (const Value* s = o.find("scroll")) {
        const base::json::Object& so = object(s, what + ".scroll");
        settings->scroll_mode = static_cast<quarn::el::ScrollMode>(small(so, "mode", 0, what + ".scroll"));
        settings->scroll_axes = static_cast<quarn::el::ScrollAxes>(small(so, "axes", 0, what + ".scroll"));
        any = true;
    }
    if (any)
        n.settings = std::move(settings);
    return n;
}

// Answers offset lookups by node stamp from the input's "scrolls". A node not named there yields
// none, which is distinct from a container resting at zero.
struct Offsets : anchor::ScrollOffsets {
    std::unordered_map<std::uint64_t, std::array<float, 2>> by_id;
    std::optional<std::array<float, 2>> offset(std::uint64_t id) const override {
        const auto it = by_id.find(id);
        return it == by_id.end() ? std::nullopt : std::optional(it->second);
    }
};

void append_numbers(std::string& out, std::span<const float> values) {
    out += '[';
    for (std::size_t i = 0; i < values.size(); ++i) {
        if (i)
            out += ',';
        base::json::append_number(out, values[i]);
    }
    out += ']';
}

} // namespace

// Works in two phases: reads and checks the entire input, then prints a line for each node in
// input order, so the line at position k describes nodes[k].
int main() {
    const std::string text(std::istreambuf_iterator<char>(std::cin), {});
    auto parsed = base::json::parse(text);
    if (!parsed)
        bad("input is not JSON: " + parsed.error().message);
    const base::json::Object& input = object(&*parsed, "the input");
    const auto viewport = numbers<2>(input.find("viewport"), "viewport");
    const Value* nodes_value = input.find("nodes");
    if (!nodes_value || !nodes_value->as_array())
        bad("nodes must be an array");
    std::vector<Node> nodes;
    // The current size is the index of the node about to be added, which is what `read_node`
    // checks parents against.
    for (const Value& v : *nodes_value->as_array())
        nodes.push_back(read_node(v, nodes.size()));

    Offsets offsets;
    if (const Value* s = input.find("scrolls")) {
        for (const auto& m : object(s, "scrolls")) {
            std::optional<std::uint64_t> id;
            // The scan runs to the end of the list, so if two nodes share a path the later one
            // receives the offsets. A path that matches nothing is an error rather than being
            // skipped.
            for (const Node& n : nodes)
                if (n.path.view() == m.key)
                    id = n.stamp;
            if (!id)
                bad("scrolls names \"" + m.key + "\", which is no node's path");
            offsets.by_id[*id] = numbers<2>(&m.value, "scrolls." + m.key);
        }
    }

    // Taken once the vector is complete, since growing it afterwards could move the nodes and
    // leave the span dangling.
    const std::span<const Node> list(nodes);
    for (std::size_t i = 0; i < nodes.size(); ++i) {
        const Node& n = nodes[i];
        const anchor::Point scrolled = anchor::scroll_shift(list, &offsets, i);
        // Sums the node's own sticky shift and those of its sticking ancestors. For a node at y 10
        // to 30, directly in a container at y 0 scrolled by 40, a top edge with inset 0 gives 30:
        // it lies 30 above the visible start and is pushed back down by that much.
        const std::array<float, 2> stuck =
            quarn::runtime::scroll::stuck_shift(list, i, [&](std::uint64_t id) {
                const auto o = offsets.offset(id);
                // `shift_of` works with offsets in double, so the stored floats are widened here;
                // a missing entry stays missing.
                return o ? std::optional(std::array<double, 2>{(*o)[0], (*o)[1]}) : std::nullopt;
            });
        const anchor::Corners screen = anchor::anchored_target(list, &offsets, i);
        std::string line = "{\"path\":";
        base::json::append_string(line, n.path.view());
        line += ",\"scroll\":";
        append_numbers(line, std::array<float, 2>{scrolled.x, scrolled.y});
        line += ",\"sticky\":";
        append_numbers(line, stuck);
        line += ",\"screen\":";
        append_numbers(line, screen);
        line += ",\"zoom\":";
        base::json::append_number(line, anchor::resolve(list, i));
        if (n.settings && n.settings->anchor) {
            const quarn::el::Anchor& spec = *n.settings->anchor;
            line += ",\"target\":";
            // An anchor whose target is not found prints a null target and leaves out the
            // "anchored" field, so readers must not expect that field on every anchored node.
            if (const auto t = anchor::anchor_index(list, i, spec)) {
                base::json::append_string(line, nodes[*t].path.view());
                const anchor::Point at =
                    anchor::anchor_position(spec, anchor::anchored_target(list, &offsets, *t), n.rect.width,
                                            n.rect.bottom() - n.rect.y, viewport[0], viewport[1]);
                line += ",\"anchored\":";
                append_numbers(line, std::array<float, 2>{at.x, at.y});
            } else {
                line += "null";
            }
        }
        line += "}\n";
        std::fputs(line.c_str(), stdout);
    }
    return 0;
}
