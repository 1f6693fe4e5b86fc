/*
 * Finds where links and keyed marks of laid-out text lie and hands an activated link to its
 * element's handler. The geometry goes through range_boxes, which turns byte ranges of the source
 * text into rects inside a given frame; link_boxes, mark_boxes and mark_bounds differ in the
 * ranges, frame and scale they pass. Hit testing, hover state and the probe build on those boxes,
 * and each box carries the index of its link or mark because a range can have several boxes or
 * none. Activation looks the element up again by path and checks the link index against its
 * present text before calling the handler.
 */
#include "quarn/quarn/runtime/hit/links.hpp"

#include <algorithm>
#include <cmath>

#include "quarn/quarn/flight/selects.hpp"
#include "quarn/quarn/runtime/core/context.hpp"
#include "quarn/quarn/runtime/hit/hit.hpp"
#include "quarn/quarn/runtime/paint/links.hpp"
#include "quarn/quarn/runtime/types/node_path.hpp"
#include "quarn/quarn/text/text_system.hpp"

namespace quarn::runtime::links {

namespace {

using Rect = geometry::Rect;

// The cache holds the layout behind an untyped pointer, so the cast relies on nothing but a text
// layout being stored there. The result is borrowed from the node's cache and must not outlive it.
const text::text_system::Layout* layout_of(const Node& n) {
    if (!n.text_cache || !n.text_cache->layout)
        return nullptr;
    return static_cast<const text::text_system::Layout*>(n.text_cache->layout.get());
}

// A node with no recorded scale is taken as drawn at scale 1.
float screen_scale(const RuntimeCore& rt, const Node& n) {
    const auto it = rt.paint.screen_scales.find(n.stamp);
    return it == rt.paint.screen_scales.end() ? 1.0f : it->second;
}

// The painted rect when the node has one of some size, else its laid-out rect.
Rect drawn_frame(const RuntimeCore& rt, std::size_t i) {
    // The painted rects are indexed like the nodes, but there can be fewer of them, so the index
    // is checked first.
    if (i < rt.paint.painted_rects.size()) {
        const Rect& d = rt.paint.painted_rects[i];
        if (d.width > 0 || d.height > 0)
            return d;
    }
    return rt.nodes[i].rect;
}

bool live(const RuntimeCore& rt, std::size_t i) { return !hit::is_exiting(rt, i) && hit::in_scene(rt, i); }

} // namespace

namespace {

// The boxes of the byte ranges `range(j)` (j below `count`) of node `i`'s text drawn in `frame`
// at node scale `s`, each with its j.
template <class RangeOf>
std::vector<LinkBox> range_boxes(const RuntimeCore& rt, const Node& n, const Rect& frame, float s,
                                 std::size_t count, RangeOf range) {
    std::vector<LinkBox> out;
    // Text that has not been laid out yet yields no boxes, which callers cannot tell from text
    // without links.
    const text::text_system::Layout* layout = layout_of(n);
    if (!n.text || !layout || count == 0)
        return out;
    const el::TextSpec& spec = *n.text;
    // Layout units per point of the frame. At pixel scale 2 and node scale 1, k is 2 and a box
    // edge at 30 lies 15 points from the origin; at node scale 0.5, k is 4 and the same edge lies
    // 7.5 away. The lower bound keeps a node scaled to zero from causing a division by zero.
    const float k = rt.pixel_scale / std::max(s, 0.0001f);
    const auto insets = types::content_insets(n);
    const TextBox box{insets[0], insets[1], insets[2], spec.wrap, spec.align};
    const Origin o = origin(box, *layout, frame.x, frame.y, frame.right() - frame.x, rt.pixel_scale, s);
    // When the middle of the text is elided, the layout covers a shorter string than the source.
    // Both the length and each range must be converted to drawn positions before the layout is
    // asked for boxes.
    std::optional<MiddleElision> elision;
    if (n.text_cache->elided)
        elision = MiddleElision{(*n.text_cache->elided)[0], (*n.text_cache->elided)[1]};
    const auto len = static_cast<std::uint32_t>(spec.source_text().size());
    const std::uint32_t drawn_len = layout_len(elision, len);
    for (std::size_t index = 0; index < count; ++index) {
        const std::array<std::uint32_t, 2> r = range(index);
        // A range that is empty, or has nothing left to draw after the conversion, is dropped
        // here, so its index is missing from the result.
        const auto [start, end] = drawn(elision, r[0], r[1]);
        if (start >= end)
            continue;
        // A range that runs over several lines adds one entry per box, all with the same index.
        for (const text::cursor::RangeBox& b : boxes(*layout, drawn_len, start, end))
            out.push_back(
                {index,
                 Rect::from_corners(o.x + static_cast<float>(b.x0) / k, o.y + static_cast<float>(b.y0) / k,
                                    o.x + static_cast<float>(b.x1) / k, o.y + static_cast<float>(b.y1) / k)});
    }
    return out;
}

} // namespace

std::vector<LinkBox> link_boxes(const RuntimeCore& rt, std::size_t i, const Rect& frame) {
    const Node& n = rt.nodes[i];
    if (!n.text)
        return {};
    // Needs the text check above, because the list is reached through the text pointer before
    // range_boxes makes its own check.
    const auto& list = n.text->links;
    return range_boxes(rt, n, frame, screen_scale(rt, n), list.size(), [&](std::size_t j) {
        return std::array<std::uint32_t, 2>{list[j].start, list[j].end};
    });
}

// Unlike link_boxes, the scale comes from the caller and is not looked up, so it has to fit the
// frame that is passed.
std::vector<LinkBox> mark_boxes(const RuntimeCore& rt, std::size_t i, const Rect& frame, float scale) {
    const Node& n = rt.nodes[i];
    if (!n.text)
        return {};
    const auto& list = n.text->highlights;
    return range_boxes(rt, n, frame, scale, list.size(), [&](std::size_t j) {
        return std::array<std::uint32_t, 2>{list[j].start, list[j].end};
    });
}

// The null candidate list makes the general form walk every node of the runtime's own list.
std::optional<MarkBounds> mark_bounds(const RuntimeCore& rt, std::optional<std::string_view> owner,
                                      std::string_view selector) {
    return mark_bounds(rt, rt.nodes, nullptr, owner, selector);
}

std::optional<MarkBounds> mark_bounds(const RuntimeCore& rt, std::span<const Node> nodes,
                                      const std::vector<std::uint32_t>* candidates,
                                      std::optional<std::string_view> owner, std::string_view selector) {
    std::optional<MarkBounds> out;
    // Kept outside the loop so its storage is reused from node to node; it is refilled for each
    // one.
    std::vector<bool> matching;
    const std::size_t count = candidates ? candidates->size() : nodes.size();
    for (std::size_t c = 0; c < count; ++c) {
        const std::size_t i = candidates ? (*candidates)[c] : c;
        // Candidates come from the caller, so an index beyond the list is skipped and not
        // followed.
        if (i >= nodes.size())
            continue;
        const Node& n = nodes[i];
        if (!n.text || n.text->highlights.empty())
            continue;
        // The parent's path is tested, not the node's own, so a node whose own last segment equals
        // the owner does not pass by that alone. A node without a parent is not filtered.
        if (owner && n.parent && !types::has_segment(nodes[*n.parent].path.view(), *owner))
            continue;
        const auto& list = n.text->highlights;
        matching.assign(list.size(), false);
        bool any = false;
        for (std::size_t j = 0; j < list.size(); ++j) {
            // A highlight without a key cannot be selected. The selector is matched against the
            // node's path and the mark's key together.
            matching[j] = list[j].key && flight::selects_under(selector, n.path.view(), *list[j].key);
            any = any || matching[j];
        }
        if (!any)
            continue;
        // Uses the laid-out rect and scale 1, not what was painted, so it also works for a list
        // that has not been drawn. Boxes are made for all the highlights and sorted out by
        // `matching` below, since the index of a box refers to the full list.
        const auto boxes = range_boxes(rt, n, n.rect, 1.0f, list.size(), [&](std::size_t j) {
            return std::array<std::uint32_t, 2>{list[j].start, list[j].end};
        });
        for (const LinkBox& b : boxes) {
            if (!matching[b.index])
                continue;
            if (!out) {
                // The node is recorded with the first box found, so one whose matching marks have
                // no boxes does not become the holder. It stays the same while later nodes only
                // widen the rect.
                out = MarkBounds{i, b.rect};
                continue;
            }
            // Grows the rect to cover both. Boxes from (10, 20) to (60, 40) and from (10, 40) to
            // (30, 60) give one from (10, 20) to (60, 60).
            auto& r = out->rect;
            // Every box counts, an empty one too, so not `join`.
            r = Rect::from_corners(std::min(r.x, b.rect.x), std::min(r.y, b.rect.y),
                                   std::max(r.right(), b.rect.right()),
                                   std::max(r.bottom(), b.rect.bottom()));
        }
    }
    return out;
}

std::optional<std::size_t> link_at(const RuntimeCore& rt, std::size_t i, float x, float y) {
    const Node& n = rt.nodes[i];
    if (!n.text || n.text->links.empty())
        return std::nullopt;
    // The rect and the point come as a pair and must be used together: the boxes are laid out in
    // that rect and tested with that point, not with the x and y passed in.
    const hit::RectPoint rp = hit::node_rect_with_point(rt, i, x, y);
    for (const LinkBox& b : link_boxes(rt, i, rp.rect))
        if (b.rect.contains({rp.x, rp.y}))
            return b.index;
    return std::nullopt;
}

LinkState hovered_link(const RuntimeCore& rt, std::size_t i) {
    LinkState st;
    const Node& n = rt.nodes[i];
    const std::string_view path = n.path.view();
    // The element must be the hovered one before its links are tested, so a link lying under
    // another element's hover does not light up, and the box work is saved for the other nodes.
    if (rt.pointer.inside && rt.pointer.hover.key && *rt.pointer.hover.key == path) {
        if (const auto at = link_at(rt, i, rt.pointer.x, rt.pointer.y)) {
            st.hovered = true;
            st.hovered_index = *at;
        }
    }
    const Press& p = rt.pointer.press;
    // The press must have begun on this element and on this very link, and the pointer must be on
    // it now. After pressing link 1 and sliding to link 2, link 2 is hovered and neither is
    // pressed; sliding back shows link 1 pressed again.
    st.pressed = p.held && p.held->key == path && p.link && p.link->first == path && p.over && st.hovered &&
                 st.hovered_index == p.link->second;
    // Focus that is not marked visible leaves the link undecorated. The index is passed on without
    // a check against the number of links.
    if (rt.focus.link && rt.focus.visible && rt.focus.key && *rt.focus.key == path) {
        st.focused = true;
        st.focused_index = *rt.focus.link;
    }
    return st;
}

namespace {

// Both pointers are borrowed from the node and valid only while the node list stands. If no node
// is found, `handlers` is left untouched, so callers set it to null beforehand.
const el::TextSpec* text_of_live(const RuntimeCore& rt, std::string_view path,
                                 const el::Handlers** handlers) {
    const std::optional<std::size_t> i = hit::node_by_key(rt, path);
    if (!i)
        return nullptr;
    const Node& n = rt.nodes[*i];
    *handlers = n.handlers.get();
    return n.text.get();
}

} // namespace

bool activate_link(RuntimeCore& rt, std::string_view path, std::size_t n, el_tx::Tx& cx) {
    const el::Handlers* h = nullptr;
    const el::TextSpec* spec = text_of_live(rt, path, &h);
    // False means that no handler ran: the element or its text is gone, it has no link handler, or
    // the text now has too few links.
    if (!spec || !h || !h->on_link || n >= spec->links.size())
        return false;
    // Handler and target are copied out before the call. The pointers above lead into the node
    // list, and the copies keep the call independent of what happens to it.
    const el::HandlerFn<el::LinkSig> handler = h->on_link;
    const std::string target = spec->links[n].url;
    note_event(rt, [&] { return "link " + std::string(path) + " " + target; });
    handler->call(rt.state, target, cx);
    return true;
}

// Works like activate_link, with the same checks and copies, but uses the secondary handler and
// also passes it the point.
bool activate_link_secondary(RuntimeCore& rt, std::string_view path, std::size_t n, el::PointF point,
                             el_tx::Tx& cx) {
    const el::Handlers* h = nullptr;
    const el::TextSpec* spec = text_of_live(rt, path, &h);
    if (!spec || !h || !h->on_link_secondary || n >= spec->links.size())
        return false;
    const el::HandlerFn<el::LinkPointSig> handler = h->on_link_secondary;
    const std::string target = spec->links[n].url;
    note_event(rt, [&] { return "link secondary " + std::string(path) + " " + target; });
    handler->call(rt.state, target, point, cx);
    return true;
}

bool activate_focused_link(RuntimeCore& rt, std::size_t i, el_tx::Tx& cx) {
    const Node& n = rt.nodes[i];
    // The text can have changed since the link took focus, so the index is checked against the
    // present list.
    if (!rt.focus.link || !n.text || *rt.focus.link >= n.text->links.size())
        return false;
    const std::string path(n.path.view());
    // The result is ignored: the function returns true when a focused link existed, whether or not
    // a handler took it.
    activate_link(rt, path, *rt.focus.link, cx);
    return true;
}

std::optional<std::array<float, 2>> link_probe(const RuntimeCore& rt, std::string_view target) {
    // The leading slash makes the suffix match whole segments. For the target "b/c", the path
    // "a/b/c" matches and "a/xb/c" does not. A target without a slash is compared with node keys
    // only.
    const std::string suffix = "/" + std::string(target);
    const bool by_path = target.find('/') != std::string_view::npos;
    for (std::size_t i = 0; i < rt.nodes.size(); ++i) {
        const Node& n = rt.nodes[i];
        const std::string_view path = n.path.view();
        const bool match = by_path
                               ? (path == target || (path.size() >= suffix.size() && path.ends_with(suffix)))
                               : (n.key && *n.key == target);
        if (!match || hit::is_exiting(rt, i))
            continue;
        // A matching element that has no painted rect ends the whole probe; links and marks are
        // not tried in its place.
        if (i >= rt.paint.painted_rects.size())
            return std::nullopt;
        const Rect& d = rt.paint.painted_rects[i];
        return std::array<float, 2>{d.x + d.width / 2, d.y + d.height / 2};
    }
    for (std::size_t i = 0; i < rt.nodes.size(); ++i) {
        const Node& n = rt.nodes[i];
        if (!n.text || n.text->links.empty() || !live(rt, i))
            continue;
        const auto& list = n.text->links;
        // Boxes are laid out in the painted frame where there is one, so the point falls where the
        // link was drawn.
        const std::vector<LinkBox> boxes = link_boxes(rt, i, drawn_frame(rt, i));
        for (std::size_t index = 0; index < list.size(); ++index) {
            if (list[index].url != target)
                continue;
            // Boxes come in order, so this is the first piece of the link. The centre of one piece
            // lies on the link itself, whereas the centre of a wrapped link's total bounds may
            // not.
            const auto b =
                std::find_if(boxes.begin(), boxes.end(), [&](const LinkBox& x) { return x.index == index; });
            if (b == boxes.end())
                break; // a link without a box ends the search in this node
            return std::array<float, 2>{(b->rect.x + b->rect.right()) / 2,
                                        (b->rect.y + b->rect.bottom()) / 2};
        }
    }
    // Marks come last, reached only when no element and no link with a box answered to the target.
    // Here the target acts as a selector over path and mark key, as in mark_bounds, but with
    // painted frames and scales.
    for (std::size_t i = 0; i < rt.nodes.size(); ++i) {
        const Node& n = rt.nodes[i];
        if (!n.text || n.text->highlights.empty() || !live(rt, i))
            continue;
        const auto& list = n.text->highlights;
        const std::vector<LinkBox> boxes = mark_boxes(rt, i, drawn_frame(rt, i), screen_scale(rt, n));
        for (std::size_t index = 0; index < list.size(); ++index) {
            if (!list[index].key || !flight::selects_under(target, n.path.view(), *list[index].key))
                continue;
            const auto b =
                std::find_if(boxes.begin(), boxes.end(), [&](const LinkBox& x) { return x.index == index; });
            if (b == boxes.end())
                break; // a mark without a box ends the search in this node
            return std::array<float, 2>{(b->rect.x + b->rect.right()) / 2,
                                        (b->rect.y + b->rect.bottom()) / 2};
        }
    }
    return std::nullopt;
}

} // namespace quarn::runtime::links
