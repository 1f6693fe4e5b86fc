#pragma once
// What one flatten call works on: the new node list, the path buffer, the layout engine's
// tree with its table of retained layout nodes, the spans and identifier stack it fills, and
// what memo reuse may take from the previous node list.

#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "base/check.hpp"
#include "base/prefetch.hpp"
#include "quarn/layout/tree.hpp"
#include "quarn/quarn/memo/range_table.hpp"
#include "quarn/quarn/memo/reuse_records.hpp"
#include "quarn/quarn/runtime/flatten/layout_table.hpp"
#include "quarn/quarn/runtime/types/node.hpp"
#include "quarn/quarn/runtime/types/node_path.hpp"

namespace quarn::runtime::flatten {

// The node list a flatten writes, in tree order. It either appends to a vector, or writes
// over the previous list held in the same vector: then the nodes at `size()` and beyond are
// the previous list's, not yet overwritten, and a range of them that is still where it
// belongs is kept where it lies (`keep`) instead of being moved.
class NodeList {
  public:
    // Appends after what `v` holds.
    NodeList(std::vector<Node>& v) : v_(&v), size_(v.size()) {}
    // Writes over `v` from its start.
    static NodeList over(std::vector<Node>& v) {
        NodeList l(v);
        l.size_ = 0;
        return l;
    }

    std::size_t size() const { return size_; }
    std::size_t capacity() const { return v_->capacity(); }
    Node& operator[](std::size_t i) { return (*v_)[i]; }
    const Node& operator[](std::size_t i) const { return (*v_)[i]; }
    Node& back() { return (*v_)[size_ - 1]; }
    void reserve(std::size_t n) { v_->reserve(n); }
    void push_back(Node&& n) {
        if (size_ < v_->size())
            (*v_)[size_] = std::move(n);
        else
            v_->push_back(std::move(n));
        ++size_;
    }
    // When appending into reserved room (a first flatten), asks for the lines of the node
    // `ahead` places on, ready to be written: the list is written in order into memory not yet
    // in cache.
    void prefetch_append(std::size_t ahead) const {
        if (!over_previous() && v_->capacity() - size_ > ahead)
            base::prefetch_write_lines<sizeof(Node)>(v_->data() + size_ + ahead);
    }
    // A node at its defaults at `size()`, made the list's last.
    Node& emplace() {
        if (size_ < v_->size()) {
            // Made where it lies: a node built aside and moved in would be written twice.
            Node* at = &(*v_)[size_];
            std::destroy_at(at);
            std::construct_at(at);
        } else
            v_->emplace_back();
        return (*v_)[size_++];
    }
    // Whether the previous list's nodes lie beyond `size()`.
    bool over_previous() const { return size_ < v_->size(); }
    // The previous list's node the next one would overwrite; none when appending.
    const Node* overwritten() const { return size_ < v_->size() ? &(*v_)[size_] : nullptr; }
    // The next `count` nodes of the previous list stay where they lie.
    void keep(std::size_t count) {
        KESTRIN_ASSERT(size_ + count <= v_->size(), "kept nodes past the previous list");
        size_ += count;
    }
    // Moves the previous list's nodes not yet overwritten into `side`, at their own
    // indices, and goes on appending.
    void detach(std::vector<Node>& side) {
        side.clear();
        side.resize(v_->size());
        for (std::size_t i = size_; i < v_->size(); ++i)
            side[i] = std::move((*v_)[i]);
        truncate();
    }
    // Drops the previous list's nodes left beyond `size()`.
    void truncate() { v_->erase(v_->begin() + static_cast<std::ptrdiff_t>(size_), v_->end()); }
    std::vector<Node>& vector() { return *v_; }

  private:
    std::vector<Node>* v_;
    std::size_t size_;
};

// What memo reuse may take from the previous frame. `previous` may be the vector the new
// list writes over; then `side` receives its unread nodes when a range is found elsewhere.
struct Reuse {
    std::vector<Node>* previous = nullptr;
    memo::RangeTable* ranges = nullptr;
    std::uint64_t kept_nodes = 0;
    bool take = false; // the previous list may be consumed
    std::vector<memo::ReusedRange>* moved = nullptr;
    std::vector<Node>* side = nullptr;
    // The builds the view handed out as placeholders, and (made when first needed) which
    // previous nodes start one of their ranges: those are moved aside rather than overwritten.
    std::span<const std::uint64_t> hits{};
    std::vector<std::uint8_t> wanted{};
    bool wanted_ready = false;
    // How far `prefetch_ahead` has fetched the previous nodes past the write cursor: their
    // first lines, and the lines read once those have come.
    std::uint64_t fetched_to = 0;
    std::uint64_t deep_to = 0;
};

struct Context {
    NodeList nodes;
    std::string& path;
    layout::Tree& layout;
    LayoutTable& layout_nodes;
    std::vector<memo::Span>& spans;
    std::vector<std::uint64_t>& stack;
    Reuse reuse;
};

// What an element is to the group its parent lays out: the only member, one of several, or
// no member (its parent is no group).
enum class GroupMember : std::uint8_t { Only = 0, OneOfMany = 1, None = 2 };

// Values an element hands each child.
struct Inherit {
    bool has_parent = false;
    std::uint64_t parent = 0;
    std::uint64_t index = 0;
    std::uint8_t mode = 0; // the node mode the parent hands down
    GroupMember group_mode = GroupMember::None;
    bool row = true;    // the parent lays out along a horizontal main axis
    bool align = false; // group-member alignment applies
    std::array<float, 2> inherited{};
    float scale = 1.0f;
    std::uint64_t group_size = 1; // members of the group, memo body children included
    // The parent was flattened over the previous list's node of its own path, at its own
    // index: a previous node whose parent link is that index had this parent's path then.
    bool parent_path_kept = false;
};

// True without a segment, or when one of the path's '/'-separated segments equals it.
bool in_scope(std::string_view path, std::optional<std::string_view> segment);

// What the parent gives a subtree, read from the parent node (zeros and none for a root).
memo::ParentContext parent_context(const NodeList& nodes, const Inherit& in);

inline bool in_scope(std::string_view path, std::optional<std::string_view> segment) {
    return !segment || types::has_segment(path, *segment);
}

inline memo::ParentContext parent_context(const NodeList& nodes, const Inherit& in) {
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
    c.surface = p.flags.surface;
    c.subtree_mark = p.flags.subtree_mark;
    return c;
}

} // namespace quarn::runtime::flatten
