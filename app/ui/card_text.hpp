#pragma once
// One-line texts of a card's Markdown for rows and tiles.

#include <string>
#include <string_view>

namespace kestrin_desktop::ui {

// The first non-blank line, trimmed, without leading "#", "*", "-", ">" and spaces, and
// without "**" and backticks.
std::string card_title(std::string_view markdown);
// The whole text on one line (white space runs become one space), without leading "#", "-",
// ">" and spaces, and without asterisks and backticks.
std::string card_preview(std::string_view markdown);

} // namespace kestrin_desktop::ui
