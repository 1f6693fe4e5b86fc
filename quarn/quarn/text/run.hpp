#pragma once
// Run layouts: a shared text laid out once on one line and then drawn piece by piece, one
// grapheme per piece, as rolling counters and tickers do.

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "quarn/quarn/text/paragraph.hpp"

namespace quarn::text::run {

struct Piece {
    std::uint32_t offset = 0;
    float x = 0.0f; // +infinity when no cluster of the layout starts in it
};

struct GlyphSegment {
    std::uint32_t piece = 0;
    std::uint32_t glyph = 0;
    float x = 0.0f;
    float y = 0.0f;
    std::uint32_t run = 0;
};

// A shared run text with its hash, computed once.
struct RunText {
    std::shared_ptr<const std::string> text;
    std::uint64_t hash = 0;
    static RunText of(std::shared_ptr<const std::string> text);
};

struct RunLayout {
    std::shared_ptr<const paragraph::Paragraph> layout;
    std::vector<Piece> pieces; // one per grapheme, then the end piece
    std::vector<GlyphSegment> glyphs;

    // The x of the piece starting exactly at `offset`; none off a grapheme start or at the end.
    std::optional<float> x(std::uint32_t offset) const;
};

std::vector<std::uint32_t> collect_grapheme_offsets(std::string_view text);

RunLayout make(std::string_view text, std::shared_ptr<const paragraph::Paragraph> layout);

} // namespace quarn::text::run
