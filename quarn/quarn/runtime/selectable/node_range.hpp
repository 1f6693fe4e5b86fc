#pragma once
// Which part of a node a selection covers, and whether a stored selection end still lands on
// a node of a freshly flattened tree. Both work over the window's frame as `Frame` exposes it:
//   std::size_t size()                       the node count
//   OrderKey order_of(std::size_t i)         the document-order key of an element point at node i
//   std::string_view text_of(std::size_t i)  the node's text (empty without a text record)
//   std::string_view path_of(std::size_t i)  the node's element path
//   NodeTraits traits_of(std::size_t i)      what a selection end asks of the node
// An index past the node count stops the program.

#include <algorithm>
#include <array>
#include <compare>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "base/check.hpp"
#include "quarn/quarn/runtime/selectable/keyed_paths.hpp"

namespace quarn::runtime::selectable {

// Three words compared in order: where a point lies in the document.
using OrderKey = std::array<std::uint64_t, 3>;

// One end of a selection as the frame resolved it: its order key, and for a point on an
// element of the node list, that node and the byte offset into its text.
struct Point {
    OrderKey order{};
    std::optional<std::size_t> node;
    std::uint64_t offset = 0;
};

// A stored end: the element path and the text it was made against, and its offset.
struct StoredEnd {
    std::string path;
    std::string text;
    std::uint64_t offset = 0;
};

struct NodeTraits {
    bool has_input = false;  // bound to a text input, whose selection is its own
    bool selectable = false; // a text record whose selectable flag is set
    bool secure = false;
    bool exiting = false; // the node or an ancestor is leaving
    bool hidden = false;
    bool visible = true; // inside the frame's visibility mask, or no mask is set
};

// The range of node i that lies between the ordered first and last points, both inclusive;
// none when the node lies outside them or the range is empty.
template <class Frame>
std::optional<NodeRange> node_range(const Frame& frame, std::size_t i, const Point& first,
                                    const Point& last) {
    KESTRIN_ASSERT(i < frame.size(), "node index past the end");
    const OrderKey key = frame.order_of(i);
    if (key < first.order || last.order < key)
        return std::nullopt;
    const std::uint64_t length = frame.text_of(i).size();
    std::uint64_t from = first.node == i ? first.offset : 0;
    std::uint64_t to = last.node == i ? last.offset : length;
    from = std::min(from, length);
    to = std::min(to, length);
    if (from >= to)
        return std::nullopt;
    return NodeRange{i, from, to};
}

// Whether node i can carry the stored end: plain selectable text that is neither secret nor
// leaving nor hidden and is inside the visible area, at the end's element path (unkeyed
// siblings above its nearest keyed ancestor may come and go), with the text before the
// offset unchanged.
template <class Frame>
bool is_kept_endpoint(const Frame& frame, std::size_t i, const StoredEnd& end) {
    KESTRIN_ASSERT(i < frame.size(), "node index past the end");
    const NodeTraits t = frame.traits_of(i);
    if (t.has_input || !t.selectable || t.secure || t.exiting || t.hidden || !t.visible)
        return false;
    return same_keyed_path(end.path, frame.path_of(i)) && kept(end.text, frame.text_of(i), end.offset);
}

} // namespace quarn::runtime::selectable
