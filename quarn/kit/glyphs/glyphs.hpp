/*
 * Defines icons as compile-time constants, each made of a name, an SVG fragment and the side of
 * the square its coordinates are drawn in. That side is 12, 16 or 20, so a fragment moved to
 * another square needs its coordinates and stroke widths rescaled. The names differ from one
 * another, and being inline, each constant is one object however many files include it.
 */
#pragma once
// The kit's own icons; each draws in "currentColor", so an element's colour tints it.

#include "quarn/quarn/text/icon_glyph.hpp"

namespace quarn_kit::glyphs {

using quarn::text::icon::IconGlyph;
using quarn::text::icon::square_glyph;

inline constexpr IconGlyph CHECK = square_glyph(
    "kit-check",
    R"(<path d="M3 7.17905L5.02703 8.85135L9 3.5" stroke="currentColor" stroke-width="1.5" stroke-linecap="square"/>)",
    12);
// Its stroke is 1/16 of the square against 1/8 for CHECK, so at equal size it looks finer.
inline constexpr IconGlyph CHECK_SMALL = square_glyph(
    "kit-check-small",
    R"(<path d="M3.53564 8.17857L6.39279 11.75L12.4642 4.25" stroke="currentColor" stroke-width="1" stroke-linecap="round" stroke-linejoin="round"/>)",
    16);
inline constexpr IconGlyph CHEVRON_DOWN = square_glyph(
    "kit-chevron-down",
    R"(<path d="M5 6.5L8 9.5L11 6.5" stroke="currentColor" stroke-width="1" stroke-linecap="round" stroke-linejoin="round"/>)",
    16);
// The points of CHEVRON_DOWN with 6.5 and 9.5 exchanged; both are centred on (8, 8), so swapping
// them shifts nothing.
inline constexpr IconGlyph CHEVRON_UP = square_glyph(
    "kit-chevron-up",
    R"(<path d="M11 9.5L8 6.5L5 9.5" stroke="currentColor" stroke-width="1" stroke-linecap="round" stroke-linejoin="round"/>)",
    16);
inline constexpr IconGlyph CARET_RIGHT =
    square_glyph("kit-caret-right", R"(<path d="M6 4L10 8L6 12V4Z" fill="currentColor"/>)", 16);
// The path's own curves round the corners, since a fill has no line joins to do it.
inline constexpr IconGlyph TRIANGLE_RIGHT = square_glyph(
    "kit-triangle-right",
    R"(<path d="M6.75194 10.62376C6.41861 10.81816 6 10.57776 6 10.19186V5.8079C6 5.422 6.41861 5.1816 6.75194 5.376L10.5096 7.56797C10.8404 7.76091 10.8404 8.23881 10.5096 8.43175L6.75194 10.62376Z" fill="currentColor"/>)",
    16);
// No stroke width is given, so SVG's default of 1 applies.
inline constexpr IconGlyph LOCK = square_glyph(
    "kit-lock",
    R"(<rect x="3.5" y="7" width="9" height="7" rx="1" stroke="currentColor"/><path d="M5.5 7V4.5a2.5 2.5 0 0 1 5 0V7M8 10v1.5" stroke="currentColor" stroke-linecap="round"/>)",
    16);
inline constexpr IconGlyph EYE = square_glyph(
    "kit-eye",
    R"(<path d="M1 8s2.5-4.5 7-4.5S15 8 15 8s-2.5 4.5-7 4.5S1 8 1 8Z" stroke="currentColor" stroke-linejoin="round"/><circle cx="8" cy="8" r="2" stroke="currentColor"/>)",
    16);
// Its outline ends in the same corners as EYE, (1, 8) and (15, 8), so the two can replace each
// other in place.
inline constexpr IconGlyph EYE_OFF = square_glyph(
    "kit-eye-off",
    R"(<path d="m2 2 12 12M6.2 3.7A8 8 0 0 1 8 3.5C12.5 3.5 15 8 15 8a13 13 0 0 1-2.4 2.8M10.3 12.1a8 8 0 0 1-2.3.4C3.5 12.5 1 8 1 8a13 13 0 0 1 2.5-2.9M6.6 6.6a2 2 0 0 0 2.8 2.8" stroke="currentColor" stroke-linecap="round" stroke-linejoin="round"/>)",
    16);
inline constexpr IconGlyph DASH =
    square_glyph("kit-dash", R"(<rect x="5" y="9.5" width="10" height="1" fill="currentColor"/>)", 20);

} // namespace quarn_kit::glyphs
