#pragma once
// Records laid over byte ranges of an element's text. A `TextSpan` changes how its range is
// set and coloured; views may build them overlapping and `flatten_spans` turns them into
// the sorted, disjoint runs that layout and painting need. A `TextHighlight` marks a range
// with a filled, optionally ringed rectangle behind the text.

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "quarn/quarn/color/color.hpp"

namespace quarn::text::span {

using color::Color;

struct TextSpan {
    std::optional<float> weight;
    std::optional<float> size;
    std::optional<Color> color;
    std::optional<Color> background;
    // A colour with alpha 0 draws no underline; the rich-text binding uses all-zero as a
    // placeholder for "the text's own colour".
    std::optional<Color> underline;
    std::uint32_t start = 0;
    std::uint32_t end = 0;
    // Horizontal padding of the background in points; travels with `background`.
    float background_pad = 0.0f;
    std::uint8_t mono = 0;   // bit 0: monospace font stack
    std::uint8_t italic = 0; // bit 0: italic, combined with the style's

    // Every field but the range; colours compare as floats, so NaN is never equal.
    bool same_style(const TextSpan& o) const;
    bool operator==(const TextSpan& o) const { return start == o.start && end == o.end && same_style(o); }
};

struct HighlightRing {
    Color color;
    float width = 0.0f;
    bool operator==(const HighlightRing&) const = default;
};

struct TextHighlight {
    std::optional<std::string> key;
    std::optional<HighlightRing> ring;
    Color fill;
    std::uint32_t start = 0;
    std::uint32_t end = 0;
    float padding = 1.5f;
    // Corner radii in place of the text system's own (top-left, top-right, bottom-right,
    // bottom-left).
    std::optional<std::array<float, 4>> corners;

    // Offsets at or above 2^32 − 1 are stored as 2^32 − 1.
    static TextHighlight make(std::uint64_t start, std::uint64_t end, Color fill);
    TextHighlight with_range(std::uint64_t start, std::uint64_t end) const;

    bool operator==(const TextHighlight&) const = default;
};

// Sorted, non-overlapping, non-empty runs; where spans overlap the later one wins each field,
// the flag bytes are ORed, and neighbouring equal runs are joined. Input already in order is
// copied as it is.
std::vector<TextSpan> flatten_spans(std::span<const TextSpan> spans);

} // namespace quarn::text::span
