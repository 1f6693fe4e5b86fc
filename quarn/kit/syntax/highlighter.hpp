#pragma once
// Code shown in cards, coloured: `Highlighter::highlight` turns a code text and an optional
// language name into sorted, non-overlapping byte ranges, each with a token kind (an index into
// the theme's colours) or an explicit colour. It never fails: unknown languages, broken input and
// oversized input give fewer or no spans. Results are kept per thread and shared.

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string_view>
#include <vector>

#include "quarn/kit/syntax/language.hpp"
#include "quarn/quarn/color/color.hpp"

namespace quarn_kit::syntax {

using quarn::color::Color;

// Either a token kind for the theme to colour, or a colour a custom function chose itself.
struct SpanStyle {
    enum class Tag : std::uint8_t { Token = 0, Color = 1 };
    Tag tag = Tag::Token;
    TokenKind kind = TokenKind::Keyword;
    Color color;

    static SpanStyle token(TokenKind kind) { return {Tag::Token, kind, {}}; }
    static SpanStyle colored(Color color) { return {Tag::Color, TokenKind::Keyword, color}; }
    bool operator==(const SpanStyle&) const = default;
};

struct HighlightSpan {
    std::size_t start = 0, end = 0; // byte offsets on character boundaries, start < end
    SpanStyle style;
    bool operator==(const HighlightSpan&) const = default;
};

// Shared and immutable; never null.
using Highlights = std::shared_ptr<const std::vector<HighlightSpan>>;

// Longer code is cut at its last line feed within this many bytes; only the kept prefix is
// highlighted.
inline constexpr std::size_t MAX_HIGHLIGHT_BYTES = 32768;
inline constexpr std::uint64_t HIGHLIGHT_CACHE_BUDGET = 4194304;

// The prefix of `code` that is highlighted.
std::string_view highlight_cut(std::string_view code);

struct Highlighter {
    using Custom = std::function<std::vector<HighlightSpan>(std::optional<std::string_view> language,
                                                            std::string_view code)>;
    // Replaces the built-in scanners when present.
    std::shared_ptr<const Custom> custom;
    // Tells custom functions apart in the cache; 0 without one.
    std::uint64_t id = 0;

    Highlights highlight(std::optional<std::string_view> language, std::string_view code) const;
};

// The cache key of a highlight: (id, language, kept code) under SipHash-1-3 with zero keys.
std::uint64_t highlight_key(std::uint64_t id, std::optional<std::string_view> language,
                            std::string_view kept);

// What a custom function returned, made safe to draw: spans that are empty, reversed, past the
// code, split a character or overlap an earlier one are dropped, as are kinds past the theme's
// ten colours; at most 8192 are kept, sorted by start.
std::vector<HighlightSpan> sanitize_custom_spans(std::vector<HighlightSpan> spans, std::string_view code);

// The built-in scanners' spans for `code` (no cut, no cache); empty for Plain.
std::vector<HighlightSpan> scan_spans(Language language, std::string_view code);

// The calling thread's highlight cache, for tests: its entry count and total cost.
struct HighlightCacheStats {
    std::size_t entries = 0;
    std::uint64_t total = 0;
};
HighlightCacheStats highlight_cache_stats();

} // namespace quarn_kit::syntax
