#pragma once
// What every scanner writes into: compact token spans, merged when adjacent and of one kind,
// at most MAX_SPANS of them.

#include <cstddef>
#include <cstdint>
#include <vector>

#include "quarn/kit/syntax/language.hpp"

namespace quarn_kit::syntax::scan {

inline constexpr std::size_t MAX_SPANS = 8192;

struct TokenSpan {
    std::uint32_t start = 0, end = 0;
    TokenKind kind = TokenKind::Keyword;
    bool operator==(const TokenSpan&) const = default;
};

struct SpanSink {
    std::vector<TokenSpan> spans;
    // Set by the first push that finds no room; scanners stop once it is.
    bool full = false;

    void push(std::size_t start, std::size_t end, TokenKind kind) {
        if (start >= end || full)
            return;
        if (!spans.empty() && spans.back().end == start && spans.back().kind == kind) {
            spans.back().end = static_cast<std::uint32_t>(end);
            return;
        }
        if (spans.size() >= MAX_SPANS) {
            full = true;
            return;
        }
        spans.push_back({static_cast<std::uint32_t>(start), static_cast<std::uint32_t>(end), kind});
    }
};

} // namespace quarn_kit::syntax::scan
