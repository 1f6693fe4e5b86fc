#include "quarn/quarn/runtime/place/layout.hpp"

#include <algorithm>
#include <memory>

#include "base/check.hpp"
#include "quarn/quarn/runtime/flatten/flatten.hpp"
#include "quarn/quarn/runtime/text_layout/truncate.hpp"
#include "quarn/quarn/text/node_size.hpp"

namespace quarn::runtime::place {

namespace {

namespace node_size = text::node_size;

node_size::Available available_of(layout::AvailableSpace a) {
    switch (a.kind) {
    case layout::AvailableSpace::Kind::Definite:
        return {node_size::Available::Kind::Definite, a.value};
    case layout::AvailableSpace::Kind::MinContent:
        return {node_size::Available::Kind::MinContent, 0.0f};
    case layout::AvailableSpace::Kind::MaxContent:
        break;
    }
    return {node_size::Available::Kind::MaxContent, 0.0f};
}

void compute(layout::Tree& tree, layout::NodeId root, std::span<Node> nodes,
             text::text_system::TextSystem& text, const Space& space) {
    // A leaf's measure context is its index in the node list; only text leaves have one.
    auto measure = [&](layout::MeasureFunction::Known known, layout::MeasureFunction::Available available,
                       std::uint64_t context) -> layout::Size<float> {
        if (context >= nodes.size() || !nodes[context].text)
            return {known.width.value_or(0.0f), known.height.value_or(0.0f)};
        const node_size::Size s =
            node_size::size_text_node(text, *nodes[context].text, {known.width, known.height},
                                      available_of(available.width), space.scale);
        return {s.width, s.height};
    };
    tree.compute(root, layout::AvailableSpace::definite(space.width),
                 space.unbounded_height ? layout::AvailableSpace::max_content()
                                        : layout::AvailableSpace::definite(space.height),
                 layout::MeasureFunction(measure));
}

// Whole-point rounding would turn a box thinner than a point (a 0.5-point rule) into nothing or
// into a whole point, by where it happens to lie; such a box keeps its own width or height.
layout::Layout read(const layout::Tree& tree, const Node& n) {
    const layout::NodeId id = types::layout_node_id(n.layout_node);
    if (!tree.rounding())
        return tree.unrounded_layout(id);
    layout::Layout l = tree.rounded_layout(id);
    const layout::Layout& exact = tree.unrounded_layout(id);
    if (exact.size.width > 0 && exact.size.width < 1)
        l.size.width = exact.size.width;
    if (exact.size.height > 0 && exact.size.height < 1)
        l.size.height = exact.size.height;
    return l;
}

// Fits every aspect box into what the first compute gave it; true when a style changed.
bool fit_aspects(layout::Tree& tree, std::span<const Node> nodes) {
    bool any = false;
    for (const Node& n : nodes) {
        if (!n.settings || !n.settings->aspect)
            continue;
        const types::AspectRecord& a = *n.settings->aspect;
        const layout::Layout l = read(tree, n);
        const layout::NodeId id = types::layout_node_id(n.layout_node);
        tree.set_style(id, flatten::fitted(a.style, a.aspect, l.size.width, l.size.height));
        tree.mark_dirty(id);
        any = true;
    }
    return any;
}

// Limits the anchored boxes that ask for it and fit on neither side of their target; true when
// a style changed.
bool limit_anchors(layout::Tree& tree, std::span<const Node> nodes, const Space& space,
                   const Places& places) {
    bool any = false;
    for (std::size_t i = 0; i < nodes.size(); ++i) {
        const Node& n = nodes[i];
        if (!n.settings || !n.settings->anchor || !anchor::fits(*n.settings->anchor))
            continue;
        const el::Anchor& spec = *n.settings->anchor;
        const std::optional<std::size_t> target = anchor::anchor_index(nodes, i, spec);
        if (!target)
            continue;
        anchor::Corners rect = anchor::anchored_target(nodes, places.scrolls, *target);
        const float zoom = std::max(anchor::resolve(nodes, i), 0.001f);
        el::Anchor zoomed = spec;
        if (zoom != 1.0f) {
            rect = anchor::zoomed_rect(rect, zoom);
            zoomed = anchor::zoomed_gap(spec, zoom);
        }
        const bool v = el::vertical(spec.side);
        const float extent = zoom * (v ? n.rect.height : n.rect.width);
        const std::optional<float> limit =
            anchor::fit_limit(zoomed, rect, extent, zoom, space.width, space.height);
        if (!limit)
            continue;
        const layout::NodeId id = types::layout_node_id(n.layout_node);
        layout::Style style = tree.style(id);
        (v ? style.max_size.height : style.max_size.width) = layout::Dimension::points(*limit);
        tree.set_style(id, style);
        tree.mark_dirty(id);
        any = true;
    }
    return any;
}

} // namespace

std::optional<std::array<float, 2>> RuntimeScrolls::offset(std::uint64_t node_id) const {
    const auto it = rt_.scroll.states.find(node_id);
    if (it == rt_.scroll.states.end())
        return std::nullopt;
    return std::array<float, 2>{static_cast<float>(it->second.x), static_cast<float>(it->second.y)};
}

std::uint64_t Places::id_of(std::string_view path) {
    const auto [it, fresh] = key_ids.try_emplace(std::string(path), next_id);
    if (fresh)
        ++next_id;
    return it->second;
}

void apply_layout(const layout::Tree& tree, std::span<Node> nodes, const Space& space, Places& places) {
    // The index is updated in place: an unchanged tree finds every entry already there, so a
    // rebuild allocates nothing for it.
    places.id_index.reserve(nodes.size());
    for (std::size_t i = 0; i < nodes.size(); ++i) {
        Node& n = nodes[i];
        if (n.stamp == 0)
            n.stamp = places.id_of(n.path);
        places.id_index.insert_or_assign(n.stamp, i);

        layout::Layout l = read(tree, n);
        float parent_x = 0.0f;
        float parent_y = 0.0f;
        if (n.parent) {
            KESTRIN_ASSERT(*n.parent < i, "a node's parent comes after it in the node list");
            parent_x = nodes[*n.parent].rect.x;
            parent_y = nodes[*n.parent].rect.y;
        }
        float x = parent_x + l.x;
        float y = parent_y + l.y;
        if (n.settings && n.settings->anchor) {
            const el::Anchor& spec = *n.settings->anchor;
            if (const auto target = anchor::anchor_index(nodes, i, spec)) {
                const anchor::Point at =
                    anchor::anchor_position(spec, anchor::anchored_target(nodes, places.scrolls, *target),
                                            l.size.width, l.size.height, space.width, space.height);
                // The placement is where the box shows; the scrollers above the box itself
                // move it by their offsets when it is drawn, so it is laid out that much lower.
                const anchor::Point own = anchor::scroll_shift(nodes, places.scrolls, i);
                x = at.x + own.x;
                y = at.y + own.y;
                l.x = x - parent_x;
                l.y = y - parent_y;
            }
        }
        n.layout_cache = l;
        n.rect = geometry::Rect::from_corners(x, y, x + l.size.width, y + l.size.height);
    }
    if (places.id_index.size() > nodes.size())
        std::erase_if(places.id_index, [&](const auto& e) {
            return e.second >= nodes.size() || nodes[e.second].stamp != e.first;
        });
}

void lay_out_text(float width, float height, float scale, text::text_system::TextSystem& text, Node& node) {
    if (!node.text)
        return;
    // Truncation and the line limit keep the elided layout; paint, links and hits read the
    // drawn text through the elision kept beside it.
    text_layout::NodeText laid = text_layout::lay_out_node_text(text, *node.text, width, height, scale);
    auto cache = std::make_shared<types::TextCache>();
    cache->layout = std::move(laid.layout);
    if (laid.elision)
        cache->elided = std::array<std::uint32_t, 2>{laid.elision->head_end, laid.elision->tail_start};
    cache->key = node.text_cache ? node.text_cache->key : 0;
    node.text_cache = std::move(cache);
}

void lay_out_tree(layout::Tree& tree, layout::NodeId root, std::span<Node> nodes,
                  text::text_system::TextSystem& text, const Space& space, Places& places) {
    compute(tree, root, nodes, text, space);
    if (fit_aspects(tree, nodes))
        compute(tree, root, nodes, text, space);
    apply_layout(tree, nodes, space, places);
    if (limit_anchors(tree, nodes, space, places)) {
        compute(tree, root, nodes, text, space);
        apply_layout(tree, nodes, space, places);
    }
    for (Node& n : nodes) {
        if (!n.text)
            continue;
        const std::array<float, 4> in = types::content_insets(n);
        lay_out_text(std::max(n.rect.width - in[0] - in[2], 0.0f),
                     std::max(n.rect.height - in[1] - in[3], 0.0f), space.scale, text, n);
    }
}

} // namespace quarn::runtime::place
