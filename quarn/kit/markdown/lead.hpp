#pragma once
// The start of a Markdown text, for views that show only its first few lines (a card's tile):
// parsing, rendering and laying out the rest would cost in proportion to a text they never
// show.

#include <cstddef>
#include <string>
#include <string_view>

namespace quarn_kit::markdown {

struct Lead {
    std::string text;
    bool cut = false; // something was left out
};

// The source's first lines while they hold at most `lines` lines with anything but white space
// on them and `bytes` bytes in all. A line that would pass the byte budget keeps its start up
// to the budget (at a character boundary) and its last word when that is short: what a line
// is (a rule, a list item, a table row) can rest on its end, as in "- - - x".
Lead lead(std::string_view source, std::size_t lines, std::size_t bytes);

} // namespace quarn_kit::markdown
