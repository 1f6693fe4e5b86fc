#pragma once
// What the key index reads of a window's flattened node list. The runtime's node type
// answers through an adapter, so the index never depends on the rest of the node record.

#include <cstddef>
#include <optional>
#include <string_view>

namespace quarn::runtime::key_index {

class NodeList {
  public:
    virtual ~NodeList() = default;
    virtual std::size_t size() const = 0;
    // The element key of node i, if it has one.
    virtual std::optional<std::string_view> key(std::size_t i) const = 0;
    // The node's full key path.
    virtual std::string_view path(std::size_t i) const = 0;
    // The mark list of the node's handler record; absent entries read as none.
    virtual std::size_t mark_count(std::size_t i) const = 0;
    virtual std::optional<std::string_view> mark(std::size_t i, std::size_t j) const = 0;
    // Where the list lives: with the generation and the length, what tells one list from
    // another between frames.
    virtual const void* address() const = 0;
};

} // namespace quarn::runtime::key_index
