#pragma once
// Elided text: the kept head and tail of an element's content around a 3-byte "…", and the
// mapping of the ranges laid over the content (spans, highlights, rings, strike-throughs) onto
// the drawn text.

#include <cstdint>
#include <span>
#include <string_view>
#include <utility>
#include <vector>

#include "base/secret.hpp"
#include "quarn/quarn/text/el_text.hpp"

namespace quarn::runtime::text_layout {

using text::el_text::SpanRing;
using text::el_text::Strike;
using text::el_text::TextHighlight;
using text::el_text::TextSpan;

inline constexpr std::string_view ELLIPSIS = "\u2026";

// The drawn text is content[..head_end] + "…" + content[tail_start..].
struct Elision {
    std::uint32_t head_end = 0;
    std::uint32_t tail_start = 0;

    // A content range on the drawn text. A range reaching into the removed part keeps the
    // ellipsis when it starts before the cut, and comes out empty when it starts at or after it
    // and ends inside the removed part.
    std::pair<std::uint32_t, std::uint32_t> map(std::uint32_t start, std::uint32_t end) const;

    // Spans keep their count (an empty span draws nothing); the others drop what comes out
    // empty, and strike-throughs of style 2 as well.
    std::vector<TextSpan> collect_spans(std::span<const TextSpan> spans) const;
    std::vector<TextHighlight> collect_highlights(std::span<const TextHighlight> highlights) const;
    std::vector<SpanRing> collect_rings(std::span<const SpanRing> rings) const;
    std::vector<Strike> collect_strikes(std::span<const Strike> strikes) const;

    // Writes the drawn text of `content` into `out` (a buffer that is wiped when released).
    void drawn(std::string_view content, base::SecretString& out) const;

    bool operator==(const Elision&) const = default;
};

// The grapheme starts of `slice`, each plus `base`, then `base` + the slice's length.
std::vector<std::uint32_t> collect_grapheme_offsets(std::string_view slice, std::uint32_t base);
// The grapheme starts of `text`, then its length: the cuts elision chooses among.
std::vector<std::uint32_t> collect_truncation_offsets(std::string_view text);
// Whether every character of a grapheme is white space.
bool is_blank(std::string_view grapheme);

} // namespace quarn::runtime::text_layout
