#pragma once
// What one flatten call works on: the new node list, the path buffer, the layout engine's
// tree with its table of retained layout nodes, the spans and identifier stack it fills, and
// what memo reuse may take from the previous node list.

#include <array>
#include <charconv>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "base/check.hpp"
#include "quarn/layout/tree.hpp"
#include "quarn/quarn/memo/read.hpp"
#include "quarn/quarn/memo/reuse_records.hpp"
#include "quarn/quarn/runtime/types/node.hpp"

namespace quarn::runtime::flatten {

// One retained layout node, found again next pass by its node path.
struct LayoutEntry {
    bool has_measure = false;
    std::uint64_t measure_key = 0;
    std::uint64_t id = 0;
    bool seen = false;
};

struct PathHash {
    using is_transparent = void;
    std::size_t operator()(std::string_view s) const { return std::hash<std::string_view>{}(s); }
};

// The retained layout nodes of a window by node path. Siblings sharing a path (repeated
// keys) never share an engine node: the second gets one of its own each pass, kept aside
// and removed with the unseen ones at the end of the next pass.
struct LayoutTable {
    std::unordered_map<std::string, LayoutEntry, PathHash, std::equal_to<>> entries;
    std::vector<std::uint64_t> extras;     // made for repeated paths in this pass
    std::vector<std::uint64_t> old_extras; // ... in the previous pass
    struct Counts {
        std::uint64_t created = 0;
        std::uint64_t dirtied = 0;
        std::uint64_t removed = 0;
    } counts;

    LayoutEntry* find(std::string_view path) {
        auto it = entries.find(path);
        return it == entries.end() ? nullptr : &it->second;
    }
    // Before flattening: nothing seen yet.
    void begin_pass();
    // After flattening: the layout nodes of paths not flattened in the pass go.
    void end_pass(layout::Tree& tree);
};

// What memo reuse may take from the previous frame.
struct Reuse {
    std::vector<Node>* previous = nullptr;
    std::unordered_map<std::uint64_t, memo::Range>* ranges = nullptr;
    std::uint64_t kept_nodes = 0;
    bool take = false; // the previous list may be consumed
    std::vector<memo::ReusedRange>* moved = nullptr;
};

struct Context {
    std::vector<Node>& nodes;
    std::string& path;
    layout::Tree& layout;
    LayoutTable& layout_nodes;
    std::vector<memo::Span>& spans;
    std::vector<std::uint64_t>& stack;
    Reuse reuse;
};

// Values an element hands each child.
struct Inherit {
    bool has_parent = false;
    std::uint64_t parent = 0;
    std::uint64_t index = 0;
    std::uint8_t mode = 0;       // mode byte t
    std::uint8_t group_mode = 2; // 2 normally; 0 or 1 inside a group
    bool row = true;             // the parent lays out along a horizontal main axis
    bool align = false;          // group-member alignment applies
    std::array<float, 2> inherited{};
    float scale = 1.0f;
    std::uint64_t group_size = 1; // members of the group, memo body children included
};

// A child's path: the parent's, "/", and the key or "#" and the index.
std::string node_path(std::string_view parent, std::optional<std::string_view> key, std::uint64_t index);
// Appends a path segment to the buffer the way `node_path` joins one.
void push_segment(std::string& path, std::optional<std::string_view> key, std::uint64_t index);
// True without a segment, or when one of the path's '/'-separated segments equals it.
bool in_scope(std::string_view path, std::optional<std::string_view> segment);

// What the parent gives a subtree, read from the parent node (zeros and none for a root).
memo::ParentContext parent_context(const std::vector<Node>& nodes, const Inherit& in);

// Header-only, so memo reuse can share it without linking flattening.
inline void LayoutTable::begin_pass() {
    for (auto& [path, entry] : entries)
        entry.seen = false;
    old_extras.swap(extras);
    extras.clear();
    counts = {};
}

inline void LayoutTable::end_pass(layout::Tree& tree) {
    std::erase_if(entries, [&](auto& kv) {
        if (kv.second.seen)
            return false;
        tree.remove(types::layout_node_id(kv.second.id));
        ++counts.removed;
        return true;
    });
    for (std::uint64_t id : old_extras) {
        tree.remove(types::layout_node_id(id));
        ++counts.removed;
    }
    old_extras.clear();
}

inline void push_segment(std::string& path, std::optional<std::string_view> key, std::uint64_t index) {
    if (!path.empty())
        path += '/';
    if (key) {
        path += *key;
        return;
    }
    char digits[24];
    const auto end = std::to_chars(digits, digits + sizeof digits, index).ptr;
    path += '#';
    path.append(digits, end);
}

inline std::string node_path(std::string_view parent, std::optional<std::string_view> key,
                             std::uint64_t index) {
    std::string out(parent);
    push_segment(out, key, index);
    return out;
}

inline bool in_scope(std::string_view path, std::optional<std::string_view> segment) {
    return !segment || memo::has_segment(path, *segment);
}

inline memo::ParentContext parent_context(const std::vector<Node>& nodes, const Inherit& in) {
    memo::ParentContext c;
    c.inherited = in.inherited;
    c.scale = in.scale;
    c.mode = in.mode;
    if (!in.has_parent)
        return c;
    KESTRIN_ASSERT(in.parent < nodes.size(), "parent node index outside the node list");
    const Node& p = nodes[in.parent];
    if (p.settings) {
        c.text_pair = p.settings->inherited_text_pair;
        c.parent_growth = static_cast<bool>(p.settings->growth);
    }
    c.w = p.flags.w;
    c.c = p.flags.c;
    return c;
}

} // namespace quarn::runtime::flatten
