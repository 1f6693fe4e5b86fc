#pragma once
// A node of the layout tree as the engine keeps it: style, links, caches and results.
// Private to the engine.

#include <algorithm>
#include <array>
#include <cstdint>
#include <optional>
#include <vector>

#include "quarn/layout/tree.hpp"

namespace quarn::layout {

// Edges given wholly in points, each at least 0; none when any is a percentage or auto.
inline std::optional<Edges<float>> point_edges(const Edges<Dimension>& e) {
    constexpr auto points = Dimension::Unit::Points;
    if (e.left.unit != points || e.right.unit != points || e.top.unit != points || e.bottom.unit != points)
        return std::nullopt;
    return Edges<float>{std::max(e.left.value, 0.0f), std::max(e.right.value, 0.0f),
                        std::max(e.top.value, 0.0f), std::max(e.bottom.value, 0.0f)};
}

inline constexpr std::uint32_t NO_SLOT = 0xffffffffu;

// The longest length layout holds, given or resolved from a percentage: far past any screen,
// yet sums of many stay finite in a float.
inline constexpr float MAX_LENGTH = 1e9f;

// What a box's height depends on, besides its subtree: its width, a height fixed by its
// parent, and the containing block that percentages resolve against.
struct SizeQuery {
    enum Flags : std::uint8_t {
        HasHeight = 1,      // `height` is the border-box height, fixed by the parent
        HeightDefinite = 2, // ... and percentages of its children may resolve against it
        HasCbHeight = 4,    // `cb_height` is definite
        ContentOnly = 8,    // the content height, ignoring the box's own height settings
        Cached = 16,        // set on a cache entry's query only, so an empty entry never matches
        // With ContentOnly: `height` is the border-box height a wrapping column breaks its
        // lines within (its content is then its tallest line).
        LinesWithin = 32,
        // With ContentOnly: `height` is also definite, the border-box height that
        // percentages of the children resolve against (a height through a ratio).
        PercentBasis = 64,
    };
    float width = 0.0f;
    float height = 0.0f;
    float cb_width = 0.0f;
    float cb_height = 0.0f;
    std::uint8_t flags = 0;
    friend bool operator==(const SizeQuery&, const SizeQuery&) = default;
};

struct Cache {
    struct Entry {
        SizeQuery query;
        float height = 0.0f;
    };
    bool widths_valid = false;
    float min_width = 0.0f; // border-box min-content width, ignoring the box's own width
    float max_width = 0.0f; // border-box max-content width, ignoring the box's own width
    // The same widths for one definite height the parent offers, kept only for boxes whose
    // widths depend on it (an aspect-ratio box at or below them).
    bool height_checked = false;
    bool height_dependent = false;
    bool offered_valid = false;
    float offered_height = 0.0f;
    float offered_min_width = 0.0f;
    float offered_max_width = 0.0f;
    Entry placed; // the last full layout: children are placed for it
    std::array<Entry, 4> sized;
    std::uint8_t next = 0;

    void clear() { *this = Cache{}; }
};

// Fields in the order a layout reaches them: the rounding walk only reads the links and
// the layouts at the end.
struct Tree::Node {
    Style style;
    // Padding and border in points, when neither has a percentage: layout reads them for
    // every query of the node, so they are resolved once, with the style.
    bool fixed_edges = true;
    Edges<float> fixed_padding;
    Edges<float> fixed_border;
    Cache cache;
    std::uint64_t measure = 0;
    // The children lie in the tree's shared pool at `kids_at`, with room for `kids_room`.
    std::uint32_t kids_at = 0;
    std::uint32_t child_count = 0;
    std::uint32_t kids_room = 0;
    std::uint32_t parent = NO_SLOT;
    bool dirty = true;
    bool has_measure = false;
    Layout unrounded;
    Layout rounded;
    std::uint32_t placed_generation = 0;  // the compute that last laid its children out
    float abs_x = 0.0f, abs_y = 0.0f;     // unrounded border-box origin in root coordinates
    float round_x = 0.0f, round_y = 0.0f; // rounded origin in root coordinates

    void set_style(const Style& s) {
        style = s;
        const std::optional<Edges<float>> padding = point_edges(s.padding), border = point_edges(s.border);
        fixed_edges = padding && border;
        if (fixed_edges) {
            fixed_padding = *padding;
            fixed_border = *border;
        }
    }
};

} // namespace quarn::layout
