/*
 * Scans one text and reports the first broken rule as a message, with an empty string for success.
 * Span order and bounds are checked on the raw scan, character boundaries on a filtered copy, and
 * repeatability by a second scan.
 */
#include "quarn/kit/syntax/tests/scan/invariants.hpp"

#include "quarn/kit/syntax/boundary.hpp"
#include "quarn/kit/syntax/scan/scan.hpp"

namespace quarn_kit::syntax::scan::testing {

namespace {

constexpr std::size_t CUT = 32768;

// Text above the limit is cut before the last line feed in its first 32768 bytes: with line feeds
// at offsets 10 and 32768, only 10 bytes remain. Without one, nothing is kept.
std::string_view kept_prefix(std::string_view code) {
    if (code.size() <= CUT)
        return code;
    std::size_t lf = code.substr(0, CUT).rfind('\n');
    return lf == std::string_view::npos ? std::string_view() : code.substr(0, lf);
}

std::string describe(const char* what, std::size_t i, const TokenSpan& s) {
    return std::string(what) + " at span " + std::to_string(i) + " [" + std::to_string(s.start) + ", " +
           std::to_string(s.end) + ")";
}

} // namespace

std::string check_invariants(Language language, std::string_view code) {
    std::string_view text = kept_prefix(code);
    SpanSink sink;
    scan(language, text, 0, text.size(), sink, 0);
    const auto& raw = sink.spans;
    if (raw.size() > MAX_SPANS)
        return "more than 8192 spans";
    for (std::size_t i = 0; i < raw.size(); ++i) {
        const TokenSpan& s = raw[i];
        if (s.start >= s.end)
            return describe("empty or reversed", i, s);
        if (s.end > text.size())
            return describe("past the text", i, s);
        if (static_cast<std::size_t>(s.kind) >= TOKEN_KINDS)
            return describe("unknown kind", i, s);
        // Touching spans pass: [0, 3) may be followed by [3, 5), but not by [2, 5).
        if (i > 0 && s.start < raw[i - 1].end)
            return describe("overlapping or unsorted", i, s);
    }
    // Filtering a copy leaves the raw spans intact for the comparison below.
    std::vector<TokenSpan> kept = raw;
    retain_boundary_spans(kept, text);
    for (std::size_t i = 0; i < kept.size(); ++i)
        if (!is_span_boundary(text, kept[i].start) || !is_span_boundary(text, kept[i].end))
            return describe("splits a character", i, kept[i]);
    SpanSink again;
    scan(language, text, 0, text.size(), again, 0);
    if (again.spans != raw || again.full != sink.full)
        return "a second run differs";
    return {};
}

} // namespace quarn_kit::syntax::scan::testing
