#pragma once
// Markdown text to a Document in one pass over the event stream: the block tree with styled
// inline text, the source map, and the side tables. Written for text that grows while it is
// shown: unfinished fences and table rows are marked, and a trailing paragraph of pipe cells
// is read as a table before its delimiter row is typed.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "quarn/kit/markdown/document.hpp"

namespace quarn_kit::markdown::parser {

// The longest text one document is parsed from. Card text is a few kilobytes, but a text of
// any length can be pasted, and an unbounded one could take gigabytes. The worst texts (runs
// of "*a", of NULs, of one-letter paragraphs) peak at 20 to 26 bytes per source byte while
// parsed, at most about 55 MB at this cap, and the document keeps at most 12. Most of the
// peak is md4c's own, held until it ends: a record per emphasis marker or NUL (md4c alone
// takes 15 and 25 bytes per source byte on the first two), and its list of every block.
inline constexpr std::size_t MAX_SOURCE_BYTES = 2 << 20;
// The model's offsets index the source and the text made from it, which is less than five times
// longer (a 3-byte code span becomes 13 bytes with its pads).
static_assert(MAX_SOURCE_BYTES <= Offset::MAX_OFFSET / 8);

// Why `source` is not parsed, for people ("this text is 10.5 MiB; Markdown is shown up to
// 2 MiB"), or nothing when it is.
std::optional<std::string> too_long(std::string_view source);

// Never fails. With `autolinks`, bare web addresses in text become links. A text past
// MAX_SOURCE_BYTES gives a document of one paragraph that holds `too_long`'s message, so it
// says what happened where the text would be shown.
Document parse(std::string_view source, bool autolinks);

// The text the parse reads: `source` itself when it is valid UTF-8, else a copy in which each
// byte of an invalid sequence is one "?", so offsets still index the caller's text.
std::string readable(std::string_view source);

// Whether a fenced block's source (both fences included) ends with a closing fence.
bool fence_closed(std::string_view block);

// Whether a trimmed line can't be a table's delimiter row.
bool not_delimiter_row(std::string_view line);

struct Cell {
    std::string text;
    std::uint64_t offset = 0; // source offset of the trimmed text
};
// A table row split at unescaped pipes, each cell trimmed; `base` is the line's offset.
std::vector<Cell> split_row(std::string_view line, std::uint64_t base);

} // namespace quarn_kit::markdown::parser
