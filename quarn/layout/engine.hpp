#pragma once
// The layout computation. Widths flow down: a parent fixes each child's border-box width
// from the child's style, its min-content and max-content widths and the space it offers;
// the child's height then comes out of laying out its content at that width. Private to
// the engine.

#include <algorithm>
#include <cstdint>
#include <limits>
#include <optional>
#include <vector>

#include "quarn/layout/node.hpp"

namespace quarn::layout {

inline constexpr float INF = std::numeric_limits<float>::infinity();

inline std::optional<float> resolve(Dimension d, std::optional<float> basis) {
    switch (d.unit) {
    case Dimension::Unit::Points:
        return d.value;
    case Dimension::Unit::Percent:
        if (basis)
            return std::clamp(*basis * d.value, -MAX_LENGTH, MAX_LENGTH);
        return std::nullopt;
    case Dimension::Unit::Auto:
        break;
    }
    return std::nullopt;
}

inline float resolve_or(Dimension d, std::optional<float> basis, float fallback) {
    return resolve(d, basis).value_or(fallback);
}

// max wins over min, and min over the preferred size, as in CSS.
inline float clamp_size(float v, float lo, float hi) { return std::max(std::min(v, hi), lo); }

// A style length of a box (width, height, basis, min, max) as a border-box length.
inline float border_box(const Style& s, float v, float pb) {
    return s.box_sizing == BoxSizing::ContentBox ? v + pb : std::max(v, pb);
}

// Relative offset of a box: left wins over right and top over bottom.
inline float relative_offset(Dimension start, Dimension end, std::optional<float> basis) {
    if (auto v = resolve(start, basis))
        return *v;
    if (auto v = resolve(end, basis))
        return -*v;
    return 0.0f;
}

// Overflow hidden or scroll on either axis makes the box a scroll container (visible then
// computes to auto on the other axis).
inline bool is_scroll_container(const Style& s) {
    auto scrolls = [](Overflow o) { return o == Overflow::Hidden || o == Overflow::Scroll; };
    return scrolls(s.overflow_x) || scrolls(s.overflow_y);
}

inline bool has_ratio(const Style& s) { return s.aspect_ratio && *s.aspect_ratio > 0; }

// The border-box width of a box with an aspect ratio and the border-box height `bh`; the
// ratio holds between the box-sizing boxes.
inline float ratio_width(const Style& s, float bh, float pbw, float pbh) {
    const float w =
        s.box_sizing == BoxSizing::ContentBox ? (bh - pbh) * *s.aspect_ratio + pbw : bh * *s.aspect_ratio;
    return std::max(w, pbw);
}

// A grid item that may take its width from its row's height, if its widths depend on a
// height: one in flow without a width of its own.
inline bool widens_with_row(const Style& cs) {
    return cs.position != Position::Absolute && cs.size.width.unit != Dimension::Unit::Points;
}

struct Widths {
    float min = 0.0f;
    float max = 0.0f;
};

// What a grid's items ask of its columns once their rows are sized: the columns' minimums,
// which only items with an automatic minimum width raise, and the widest any item without a
// width of its own takes from its row's height (a max-content contribution).
struct ColumnWidths {
    std::vector<float> min;
    std::vector<float> max;
};

// The border-box widths a box with an aspect ratio and no definite height may take: its
// minimum height (at least its padding and border) and maximum height through the ratio,
// percentages of `cb_height` (none: a percentage sets no bound). Any width without a ratio.
inline Widths ratio_width_range(const Style& s, float pbw, float pbh,
                                std::optional<float> cb_height = std::nullopt) {
    if (!has_ratio(s))
        return {0.0f, INF};
    const float lo =
        ratio_width(s, border_box(s, resolve_or(s.min_size.height, cb_height, 0), pbh), pbw, pbh);
    const std::optional<float> max_h = resolve(s.max_size.height, cb_height);
    const float hi = max_h ? ratio_width(s, border_box(s, *max_h, pbh), pbw, pbh) : INF;
    return {lo, hi};
}

// A box being laid out: its resolved edges and the sizes its parent or style fixed.
struct Box {
    std::uint32_t slot = NO_SLOT;
    const Style* style = nullptr;
    Edges<float> padding;
    Edges<float> border;
    float width = 0.0f;           // border box, always known
    std::optional<float> height;  // border box, when fixed before the content is laid out
    bool height_definite = false; // percentages of children may resolve against the height
    float min_height = 0.0f;      // border box
    float max_height = INF;       // border box
    float cb_width = 0.0f;
    bool content_only = false;       // laid out for its content alone: its own sizes set nothing
    std::optional<float> line_limit; // for its content alone: the inner height lines break within
    // The inner height percentages of children resolve against when it isn't the box's own:
    // a box grown past its ratio's height for its content keeps that height as the basis.
    std::optional<float> percent_basis;

    float pb_left() const { return padding.left + border.left; }
    float pb_top() const { return padding.top + border.top; }
    float pb_width() const { return padding.left + padding.right + border.left + border.right; }
    float pb_height() const { return padding.top + padding.bottom + border.top + border.bottom; }
    float inner_width() const { return std::max(width - pb_width(), 0.0f); }
    std::optional<float> inner_height() const {
        if (!height)
            return std::nullopt;
        return std::max(*height - pb_height(), 0.0f);
    }
    // Gaps between columns and rows; percentages of the content box.
    float column_gap() const { return std::max(resolve_or(style->gap.width, inner_width(), 0), 0.0f); }
    float row_gap() const { return std::max(resolve_or(style->gap.height, percent_height(), 0), 0.0f); }
    // The height that percentages of children resolve against.
    std::optional<float> percent_height() const {
        if (percent_basis)
            return percent_basis;
        return height_definite ? inner_height() : std::nullopt;
    }
};

class Engine {
  public:
    Engine(Tree& tree, const MeasureFunction* measure);
    void run(std::uint32_t root, AvailableSpace width, AvailableSpace height);

    Tree::Node& node(std::uint32_t slot) { return tree_.nodes_[slot]; }
    const Style& style(std::uint32_t slot) { return tree_.nodes_[slot].style; }
    std::span<const std::uint32_t> children(std::uint32_t slot) { return tree_.kids(tree_.nodes_[slot]); }

    // Min-content and max-content widths of the box's content (no padding or border), given
    // the box's border-box height when its parent fixes it: an aspect-ratio box inside takes
    // its width from the height it is offered.
    Widths content_widths(std::uint32_t slot, std::optional<float> height = std::nullopt);
    // The outer (margin-box) width a child asks of a parent being sized by its content; the
    // child's border-box height as for `content_widths`, and the definite height its
    // percentage minimum and maximum heights resolve against, if any.
    Widths contribution(std::uint32_t slot, std::optional<float> height = std::nullopt,
                        std::optional<float> cb_height = std::nullopt);
    // Whether the box's widths depend on a height offered to it.
    bool widths_depend_on_height(std::uint32_t slot);
    // The definite border-box height a flex container of style `parent` with the definite
    // inner height `inner_height` gives its child before laying it out: the child's own
    // height, or the line's when it stretches (no inner height: only a fixed own height).
    std::optional<float> offered_height(const Style& parent, std::uint32_t child,
                                        std::optional<float> inner_height, bool may_stretch);
    // Padding and border of a box, percentages of `cb_width` (none: percentages count 0).
    Edges<float> padding_of(const Style& s, std::optional<float> cb_width);
    Edges<float> border_of(const Style& s, std::optional<float> cb_width);
    // The same for a node, from its edges resolved with the style when they can be.
    Edges<float> padding_of(std::uint32_t slot, std::optional<float> cb_width) {
        const Tree::Node& n = node(slot);
        return n.fixed_edges ? n.fixed_padding : padding_of(n.style, cb_width);
    }
    Edges<float> border_of(std::uint32_t slot, std::optional<float> cb_width) {
        const Tree::Node& n = node(slot);
        return n.fixed_edges ? n.fixed_border : border_of(n.style, cb_width);
    }

    // Lays the box out at the query's width and returns its border-box height. With
    // `place`, children are positioned and every layout below is stored.
    float height(std::uint32_t slot, const SizeQuery& query, bool place);
    // With `content_only`, the content's height alone; `height` then only gives the height a
    // wrapping column breaks its lines within.
    float lay_out(std::uint32_t slot, float width, std::optional<float> height, bool height_definite,
                  float cb_width, std::optional<float> cb_height, bool place, bool content_only = false);

    // Width of a box given its style, the space offered and its content (fit-content when
    // the width is automatic and the box is not stretched). `height` is the border-box
    // height fixed from outside, if definite: a box with an aspect ratio and no height of
    // its own takes its width from it; ratio boxes inside see it. Without `own_height` the
    // box's own height plays no part (a column item whose flex basis is its content). With
    // `definite`, `height` is definite and the content of a ratio box is laid out at it, as at
    // a height of its own. With `flexed`, `height` is a flex item's flexed height: a ratio box
    // with no height of its own then takes its width from it alone.
    float fit_width(std::uint32_t slot, float available, float cb_width, std::optional<float> cb_height,
                    bool stretch, std::optional<float> height = std::nullopt, bool own_height = true,
                    bool definite = false, bool flexed = false);

    void store_location(std::uint32_t slot, float x, float y);

  private:
    float compute_height(std::uint32_t slot, const SizeQuery& query, bool place);
    float lay_out_leaf(const Box& box);
    float lay_out_flex(const Box& box, bool place);
    // `widened`, when given, receives what the items ask of the columns once their rows are
    // sized, and nothing is placed.
    float lay_out_grid(const Box& box, bool place, ColumnWidths* widened = nullptr);
    std::optional<Widths> grid_widths_with_rows(std::uint32_t slot, const Widths& first,
                                                std::optional<float> height);
    Widths plain_content_widths(std::uint32_t slot);
    Widths flex_widths(std::uint32_t slot, std::optional<float> inner_height);
    std::optional<Widths> percent_column_widths(std::uint32_t slot, std::optional<float> cb_height);
    // The max-content width of a flex item's content, of a wrapping column with a percentage
    // height within that height.
    float content_max_width(std::uint32_t slot, std::optional<float> cb_height, std::optional<float> height);
    // `percent_height`: what the items' percentage heights resolve against, if anything.
    Widths column_wrap_widths(std::uint32_t slot, std::optional<float> inner_height,
                              std::optional<float> percent_height);
    Widths flex_item_contribution(std::uint32_t slot, std::optional<float> height,
                                  std::optional<float> cb_height);
    // `height`: the grid's border-box height when its parent fixes a definite one.
    Widths grid_widths(std::uint32_t slot, std::optional<float> height = std::nullopt);
    float grid_item_minimum(std::uint32_t slot);
    void place_absolute(const Box& box, float height);
    void place_root(std::uint32_t root, float width, std::optional<float> height);
    void round_tree(std::uint32_t root);

    Tree& tree_;
    const MeasureFunction* measure_;
    std::uint32_t generation_;
};

} // namespace quarn::layout
