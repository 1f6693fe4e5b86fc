#pragma once
// Find matches arrive as byte ranges of the Markdown source; the rendered text differs (markup
// gone, entities decoded, inline code padded). These map source ranges onto the text of one
// rendered element through its source spans.

#include <array>
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "quarn/kit/markdown/document.hpp"
#include "quarn/quarn/text/span.hpp"

namespace quarn_kit::markdown {

using Range = std::pair<std::size_t, std::size_t>;

// One set of find highlights over the source.
struct Mark {
    std::vector<Range> ranges;      // any order; may overlap or be empty
    std::optional<std::string> key; // none: "md-mark-" and the mark's index
    std::optional<quarn::text::span::HighlightRing> ring;
    std::optional<quarn::color::Color> fill;
    std::optional<std::array<float, 4>> corners;
    bool current = false; // the current match: the current-mark colours apply
    bool operator==(const Mark&) const = default;
};

// The text ranges, sorted and disjoint, that `ranges` of the source cover in a text mapped by
// `spans`. Ranges that meet across inline-code padding join.
std::vector<Range> text_ranges(std::span<const SourceSpan> spans, std::span<const Range> ranges,
                               std::string_view text);

namespace find {

// One source range through one span, snapped outward to characters of `text`.
std::optional<Range> map_range(Range range, const SourceSpan& span, std::string_view text);

// Without empty ranges, sorted, overlapping or touching ones merged.
std::vector<Range> normalize_ranges(std::span<const Range> ranges);

} // namespace find

} // namespace quarn_kit::markdown
