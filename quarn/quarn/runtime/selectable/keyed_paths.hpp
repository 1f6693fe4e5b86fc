#pragma once
// The rules that decide whether a stored selection end still belongs to a node of the new
// tree, and which bytes of a node a selection covers.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string_view>
#include <utility>

namespace quarn::runtime::selectable {

// How a drag grows a unit selection: the unit where the press started, and the unit under
// the pointer. Returns (anchor, focus).
std::pair<std::size_t, std::size_t> extend(std::pair<std::size_t, std::size_t> started,
                                           std::pair<std::size_t, std::size_t> under);

// Whether an end at `offset` survives the text changing from `old_text` to `new_text`.
bool kept(std::string_view old_text, std::string_view new_text, std::size_t offset);

// A path cut after its last keyed segment: the head up to and including it, the tail of
// positional segments with their leading "/". None when every segment is positional.
struct KeyedSplit {
    std::string_view head, tail;
};
std::optional<KeyedSplit> split_keyed_path(std::string_view path);

// Equal tails, and equal heads once positional segments are dropped: an end follows its
// element when unkeyed siblings come or go above its nearest keyed ancestor.
bool same_keyed_path(std::string_view a, std::string_view b);

// A byte range selected inside one node.
struct NodeRange {
    std::uint64_t node = 0, start = 0, end = 0;
};
std::optional<std::pair<std::uint64_t, std::uint64_t>> range_in(std::span<const NodeRange> entries,
                                                                std::uint64_t node);

// Half-open byte ranges that copying skips.
struct Uncopied {
    std::uint32_t start = 0, end = 0;
};
// Narrows [start, end) so it neither begins nor ends inside an uncopied range; a range that
// would vanish comes back unchanged.
std::pair<std::uint64_t, std::uint64_t> trim_uncopied(std::span<const Uncopied> ranges, std::uint64_t start,
                                                      std::uint64_t end);

} // namespace quarn::runtime::selectable
