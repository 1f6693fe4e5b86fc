/*
 * Builds each icon at compile time by handing square_glyph a name, SVG path markup and the side
 * 20. The constants are inline, so the files that include this header share one object per icon.
 * Path coordinates are in view box units with y growing downwards, and lines need to stay inside 0
 * to 20.
 */
#pragma once
// The program's own icons: drawings on a 20 × 20 view box in "currentColor".

#include "quarn/quarn/text/icon_glyph.hpp"

namespace kestrin_desktop::view::icons {

using quarn::text::icon::IconGlyph;
using quarn::text::icon::square_glyph;

// Two paths, joined because adjacent string literals become one: the outline from y 3.5 to 16.5,
// then the line at y 11.5 that dips to 13 in the middle.
inline constexpr IconGlyph INBOX = square_glyph(
    "kestrin-inbox",
    R"(<path d="M3.5 11.5L5.2 4.6C5.3 4 5.8 3.5 6.5 3.5H13.5C14.2 3.5 14.7 4 14.8 4.6L16.5 11.5V15C16.5 15.8 15.8 16.5 15 16.5H5C4.2 16.5 3.5 15.8 3.5 15V11.5Z" stroke="currentColor" fill="none" stroke-linejoin="round"/>)"
    R"(<path d="M3.5 11.5H7.5L8.5 13H11.5L12.5 11.5H16.5" stroke="currentColor" fill="none" stroke-linejoin="round"/>)",
    20);
inline constexpr IconGlyph PLUS = square_glyph(
    "kestrin-plus",
    R"(<path d="M10 4.5V15.5M4.5 10H15.5" stroke="currentColor" stroke-width="1.5" stroke-linecap="round"/>)",
    20);
// The review screen's four: stroked at 1.6 with round caps and joins, no fill.
inline constexpr IconGlyph DECK = square_glyph(
    "kestrin-deck",
    R"(<path d="M4.5 15.5v-11A1.5 1.5 0 0 1 6 3h9.5v11H6a1.5 1.5 0 0 0 0 3h9.5M8 6.5h4.5" stroke="currentColor" stroke-width="1.6" stroke-linecap="round" stroke-linejoin="round" fill="none"/>)",
    20);
// The second M lifts the pen, so two separate diagonals cross at 10, 10.
inline constexpr IconGlyph CROSS = square_glyph(
    "kestrin-cross",
    R"(<path d="M5 5l10 10M15 5L5 15" stroke="currentColor" stroke-width="1.6" stroke-linecap="round" stroke-linejoin="round" fill="none"/>)",
    20);
inline constexpr IconGlyph CHECK = square_glyph(
    "kestrin-check",
    R"(<path d="M4.5 10.5l3.5 3.5 7.5-8" stroke="currentColor" stroke-width="1.6" stroke-linecap="round" stroke-linejoin="round" fill="none"/>)",
    20);
// The circle is two half arcs, from x 15.5 to 4.5 and back, since SVG draws nothing for an arc
// that ends where it starts.
inline constexpr IconGlyph CLOCK = square_glyph(
    "kestrin-clock",
    R"(<path d="M15.5 10a5.5 5.5 0 1 1-11 0a5.5 5.5 0 1 1 11 0M10 10V7.2M10 10l2.2 1.7" stroke="currentColor" stroke-width="1.6" stroke-linecap="round" stroke-linejoin="round" fill="none"/>)",
    20);
// The arrow's tip stops at y 12.5, one unit above the rim at 13.5.
inline constexpr IconGlyph IMPORT = square_glyph(
    "kestrin-import",
    R"(<path d="M10 3.5V12.5M6.5 9L10 12.5L13.5 9" stroke="currentColor" fill="none" stroke-linecap="round" stroke-linejoin="round"/>)"
    R"(<path d="M4.5 13.5V15C4.5 15.8 5.2 16.5 6 16.5H14C14.8 16.5 15.5 15.8 15.5 15V13.5" stroke="currentColor" fill="none" stroke-linecap="round"/>)",
    20);
inline constexpr IconGlyph CLOUD = square_glyph(
    "kestrin-cloud",
    R"(<path d="M6 15.5C4.1 15.5 2.5 14 2.5 12.1C2.5 10.4 3.8 9 5.4 8.8C5.9 6.4 7.9 4.5 10.4 4.5C13.2 4.5 15.5 6.8 15.5 9.6C16.7 10 17.5 11.1 17.5 12.4C17.5 14.1 16.1 15.5 14.4 15.5H6Z" stroke="currentColor" fill="none" stroke-linejoin="round"/>)",
    20);

} // namespace kestrin_desktop::view::icons
