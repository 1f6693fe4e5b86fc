#include "quarn/layout/tree.hpp"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstring>
#include <type_traits>

#include "base/check.hpp"
#include "base/prefetch.hpp"
#include "quarn/layout/node.hpp"

namespace quarn::layout {

namespace {

// A node at its defaults: a new node takes everything after its style from it (`copy_tail`),
// then its style.
const Tree::Node BLANK{};
static_assert(std::is_trivially_copyable_v<Tree::Node>);

// The bytes of a node after its style, copied in 16-byte pieces (the last one overlapping):
// a library `memcpy` call of this size costs more in its start-up than the copy itself.
constexpr std::size_t TAIL = sizeof(Style);
constexpr std::size_t TAIL_PIECES = (sizeof(Tree::Node) - TAIL) / 16;
static_assert(std::is_standard_layout_v<Tree::Node> && offsetof(Tree::Node, fixed_edges) == TAIL);
static_assert(sizeof(Tree::Node) - TAIL >= 16);

constexpr std::size_t WRITE_AHEAD = 4;

void copy_tail(unsigned char* to, const unsigned char* from) {
#pragma GCC unroll 32
    for (std::size_t i = 0; i < TAIL_PIECES; ++i)
        std::memcpy(to + TAIL + 16 * i, from + TAIL + 16 * i, 16);
    std::memcpy(to + sizeof(Tree::Node) - 16, from + sizeof(Tree::Node) - 16, 16);
}

// Style values come in range before layout sees them. A non-finite value counts as unset,
// as a declaration that doesn't parse is dropped: a double past the float range narrows to
// an infinity, and one infinite factor or length turns every box near it into NaNs. A
// finite value is held within the limits, far past any screen, so sums of them stay finite.
constexpr float MAX_FRACTION = 1e4f; // percentages, as fractions
constexpr float MAX_FACTOR = 1e9f;   // flex factors
constexpr float MAX_RATIO = 1e6f;    // and its inverse for the smallest

bool within(float v, float max) { return v >= -max && v <= max; } // false for NaN

bool in_range(Dimension d) {
    switch (d.unit) {
    case Dimension::Unit::Points:
        return within(d.value, MAX_LENGTH);
    case Dimension::Unit::Percent:
        return within(d.value, MAX_FRACTION);
    case Dimension::Unit::Auto:
        break;
    }
    return true;
}

void bring_in_range(Dimension& d, Dimension unset) {
    if (in_range(d))
        return;
    if (!std::isfinite(d.value))
        d = unset;
    else
        d.value = std::clamp(d.value, d.unit == Dimension::Unit::Points ? -MAX_LENGTH : -MAX_FRACTION,
                             d.unit == Dimension::Unit::Points ? MAX_LENGTH : MAX_FRACTION);
}

// Calls f with each length of the style and the value it takes when unset.
template <class S, class F>
void for_each_length(S& s, F&& f) {
    const Dimension none = Dimension::automatic(), zero = Dimension::points(0);
    f(s.flex_basis, none);
    for (auto* size : {&s.size, &s.min_size, &s.max_size}) {
        f(size->width, none);
        f(size->height, none);
    }
    for (auto* edges : {&s.inset, &s.margin, &s.padding, &s.border}) {
        const Dimension unset = edges == &s.inset ? none : zero;
        f(edges->left, unset);
        f(edges->right, unset);
        f(edges->top, unset);
        f(edges->bottom, unset);
    }
    f(s.gap.width, zero);
    f(s.gap.height, zero);
}

bool factor_in_range(float f) { return f >= 0 && f <= MAX_FACTOR; }
bool ratio_in_range(const std::optional<float>& r) { return !r || (*r >= 1 / MAX_RATIO && *r <= MAX_RATIO); }

bool in_range(const Style& s) {
    bool ok =
        factor_in_range(s.flex_grow) && factor_in_range(s.flex_shrink) && ratio_in_range(s.aspect_ratio);
    for_each_length(s, [&](const Dimension& d, Dimension) { ok = ok && in_range(d); });
    return ok;
}

Style brought_in_range(Style s) {
    for (float* f : {&s.flex_grow, &s.flex_shrink})
        *f = std::isfinite(*f) ? std::clamp(*f, 0.0f, MAX_FACTOR) : 0.0f;
    if (s.aspect_ratio && !(*s.aspect_ratio > 0 && std::isfinite(*s.aspect_ratio)))
        s.aspect_ratio.reset();
    else if (s.aspect_ratio)
        s.aspect_ratio = std::clamp(*s.aspect_ratio, 1 / MAX_RATIO, MAX_RATIO);
    for_each_length(s, [](Dimension& d, Dimension unset) { bring_in_range(d, unset); });
    return s;
}

} // namespace

Tree::Tree() = default;
Tree::~Tree() = default;

std::uint32_t Tree::slot_of(NodeId node) const {
    KESTRIN_ASSERT(contains(node), "stale layout node handle");
    return node.slot;
}

bool Tree::contains(NodeId node) const {
    return node.slot < handles_.size() && handles_[node.slot].alive &&
           handles_[node.slot].version == node.version;
}

NodeId Tree::create(const Style& style) {
    std::uint32_t slot;
    if (!free_.empty()) {
        slot = free_.back();
        free_.pop_back();
    } else {
        slot = static_cast<std::uint32_t>(nodes_.size());
        // A large first build writes the array in order, into memory not yet in cache: the
        // lines of a node a few ahead are asked for now, ready to be written.
        if (nodes_.capacity() - slot > WRITE_AHEAD)
            base::prefetch_write_lines<sizeof(Node)>(nodes_.data() + slot + WRITE_AHEAD);
        nodes_.emplace_back(Unset{});
        handles_.emplace_back();
    }
    Handle& h = handles_[slot];
    h.alive = true;
    // Everything after the style from the blank node, then the style: each byte written once.
    Node& n = nodes_[slot];
    copy_tail(reinterpret_cast<unsigned char*>(&n), reinterpret_cast<const unsigned char*>(&BLANK));
    n.set_style(in_range(style) ? style : brought_in_range(style));
    return {slot, h.version};
}

NodeId Tree::create(const Style& style, std::span<const NodeId> children) {
    const NodeId id = create(style);
    // What `set_children` does, less what a new node makes moot: it has no ancestors to
    // check for cycles, no children to compare or let go, and it is dirty already. Its run
    // goes straight to the pool's end.
    KESTRIN_ASSERT(kids_.size() + children.size() < NO_SLOT, "layout children past 4 G");
    const auto at = static_cast<std::uint32_t>(kids_.size());
    for (NodeId c : children) {
        const std::uint32_t cs = slot_of(c);
        if (nodes_[cs].parent != NO_SLOT && nodes_[cs].parent != id.slot)
            detach(cs);
        nodes_[cs].parent = id.slot;
        kids_.push_back(cs);
    }
    Node& n = nodes_[id.slot];
    n.kids_at = at;
    n.child_count = n.kids_room = static_cast<std::uint32_t>(children.size());
    return id;
}

std::span<const std::uint32_t> Tree::kids(const Node& n) const {
    return {kids_.data() + n.kids_at, n.child_count};
}

void Tree::store_kids(std::uint32_t slot, std::span<const std::uint32_t> slots) {
    Node& n = nodes_[slot];
    if (slots.size() > n.kids_room) {
        drop_kids(n);
        // Compacted only while no node's children are being read: `slots` is never the pool.
        if (dead_kids_ > 1024 && dead_kids_ > kids_.size() / 2) {
            std::vector<std::uint32_t> kept;
            kept.reserve(kids_.size() - dead_kids_ + slots.size());
            for (Node& m : nodes_) {
                const std::span<const std::uint32_t> run = kids(m);
                m.kids_at = static_cast<std::uint32_t>(kept.size());
                m.kids_room = m.child_count;
                kept.insert(kept.end(), run.begin(), run.end());
            }
            kids_ = std::move(kept);
            dead_kids_ = 0;
        }
        KESTRIN_ASSERT(kids_.size() + slots.size() < NO_SLOT, "layout children past 4 G");
        n.kids_at = static_cast<std::uint32_t>(kids_.size());
        n.kids_room = static_cast<std::uint32_t>(slots.size());
        kids_.insert(kids_.end(), slots.begin(), slots.end());
    } else {
        std::copy(slots.begin(), slots.end(), kids_.begin() + n.kids_at);
    }
    n.child_count = static_cast<std::uint32_t>(slots.size());
}

void Tree::drop_kids(Node& n) {
    dead_kids_ += n.kids_room;
    n.kids_at = n.kids_room = n.child_count = 0;
}

NodeId Tree::create_measured(const Style& style, std::uint64_t context) {
    const NodeId id = create(style);
    // A new node is dirty already and has no parent to mark.
    Node& n = nodes_[id.slot];
    n.has_measure = true;
    n.measure = context;
    return id;
}

void Tree::detach(std::uint32_t slot) {
    const std::uint32_t p = nodes_[slot].parent;
    if (p == NO_SLOT)
        return;
    Node& parent = nodes_[p];
    const auto run = kids_.begin() + parent.kids_at, end = run + parent.child_count;
    const auto at = std::find(run, end, slot);
    std::copy(at + 1, end, at);
    --parent.child_count;
    nodes_[slot].parent = NO_SLOT;
    mark_dirty_slot(p);
}

bool Tree::set_children(NodeId node, std::span<const NodeId> children) {
    const std::uint32_t slot = slot_of(node);
    std::vector<std::uint32_t>& slots = scratch_;
    slots.clear();
    for (NodeId c : children)
        slots.push_back(slot_of(c));
    // The node's own children are none of its ancestors, so an unchanged list needs no walk.
    const std::span<const std::uint32_t> now = kids(nodes_[slot]);
    if (std::equal(slots.begin(), slots.end(), now.begin(), now.end()))
        return false;
    // A child that is the node or one of its ancestors would make a cycle.
    for (std::uint32_t cs : slots)
        for (std::uint32_t a = slot; a != NO_SLOT; a = nodes_[a].parent)
            KESTRIN_ASSERT(a != cs, "a layout node can't contain its own ancestor");
    for (std::uint32_t old : now)
        nodes_[old].parent = NO_SLOT;
    for (std::uint32_t cs : slots)
        if (nodes_[cs].parent != NO_SLOT && nodes_[cs].parent != slot)
            detach(cs);
    for (std::uint32_t cs : slots)
        nodes_[cs].parent = slot;
    store_kids(slot, slots);
    mark_dirty_slot(slot);
    return true;
}

void Tree::set_style(NodeId node, const Style& style) {
    if (!in_range(style))
        return set_style(node, brought_in_range(style));
    const std::uint32_t slot = slot_of(node);
    if (nodes_[slot].style == style)
        return;
    nodes_[slot].set_style(style);
    mark_dirty_slot(slot);
}

void Tree::remove(NodeId node) {
    const std::uint32_t slot = slot_of(node);
    detach(slot);
    for (std::uint32_t c : kids(nodes_[slot]))
        nodes_[c].parent = NO_SLOT;
    drop_kids(nodes_[slot]);
    handles_[slot].alive = false;
    handles_[slot].version += 1;
    free_.push_back(slot);
}

void Tree::set_measure(NodeId node, std::uint64_t context) {
    const std::uint32_t slot = slot_of(node);
    nodes_[slot].has_measure = true;
    nodes_[slot].measure = context;
    mark_dirty_slot(slot);
}

void Tree::clear_measure(NodeId node) {
    const std::uint32_t slot = slot_of(node);
    if (!nodes_[slot].has_measure)
        return;
    nodes_[slot].has_measure = false;
    mark_dirty_slot(slot);
}

void Tree::point_measure(NodeId node, std::uint64_t context) {
    const std::uint32_t slot = slot_of(node);
    if (nodes_[slot].has_measure)
        nodes_[slot].measure = context;
}

void Tree::mark_dirty(NodeId node) { mark_dirty_slot(slot_of(node)); }

void Tree::reserve(std::size_t more) {
    nodes_.reserve(nodes_.size() + more);
    handles_.reserve(handles_.size() + more);
    // Each node is at most one parent's child.
    kids_.reserve(kids_.size() + more);
}

void Tree::mark_dirty_slot(std::uint32_t slot) {
    // Ancestors of a dirty node are dirty already, so the walk stops at the first one.
    for (std::uint32_t s = slot; s != NO_SLOT; s = nodes_[s].parent) {
        Node& n = nodes_[s];
        if (n.dirty && s != slot)
            break;
        n.dirty = true;
        n.cache.clear();
    }
}

bool Tree::dirty(NodeId node) const { return nodes_[slot_of(node)].dirty; }
const Style& Tree::style(NodeId node) const { return nodes_[slot_of(node)].style; }

std::vector<NodeId> Tree::children(NodeId node) const {
    std::vector<NodeId> out;
    for (std::uint32_t c : kids(nodes_[slot_of(node)]))
        out.push_back({c, handles_[c].version});
    return out;
}

std::optional<NodeId> Tree::parent(NodeId node) const {
    const std::uint32_t p = nodes_[slot_of(node)].parent;
    if (p == NO_SLOT)
        return std::nullopt;
    return NodeId{p, handles_[p].version};
}

std::optional<std::uint64_t> Tree::measure_context(NodeId node) const {
    const Node& n = nodes_[slot_of(node)];
    if (!n.has_measure)
        return std::nullopt;
    return n.measure;
}

const Layout& Tree::layout(NodeId node) const {
    return rounding_ ? rounded_layout(node) : unrounded_layout(node);
}
const Layout& Tree::unrounded_layout(NodeId node) const { return nodes_[slot_of(node)].unrounded; }
const Layout& Tree::rounded_layout(NodeId node) const { return nodes_[slot_of(node)].rounded; }

void Tree::set_rounding(bool on) {
    if (on && !rounding_)
        rounded_stale_ = true;
    rounding_ = on;
}

} // namespace quarn::layout
