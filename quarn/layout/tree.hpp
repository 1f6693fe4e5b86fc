#pragma once
// The retained layout tree: nodes with a style, children and an optional measure context,
// laid out by flexbox and a grid subset. Results and per-node caches survive between
// computes; changing a node marks it and its ancestors dirty, and only the dirty path is
// laid out again.
//
// Nodes are named by handles (slot, version). A removed node's slot is reused with a new
// version, so a handle kept past its node's removal is caught: using it stops the program.

#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <type_traits>
#include <vector>

#include "quarn/layout/style.hpp"

namespace quarn::layout {

struct NodeId {
    std::uint32_t slot = 0;
    std::uint32_t version = 0;
    friend constexpr bool operator==(const NodeId&, const NodeId&) = default;
};

// Space offered to a box: a definite length, or a min-content or max-content probe.
struct AvailableSpace {
    enum class Kind : std::uint8_t { Definite, MinContent, MaxContent };
    Kind kind = Kind::MaxContent;
    float value = 0.0f;

    static constexpr AvailableSpace definite(float v) { return {Kind::Definite, v}; }
    static constexpr AvailableSpace min_content() { return {Kind::MinContent, 0.0f}; }
    static constexpr AvailableSpace max_content() { return {Kind::MaxContent, 0.0f}; }
    constexpr bool is_definite() const { return kind == Kind::Definite; }
    friend constexpr bool operator==(const AvailableSpace&, const AvailableSpace&) = default;
};

// One node's box: location relative to its parent's border box, border-box size, and the
// resolved border and padding of each side.
struct Layout {
    float x = 0.0f;
    float y = 0.0f;
    Size<float> size;
    Edges<float> border;
    Edges<float> padding;
    friend constexpr bool operator==(const Layout&, const Layout&) = default;
};

// Sizes a leaf's content. Known sizes and available space are of the content box; the
// result is the content size. Called during compute only.
class MeasureFunction {
  public:
    using Known = Size<std::optional<float>>;
    using Available = Size<AvailableSpace>;

    template <class F>
    requires std::is_invocable_r_v<Size<float>, F&, Known, Available, std::uint64_t> MeasureFunction(F& f)
        : object_(&f), call_([](void* o, Known k, Available a, std::uint64_t c) -> Size<float> {
              return (*static_cast<F*>(o))(k, a, c);
          }) {}

    Size<float> operator()(Known known, Available available, std::uint64_t context) const {
        return call_(object_, known, available, context);
    }

  private:
    void* object_;
    Size<float> (*call_)(void*, Known, Available, std::uint64_t);
};

class Tree {
  public:
    Tree();
    ~Tree();
    Tree(const Tree&) = delete;
    Tree& operator=(const Tree&) = delete;

    // Styles come in range as they are stored: a value that isn't finite counts as unset, a
    // negative flex factor as 0, and a length, percentage, factor or ratio past what layout can
    // add up is held at the limit.
    NodeId create(const Style& style);
    NodeId create(const Style& style, std::span<const NodeId> children);
    // A leaf sized by the measure function with `context`: `create` and `set_measure` in one.
    NodeId create_measured(const Style& style, std::uint64_t context);
    // Replaces the children; a child that had another parent leaves it. False, and nothing
    // changes, when they are the node's children already.
    bool set_children(NodeId node, std::span<const NodeId> children);
    // Stores the style; marks the node dirty only when it differs from the stored one.
    void set_style(NodeId node, const Style& style);
    // The node leaves its parent; its children stay, without a parent.
    void remove(NodeId node);
    // A leaf with a measure context is sized by the measure function with that context.
    void set_measure(NodeId node, std::uint64_t context);
    void clear_measure(NodeId node);
    // Renames the measure context of a node that has one, leaving its layout alone: the
    // context says where the content lives, not what it is.
    void point_measure(NodeId node, std::uint64_t context);
    // Forgets the cached sizes of the node and its ancestors.
    void mark_dirty(NodeId node);
    // Makes room for `more` nodes beyond those held, so a large first build doesn't move
    // every node each time the table grows.
    void reserve(std::size_t more);

    bool contains(NodeId node) const;
    bool dirty(NodeId node) const;
    const Style& style(NodeId node) const;
    std::vector<NodeId> children(NodeId node) const;
    std::optional<NodeId> parent(NodeId node) const;
    std::optional<std::uint64_t> measure_context(NodeId node) const;

    // Lays the tree out from `root` as the only block child of a box of the available size.
    // The width must be definite; the height definite or max-content.
    void compute(NodeId root, AvailableSpace width, AvailableSpace height, MeasureFunction measure);
    void compute(NodeId root, AvailableSpace width, AvailableSpace height);

    // Rounded (whole points, edges rounded in absolute coordinates) when the rounding flag
    // is set, which it is by default; else unrounded.
    const Layout& layout(NodeId node) const;
    const Layout& unrounded_layout(NodeId node) const;
    const Layout& rounded_layout(NodeId node) const;
    void set_rounding(bool on);
    bool rounding() const { return rounding_; }

    struct Node;

  private:
    friend class Engine;
    std::uint32_t slot_of(NodeId node) const; // aborts on a stale handle
    void detach(std::uint32_t slot);
    void mark_dirty_slot(std::uint32_t slot);
    // A node's children, as slots in the shared pool.
    std::span<const std::uint32_t> kids(const Node& n) const;
    // Makes `slots` the children of the node at `slot`, in its room or at the pool's end.
    void store_kids(std::uint32_t slot, std::span<const std::uint32_t> slots);
    // Leaves a node's room in the pool to the next compaction.
    void drop_kids(Node& n);

    // An element made from `Unset` is left unwritten: `create` writes each byte of a new node
    // once (nodes are trivially copyable, so their storage may be filled byte-wise).
    struct Unset {};
    template <class T>
    struct FillLater : std::allocator<T> {
        using value_type = T;
        template <class U>
        struct rebind {
            using other = FillLater<U>;
        };
        FillLater() = default;
        template <class U>
        FillLater(const FillLater<U>&) noexcept {}
        // Every other construction (copies as the vector grows) is the standard one.
        template <class U>
        void construct(U*, Unset) noexcept {}
    };
    std::vector<Node, FillLater<Node>> nodes_;
    // Each slot's handle: its version, and whether a node lives there. Kept apart from the
    // large nodes so checking a handle reads a few bytes, not a node's line.
    struct Handle {
        std::uint32_t version = 0;
        bool alive = false;
    };
    std::vector<Handle> handles_;
    // Every node's children, each node's in one run: one array instead of a vector per
    // parent. Runs outgrown or let go are dead until the pool is compacted.
    std::vector<std::uint32_t> kids_;
    std::size_t dead_kids_ = 0;
    std::vector<std::uint32_t> scratch_; // the next children while `set_children` checks them
    std::vector<std::uint32_t> free_;
    bool rounding_ = true;
    bool rounded_stale_ = true;
    std::uint32_t generation_ = 0;
};

} // namespace quarn::layout
