#pragma once
// One entry of a window's node list: what flattening keeps of an element for layout, input,
// focus, selection, animation and paint. Nodes share the element's sub-records instead of
// copying them; a settings record exists only when one of the rarely used settings is not
// at its default.

#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "base/rc.hpp"
#include "quarn/geometry/geometry.hpp"
#include "quarn/layout/style.hpp"
#include "quarn/layout/tree.hpp"
#include "quarn/quarn/el/el.hpp"
#include "quarn/quarn/el/live.hpp"
#include "quarn/quarn/runtime/types/node_path.hpp"

namespace quarn::runtime {

using el::Color;

// The element's paint block, copied whole.
struct Paint {
    Color fill;
    Color border_color;
    Color hover_color;
    Color press_color;
    std::array<float, 4> radii{};
    base::Rc<el::Visuals> visuals;
    float border_width = 0.0f;
    float opacity = 1.0f;
    float rotation = 0.0f;           // radians
    float press_scale = 1.0f;        // 1: the node does not scale while pressed
    std::uint8_t press_feedback = 0; // the element's `press_feedback`
};

// A node's bound values and the live-text version it last took; copied on write.
struct NodeShared {
    std::vector<live::Bound> bound;
    std::optional<live::Version> live_text;
};

namespace types {

using el::ScrollAxes;
using el::ScrollMode;

// The size an aspect element asks for, and its style before flattening changed it.
struct AspectRecord {
    float aspect = 0.0f;
    layout::Style style;
};

// Settings of a node that are at their defaults for almost every element.
struct Settings {
    el::Owned<el::Anchor> anchor;
    std::shared_ptr<const el::SharedCallable> callable;
    std::optional<std::array<float, 2>> callable_pair;             // set only beside a callable
    const char* static_text = nullptr;                             // the motion-trace name (see el_trace)
    std::optional<std::array<const char*, 2>> inherited_text_pair; // trace class and host
    std::vector<el::Item> items;
    std::optional<std::string> label;
    std::optional<std::string> tooltip;
    std::optional<std::uint32_t> level; // a heading's level
    bool image_fit = false;
    float image_ratio = 0.0f;
    el::Owned<el::LoopSpec> looping;
    el::Owned<quarn_motion::layer::MotionSpec> motion;
    el::Owned<quarn_motion::transition::Transition> transition;
    std::array<float, 2> offset{};
    el::Owned<growth::GrowthSpec> growth;
    std::optional<AspectRecord> aspect;
    bool secure = false;
    el::OptionalFlag expanded = el::OptionalFlag::Unset;
    bool tooltip_flag = false;
    el::OptionalFlag grouped = el::OptionalFlag::Unset;
    el::GroupLayout group_layout = el::GroupLayout::None;
    // Scrolling: the mode, the axes and the edge length.
    el::ScrollMode scroll_mode = el::ScrollMode::None;
    el::ScrollAxes scroll_axes = el::ScrollAxes::Vertical;
    std::optional<float> scroll_edge;
    float caret_margin = 0.0f;  // room kept around a focused field's caret, points
    float reveal_margin = 0.0f; // room kept around an element scrolled into view, points
    std::optional<el::StickySpec> sticky;
    std::optional<std::string> matched_id;              // see `El::matched_id`
    std::optional<std::array<float, 2>> matched_spring; // its own spring (duration, bounce)
    // Caches later steps fill; the shared one is dropped when a node goes back to its list.
    std::optional<std::uint64_t> cached_value;
    std::shared_ptr<const void> cached_shared;
};

// A node's text layout and elision, filled by layout; empty after flattening.
struct TextCache {
    std::shared_ptr<const void> layout;
    std::uint64_t key = 0;
    // An elided text (truncated, or cut to its line limit) draws [0, first) and [second, end)
    // around a 3-byte ellipsis; the layout holds that drawn text.
    std::optional<std::array<std::uint32_t, 2>> elided;
};

struct Flags {
    std::uint8_t width_leads = 0;  // the element's `width_leads`, compared between frames
    std::uint8_t surface = 0;      // the element sits on a surface, its own or an ancestor's
    std::uint8_t roll_digits = 0;  // the element's `roll_digits`
    std::uint8_t subtree_mark = 0; // the element's or the nearest marked ancestor's mark
    std::uint8_t quiet_mount = 0;
    std::uint8_t stale = 0;     // a range holding a stale node is never reused
    std::uint8_t memo_root = 0; // the first node of an inert memoised subtree's range
    std::uint8_t mode = 0;      // the node mode
    std::uint8_t inert = 0;     // the element or an ancestor is inert
    std::uint8_t disabled = 0;
    std::uint8_t window_drag = 0;
    std::uint8_t float_mark = 0; // the element's float mark: it and its subtree paint above the rest
};

// The retained layout node identifier as nodes and tables keep it.
constexpr std::uint64_t layout_id(layout::NodeId id) { return (std::uint64_t{id.version} << 32) | id.slot; }
constexpr layout::NodeId layout_node_id(std::uint64_t v) {
    return {static_cast<std::uint32_t>(v), static_cast<std::uint32_t>(v >> 32)};
}

// Aligned to a cache line, so the fields memo reuse reads and writes for every node it keeps
// (the first four) share one line.
struct alignas(64) Node {
    std::optional<std::uint64_t> parent;
    std::uint64_t stamp = 0; // also the node's motion-scene id
    std::uint64_t layout_node = 0;
    Flags flags;
    // The laid-out box: location relative to the parent, size, border and padding, as layout
    // wrote them back; and the box in layout space (no scrolling, no transforms), built from its
    // corners so that its right and bottom edges read back exactly as layout summed them.
    std::optional<layout::Layout> layout_cache;
    geometry::Rect rect{};
    NodePath path;
    std::optional<std::string> key;
    Paint paint;
    const char* role = "group";
    base::Rc<el::TextSpec> text;
    std::shared_ptr<const TextCache> text_cache;
    std::unique_ptr<el::BoundInput> input;
    base::Rc<el::FocusProps> focus;
    base::Rc<el::Handlers> handlers;
    base::Rc<Settings> settings;
    base::Rc<el::MotionPair> motion_pair;
    // The spring (duration, bounce) the node's opacity and fill changes animate with: the
    // element's `subtree_spring`, or its parent's.
    std::array<float, 2> inherited{};
    std::array<float, 2> scale_pair{1.0f, 1.0f};
    base::Rc<NodeShared> shared;

    Node() = default;
    Node(Node&&) noexcept = default;
    Node& operator=(Node&&) noexcept = default;
    // Copies are explicit: the bound input is deep-copied, shared records shared.
    Node clone() const;
    // Whether the node answers to `selector`: by its path, or as a flight selector against
    // its path and its own key.
    bool named(std::string_view selector) const;
};

// Border plus padding of each side (left, top, right, bottom); zeros before layout.
inline std::array<float, 4> content_insets(const Node& n) {
    if (!n.layout_cache)
        return {};
    const layout::Layout& l = *n.layout_cache;
    return {l.border.left + l.padding.left, l.border.top + l.padding.top, l.border.right + l.padding.right,
            l.border.bottom + l.padding.bottom};
}

// A node's scroll settings; a node without a settings record is no scroll container.
inline ScrollMode scroll_mode(const Node& n) {
    return n.settings ? n.settings->scroll_mode : ScrollMode::None;
}
inline ScrollAxes scroll_axes(const Node& n) {
    return n.settings ? n.settings->scroll_axes : ScrollAxes::Vertical;
}
inline bool vertical_scroller(const Node& n) {
    return scroll_mode(n) != ScrollMode::None && scroll_axes(n) != ScrollAxes::Horizontal;
}
inline bool horizontal_scroller(const Node& n) {
    return scroll_mode(n) != ScrollMode::None && scroll_axes(n) != ScrollAxes::Vertical;
}

} // namespace types

using types::Node;
using types::ScrollAxes;
using types::ScrollMode;

} // namespace quarn::runtime
