#pragma once
// The style of one layout node: the box model, flex and grid settings that an element holds
// inline and hands to the layout engine. Plain values only, so that an element can compare
// it field by field and copy it cheaply.
//
// Defaults differ from CSS on purpose in two places: boxes do not shrink (flex_shrink 0),
// so an element keeps at least its content's size unless it asks otherwise, and sizes
// include padding and border (box_sizing border_box).

#include <cstdint>
#include <optional>

namespace quarn::layout {

// A length that may also be a percentage of the containing block or automatic.
// Percentages are stored as fractions: 50% is 0.5.
struct Dimension {
    enum class Unit : std::uint8_t { Auto, Points, Percent };
    Unit unit = Unit::Auto;
    float value = 0.0f;

    static constexpr Dimension automatic() { return {}; }
    static constexpr Dimension points(float v) { return {Unit::Points, v}; }
    static constexpr Dimension percent(float fraction) { return {Unit::Percent, fraction}; }
    constexpr bool is_auto() const { return unit == Unit::Auto; }
    friend constexpr bool operator==(const Dimension&, const Dimension&) = default;
};

template <class T>
struct Size {
    T width{};
    T height{};
    friend constexpr bool operator==(const Size&, const Size&) = default;
};

template <class T>
struct Edges {
    T left{};
    T right{};
    T top{};
    T bottom{};
    friend constexpr bool operator==(const Edges&, const Edges&) = default;
};

enum class Display : std::uint8_t { Flex, Grid };
enum class Position : std::uint8_t { Relative, Absolute };
enum class BoxSizing : std::uint8_t { BorderBox, ContentBox };
enum class Overflow : std::uint8_t { Visible, Clip, Hidden, Scroll };
enum class FlexDirection : std::uint8_t { Row, Column, RowReverse, ColumnReverse };
enum class FlexWrap : std::uint8_t { Nowrap, Wrap, WrapReverse };

// justify-content, and align-content of flex lines and grid rows.
enum class JustifyContent : std::uint8_t {
    FlexStart,
    FlexEnd,
    Start,
    End,
    Center,
    Stretch,
    SpaceBetween,
    SpaceAround,
    SpaceEvenly,
};
using AlignContent = JustifyContent;

// align-items, and align-self when it is set (an unset align-self takes align-items).
enum class AlignItems : std::uint8_t { FlexStart, FlexEnd, Start, End, Center, Stretch };
using AlignSelf = AlignItems;

constexpr Edges<Dimension> zero_edges() {
    return {Dimension::points(0), Dimension::points(0), Dimension::points(0), Dimension::points(0)};
}

struct Style {
    Display display = Display::Flex;
    Position position = Position::Relative;
    BoxSizing box_sizing = BoxSizing::BorderBox;
    Overflow overflow_x = Overflow::Visible;
    Overflow overflow_y = Overflow::Visible;

    FlexDirection flex_direction = FlexDirection::Row;
    FlexWrap flex_wrap = FlexWrap::Nowrap;
    float flex_grow = 0.0f;
    float flex_shrink = 0.0f;
    Dimension flex_basis = Dimension::automatic();

    std::optional<AlignItems> align_items;         // unset: stretch
    std::optional<AlignSelf> align_self;           // unset: the parent's align_items
    std::optional<AlignContent> align_content;     // unset: stretch
    std::optional<JustifyContent> justify_content; // unset: flex_start

    Size<Dimension> size;              // auto
    Size<Dimension> min_size;          // auto: the automatic minimum size
    Size<Dimension> max_size;          // auto: none
    std::optional<float> aspect_ratio; // width / height, of the border box

    Edges<Dimension> inset; // auto; left, right, top, bottom
    Edges<Dimension> margin = zero_edges();
    Edges<Dimension> padding = zero_edges();                            // auto counts as 0
    Edges<Dimension> border = zero_edges();                             // auto counts as 0
    Size<Dimension> gap = {Dimension::points(0), Dimension::points(0)}; // width: column gap

    // Grid: `grid_columns` equal columns, each minmax(auto, 1fr), rows made as needed
    // (auto), items placed row by row. 0 means no column template (one implicit column).
    std::uint32_t grid_columns = 0;

    friend bool operator==(const Style&, const Style&) = default;
};

} // namespace quarn::layout
