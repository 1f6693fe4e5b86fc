#pragma once
// How a side field styles the raw Markdown it holds while the user types: headings larger,
// emphasis italic, links in the accent colour, code on a tint; the syntax characters faint on
// the lines the caret touches and collapsed everywhere else; bullet markers always hidden and
// their lines drawn as list blocks. Every offset is a byte offset into the side's own text,
// which keeps every character where it was typed. The thread keeps the reading of the last
// texts styled, so that a long side being typed into is read again only around the edit.

#include <cstdint>
#include <optional>
#include <string_view>
#include <utility>
#include <vector>

#include "quarn/quarn/edit/model.hpp"
#include "quarn/quarn/text/span.hpp"

namespace kestrin_desktop::editor {
struct Side;
} // namespace kestrin_desktop::editor

namespace kestrin_desktop::editor::markup {

using quarn::text::span::TextSpan;
using Color = quarn::color::Color;

// The colours the view hands in: faint syntax, link (accent), quote (muted), code fill.
struct Palette {
    Color syntax, link, quote, code;
};

// Lines [A, B] the selection touches: A the start of the selection's first line, B the end
// (before its newline) of the last.
using CaretLines = std::pair<std::uint64_t, std::uint64_t>;

// A bullet prefix [start, marker_end) (indent, marker, blanks) and its list depth.
struct ListItem {
    std::uint64_t start = 0;
    std::uint64_t marker_end = 0;
    std::uint8_t depth = 0;
    bool operator==(const ListItem&) const = default;
};

// Whether a side's Markdown is styled as it is typed: while it holds at most 8,192 lines and
// 256 KB. Styling costs in proportion to a side's lines on every keystroke; a longer side shows
// its Markdown plain (bullets and all), so that typing into it stays quick.
bool styled(std::string_view text);

// The caret lines of a focused side; none for an unfocused one.
std::optional<CaretLines> caret_lines(const Side& side);
std::optional<CaretLines> caret_lines(std::string_view text, std::uint64_t anchor, std::uint64_t focus);
// The text with every line made of dashes only (and blanks) turned to spaces, so the parser
// never reads a rule, a setext underline or an empty item there; offsets do not move.
std::string blank_dash_lines(std::string_view text);
// The bullet prefix of the item that starts at `at`: none unless only blanks precede it on its
// line, it is "-", "*" or "+", and a blank follows.
std::optional<std::pair<std::uint64_t, std::uint64_t>> bullet_marker(std::string_view text, std::uint64_t at);
// A line (its newline not included) that is "-" then blanks only, at least one: "- ", "  -\t".
// Also the line's length without trailing carriage returns.
std::pair<bool, std::uint64_t> is_empty_dash_item(std::string_view line);
// The bulleted items of the text with their depths, sorted by start; the empty "- " lines the
// parser never saw are placed at the depth of the item above them by indentation.
std::vector<ListItem> list_items(std::string_view text);
// One block per line: bulleted (depth at most 3) where a list item starts, else paragraph.
std::vector<quarn::edit::model::Block> list_blocks(std::string_view text);
// The styling of the whole text: element spans in event order, then dash-line and bullet
// spans. `base` is the side's font size.
std::vector<TextSpan> markup_spans(std::string_view text, const Palette& palette,
                                   std::optional<CaretLines> lines, float base);
// The same styling flattened (`quarn::text::span::flatten_spans`): spans that don't overlap,
// in order, as a field shows them. A long side's are kept from frame to frame and flattened
// again only around an edit.
std::vector<TextSpan> flat_markup_spans(std::string_view text, const Palette& palette,
                                        std::optional<CaretLines> lines, float base);
// Drops the readings kept of earlier texts (and their list items): the next styling reads its
// text whole.
void forget_readings();
// The bullet prefix on the caret's line, which the arrow keys step over in one move; none in a
// side shown plain, where the bullet is shown as typed.
std::optional<std::pair<std::uint64_t, std::uint64_t>> side_at_caret(std::string_view text,
                                                                     std::uint64_t caret);

} // namespace kestrin_desktop::editor::markup
