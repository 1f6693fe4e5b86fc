#pragma once
// A long Markdown text cut into pieces that render one at a time, so that a view can show it as
// a virtual list and build only the pieces in view: the work then follows what is on screen,
// not the length of the text.

#include <cstddef>
#include <cstdint>
#include <string_view>
#include <vector>

#include "quarn/kit/markdown/style.hpp"

namespace quarn_kit::markdown {

// Whole root blocks, or whole items of one root list, from `start` to `end` of the source.
struct Piece {
    std::uint64_t start = 0;
    std::uint64_t end = 0;
    float gap = 0.0f; // the space above it, as the blocks around the cut would have it
};

// Cuts `source` into pieces of at most `bytes` where it can: between root blocks, and between
// the items of a root list longer than that; a block or an item longer than `bytes` stays whole.
// The pieces cover the source in order. Rendered one by one they look as the whole text does,
// except that an ordered list cut between items numbers its later pieces as the source does,
// and a link reference reaches only links in its own piece.
std::vector<Piece> pieces(std::string_view source, const style::MarkdownStyle& style, std::size_t bytes);

} // namespace quarn_kit::markdown
