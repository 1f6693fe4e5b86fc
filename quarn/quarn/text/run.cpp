/*
 * Splits a text into graphemes and hands the glyphs of its finished paragraph layout out to them,
 * so that each piece can be drawn on its own. `make` first lists the grapheme starts, then walks
 * lines, items and clusters in visual order, filling in piece positions and glyph segments. The
 * byte offsets of the clusters index the same text, so text and layout must belong together.
 * `RunLayout::x` later looks a position up by binary search, which relies on the pieces staying
 * sorted by offset.
 */
#include "quarn/quarn/text/run.hpp"

#include <unicode/ubrk.h>
#include <unicode/utext.h>

#include <algorithm>
#include <limits>

#include "base/check.hpp"
#include "quarn/quarn/text/hash.hpp"

namespace quarn::text::run {

RunText RunText::of(std::shared_ptr<const std::string> text) {
    // Hashed before the pointer is moved away; `text` must not be null.
    const std::uint64_t h = hash::run_hash(*text);
    return {std::move(text), h};
}

std::vector<std::uint32_t> collect_grapheme_offsets(std::string_view text) {
    std::vector<std::uint32_t> out;
    if (text.empty())
        return out;
    // In ASCII every byte starts a grapheme but the LF of a CR LF; no break iterator needed.
    if (std::all_of(text.begin(), text.end(), [](char c) { return static_cast<unsigned char>(c) < 0x80; })) {
        // "a\r\nb" gives 0, 1, 3: the LF at 2 stays with its CR.
        out.reserve(text.size());
        for (std::size_t i = 0; i < text.size(); ++i)
            if (!(text[i] == '\n' && i > 0 && text[i - 1] == '\r'))
                out.push_back(static_cast<std::uint32_t>(i));
        return out;
    }
    // ICU calls do nothing once `err` holds a failure, so one check after the last call covers all
    // three.
    UErrorCode err = U_ZERO_ERROR;
    UText* ut = utext_openUTF8(nullptr, text.data(), static_cast<int64_t>(text.size()), &err);
    UBreakIterator* it = ubrk_open(UBRK_CHARACTER, "", nullptr, 0, &err);
    ubrk_setUText(it, ut, &err);
    KESTRIN_ASSERT(U_SUCCESS(err), "grapheme breaking unavailable");
    // The final boundary is the text's end, not a grapheme start, and is left out here; `make`
    // adds it as the end piece.
    for (int32_t b = ubrk_first(it); b != UBRK_DONE && static_cast<std::size_t>(b) < text.size();
         b = ubrk_next(it))
        out.push_back(static_cast<std::uint32_t>(b));
    ubrk_close(it);
    utext_close(ut);
    return out;
}

std::optional<float> RunLayout::x(std::uint32_t offset) const {
    auto it = std::lower_bound(pieces.begin(), pieces.end(), offset,
                               [](const Piece& p, std::uint32_t o) { return p.offset < o; });
    if (it == pieces.end() || it->offset != offset || it + 1 == pieces.end())
        return std::nullopt;
    return it->x;
}

RunLayout make(std::string_view text, std::shared_ptr<const paragraph::Paragraph> layout) {
    RunLayout out;
    constexpr float INF = std::numeric_limits<float>::infinity();
    for (std::uint32_t o : collect_grapheme_offsets(text))
        out.pieces.push_back({o, INF});
    out.pieces.push_back({static_cast<std::uint32_t>(text.size()), INF});
    // The last piece starting at or before the byte: with pieces at 0, 1, 3 and the end 4, byte 2
    // belongs to piece 1. The end piece is kept out of the search, so no glyph lands in it.
    auto piece_of = [&](std::uint32_t byte) {
        auto it = std::upper_bound(out.pieces.begin(), out.pieces.end() - 1, byte,
                                   [](std::uint32_t b, const Piece& p) { return b < p.offset; });
        return static_cast<std::uint32_t>(it - out.pieces.begin()) - 1;
    };
    for (const auto& line : layout->lines())
        for (const auto& item : line.items) {
            if (item.is_box)
                continue;
            const paragraph::Run& r = layout->runs()[item.index];
            float x = item.x;
            auto visit = [&](std::uint32_t c) {
                const paragraph::Cluster& cl = r.clusters[c];
                const std::uint32_t piece = piece_of(r.start_of(cl));
                // Several clusters can fall in one grapheme; the leftmost x wins whatever the
                // visiting order.
                out.pieces[piece].x = std::min(out.pieces[piece].x, x);
                float gx = x;
                for (std::uint32_t g = cl.glyph_start; g < cl.glyph_start + cl.glyph_count; ++g) {
                    out.glyphs.push_back({piece, r.glyphs[g].id, gx + r.glyphs[g].x,
                                          line.baseline + r.glyphs[g].y, item.index});
                    gx += r.glyphs[g].advance;
                }
                x += cl.advance;
            };
            paragraph::for_each_visual_cluster(r, item, visit);
        }
    out.layout = std::move(layout);
    return out;
}

} // namespace quarn::text::run
