#pragma once
// The program's own icons: drawings on a 20 × 20 view box in "currentColor".

#include "quarn/quarn/text/icon_glyph.hpp"

namespace kestrin_desktop::view::icons {

using quarn::text::icon::IconGlyph;
using quarn::text::icon::square_glyph;

inline constexpr IconGlyph INBOX = square_glyph(
    "kestrin-inbox",
    R"(<path d="M3.5 11.5L5.2 4.6C5.3 4 5.8 3.5 6.5 3.5H13.5C14.2 3.5 14.7 4 14.8 4.6L16.5 11.5V15C16.5 15.8 15.8 16.5 15 16.5H5C4.2 16.5 3.5 15.8 3.5 15V11.5Z" stroke="currentColor" fill="none" stroke-linejoin="round"/>)"
    R"(<path d="M3.5 11.5H7.5L8.5 13H11.5L12.5 11.5H16.5" stroke="currentColor" fill="none" stroke-linejoin="round"/>)",
    20);
inline constexpr IconGlyph PLUS = square_glyph(
    "kestrin-plus",
    R"(<path d="M10 4.5V15.5M4.5 10H15.5" stroke="currentColor" stroke-width="1.5" stroke-linecap="round"/>)",
    20);
inline constexpr IconGlyph DECK =
    square_glyph("kestrin-deck",
                 R"(<rect x="4.5" y="6.5" width="11" height="9" rx="2" stroke="currentColor" fill="none"/>)"
                 R"(<path d="M6.5 4.5H13.5" stroke="currentColor" stroke-linecap="round"/>)",
                 20);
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
