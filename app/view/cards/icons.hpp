/*
 * Defines the screen's SVG glyphs as compile-time constants, each with a name, its path markup and
 * the side of its view box. Strokes are drawn in currentColor, so a glyph takes the colour of the
 * place it is used in. Being inline, each is a single object across the program, and tables and
 * buttons can keep its address.
 */
#pragma once
// The cards screen's icons: unfilled strokes 1.6 wide with round ends on a 20 × 20 view box.

#include "quarn/quarn/text/icon_glyph.hpp"

namespace kestrin_desktop::view::cards::icons {

using quarn::text::icon::IconGlyph;
using quarn::text::icon::square_glyph;

// Four squares of 5 set 2 apart; the 1.6 stroke leaves 0.4 of clear space between them, so a
// thicker stroke would soon close the gap.
inline constexpr IconGlyph GRID = square_glyph(
    "kestrin-grid",
    R"(<path d="M4 4h5v5H4zM11 4h5v5h-5zM4 11h5v5H4zM11 11h5v5h-5z" stroke="currentColor" stroke-width="1.6" fill="none" stroke-linecap="round" stroke-linejoin="round"/>)",
    20);
inline constexpr IconGlyph LIST = square_glyph(
    "kestrin-list",
    R"(<path d="M4 4.5h12v4H4zM4 11.5h12v4H4z" stroke="currentColor" stroke-width="1.6" fill="none" stroke-linecap="round" stroke-linejoin="round"/>)",
    20);
// The left pane is 4.5 wide and the right one 5.5, like the narrow list beside its detail.
inline constexpr IconGlyph COLUMN = square_glyph(
    "kestrin-column",
    R"(<path d="M4 4h4.5v12H4zM10.5 4H16v12h-5.5z" stroke="currentColor" stroke-width="1.6" fill="none" stroke-linecap="round" stroke-linejoin="round"/>)",
    20);
inline constexpr IconGlyph SORT = square_glyph(
    "kestrin-sort",
    R"(<path d="M6 4v12M3 13l3 3 3-3M14 16V4M11 7l3-3 3 3" stroke="currentColor" stroke-width="1.6" fill="none" stroke-linecap="round" stroke-linejoin="round"/>)",
    20);
inline constexpr IconGlyph UP = square_glyph(
    "kestrin-up",
    R"(<path d="M10 16V4M5 9l5-5 5 5" stroke="currentColor" stroke-width="1.6" fill="none" stroke-linecap="round" stroke-linejoin="round"/>)",
    20);
inline constexpr IconGlyph DOWN = square_glyph(
    "kestrin-down",
    R"(<path d="M10 4v12M5 11l5 5 5-5" stroke="currentColor" stroke-width="1.6" fill="none" stroke-linecap="round" stroke-linejoin="round"/>)",
    20);
inline constexpr IconGlyph SHUFFLE = square_glyph(
    "kestrin-shuffle",
    R"(<path d="M3 6h3l8 8h3M3 14h3l8-8h3M15 4l2 2-2 2M15 12l2 2-2 2" stroke="currentColor" stroke-width="1.6" fill="none" stroke-linecap="round" stroke-linejoin="round"/>)",
    20);
inline constexpr IconGlyph SEARCH = square_glyph(
    "kestrin-search",
    R"(<path d="M9 15a6 6 0 1 0 0-12 6 6 0 0 0 0 12zM13.5 13.5L17 17" stroke="currentColor" stroke-width="1.6" fill="none" stroke-linecap="round" stroke-linejoin="round"/>)",
    20);
// The circle is two half arcs of radius 5.5, because SVG drops an arc that ends where it starts.
inline constexpr IconGlyph CLOCK = square_glyph(
    "kestrin-clock",
    R"(<path d="M15.5 10a5.5 5.5 0 1 1-11 0a5.5 5.5 0 1 1 11 0M10 10V7.2M10 10l2.2 1.7" stroke="currentColor" stroke-width="1.6" fill="none" stroke-linecap="round" stroke-linejoin="round"/>)",
    20);
inline constexpr IconGlyph PENCIL = square_glyph(
    "kestrin-pencil",
    R"(<path d="M4 16l1-4 8-8 3 3-8 8zM11.5 5.5l3 3" stroke="currentColor" stroke-width="1.6" fill="none" stroke-linecap="round" stroke-linejoin="round"/>)",
    20);

} // namespace kestrin_desktop::view::cards::icons
