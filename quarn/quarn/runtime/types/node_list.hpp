#pragma once
// Walks over a window's node list. The list is the element tree flattened in pre-order: a
// node's parent comes before it, and its descendants follow it without a gap.

#include <cstddef>
#include <iterator>
#include <optional>
#include <span>
#include <string_view>

#include "quarn/quarn/runtime/types/node.hpp"

namespace quarn::runtime::types {

// The node's parent, when it has one in the list.
inline std::optional<std::size_t> parent_of(std::span<const Node> nodes, std::size_t i) {
    const auto& p = nodes[i].parent;
    if (!p || *p >= nodes.size())
        return std::nullopt;
    return static_cast<std::size_t>(*p);
}

// The node's ancestors, its parent first: `for (std::size_t a : ancestors(nodes, i))`.
class Ancestors {
  public:
    class iterator {
      public:
        using value_type = std::size_t;
        using difference_type = std::ptrdiff_t;
        iterator() = default;
        iterator(std::span<const Node> nodes, std::optional<std::size_t> at) : nodes_(nodes), at_(at) {}
        std::size_t operator*() const { return *at_; }
        iterator& operator++() {
            at_ = parent_of(nodes_, *at_);
            return *this;
        }
        iterator operator++(int) {
            iterator was = *this;
            ++*this;
            return was;
        }
        friend bool operator==(const iterator& a, const iterator& b) { return a.at_ == b.at_; }

      private:
        std::span<const Node> nodes_;
        std::optional<std::size_t> at_;
    };

    Ancestors(std::span<const Node> nodes, std::size_t i) : nodes_(nodes), first_(parent_of(nodes, i)) {}
    iterator begin() const { return {nodes_, first_}; }
    iterator end() const { return {nodes_, std::nullopt}; }

  private:
    std::span<const Node> nodes_;
    std::optional<std::size_t> first_;
};

inline Ancestors ancestors(std::span<const Node> nodes, std::size_t i) { return {nodes, i}; }

// One past the last node of the subtree rooted at node i.
inline std::size_t subtree_end(std::span<const Node> nodes, std::size_t i) {
    std::size_t end = i + 1;
    while (end < nodes.size()) {
        const auto& p = nodes[end].parent;
        if (!p || *p < i || *p >= end)
            break;
        ++end;
    }
    return end;
}

// The first node with this path, leaving ones included.
inline std::optional<std::size_t> find_path(std::span<const Node> nodes, std::string_view path) {
    for (std::size_t i = 0; i < nodes.size(); ++i)
        if (nodes[i].path.view() == path)
            return i;
    return std::nullopt;
}

} // namespace quarn::runtime::types
