#pragma once
// Spans written for reading at a glance: `Keyword "fn" Function "main"`.

#include <initializer_list>
#include <string>
#include <string_view>

#include <gtest/gtest.h>

#include "quarn/kit/syntax/boundary.hpp"
#include "quarn/kit/syntax/scan/scan.hpp"

namespace quarn_kit::syntax::scan::testing {

inline std::string spans_text(std::string_view text, const std::vector<TokenSpan>& spans) {
    std::string out;
    for (const TokenSpan& s : spans) {
        if (!out.empty())
            out += ' ';
        out += token_kind_name(s.kind);
        out += " \"";
        out += text.substr(s.start, s.end - s.start);
        out += '"';
    }
    return out;
}

// The spans of `text` scanned whole as `language`, on character boundaries, as text.
inline std::string scanned(Language language, std::string_view text) {
    SpanSink sink;
    scan(language, text, 0, text.size(), sink, 0);
    retain_boundary_spans(sink.spans, text);
    return spans_text(text, sink.spans);
}

// A golden table: each code and its spans as `spans_text` writes them.
struct Case {
    std::string_view code;
    std::string_view spans;
};

inline void check(Language language, std::initializer_list<Case> cases) {
    for (const Case& c : cases)
        EXPECT_EQ(scanned(language, c.code), c.spans) << language_name(language) << ": " << c.code;
}

} // namespace quarn_kit::syntax::scan::testing
