#pragma once
// A node list for tests and benchmarks: each node a path, an optional key and marks.

#include <optional>
#include <string>
#include <vector>

#include "quarn/quarn/runtime/types/key_index.hpp"

namespace quarn::runtime::key_index::testing {

struct FakeNode {
    std::string path;
    std::optional<std::string> key;
    std::vector<std::optional<std::string>> marks;
};

class FakeNodes : public NodeList {
  public:
    std::vector<FakeNode> nodes;

    // A node whose key is the last segment of its path, unless that segment is positional.
    FakeNodes& add(std::string path, std::vector<std::optional<std::string>> marks = {}) {
        const auto slash = path.rfind('/');
        std::string last = slash == std::string::npos ? path : path.substr(slash + 1);
        std::optional<std::string> key;
        if (!last.empty() && last[0] != '#')
            key = last;
        nodes.push_back({std::move(path), std::move(key), std::move(marks)});
        return *this;
    }

    std::size_t size() const override { return nodes.size(); }
    std::optional<std::string_view> key(std::size_t i) const override {
        if (!nodes[i].key)
            return std::nullopt;
        return std::string_view(*nodes[i].key);
    }
    std::string_view path(std::size_t i) const override { return nodes[i].path; }
    std::size_t mark_count(std::size_t i) const override { return nodes[i].marks.size(); }
    std::optional<std::string_view> mark(std::size_t i, std::size_t j) const override {
        if (!nodes[i].marks[j])
            return std::nullopt;
        return std::string_view(*nodes[i].marks[j]);
    }
    const void* address() const override { return nodes.data(); }
};

} // namespace quarn::runtime::key_index::testing
