/*
 * Turns source text into sorted highlight spans and remembers the results in a cache for each
 * thread. A request is first cut to a size limit, then hashed and looked up; on a miss, the custom
 * function or the built-in scanner for the named language produces the spans, which are filtered
 * and stored. Spans are shared as an immutable vector between cache and callers. The cache is
 * borrowed only for the lookup and the insert, since a custom function may itself ask for
 * highlights and a nested borrow is an error.
 */
#include "quarn/kit/syntax/highlighter.hpp"

#include <algorithm>
#include <string>

#include "base/hash.hpp"
#include "quarn/kit/syntax/boundary.hpp"
#include "quarn/kit/syntax/scan/scan.hpp"
#include "quarn/kit/weighted_cache/weighted_cache.hpp"

namespace quarn_kit::syntax {

namespace {

// What the cache keeps per highlight: the key's inputs, to tell collisions from hits, and the
// shared result.
struct HighlightEntry {
    std::string code;
    Highlights spans;
    std::uint64_t id = 0;
    std::optional<std::string> language;
};

using HighlightCache = weighted_cache::WeightedCache<std::uint64_t, std::shared_ptr<const HighlightEntry>>;

// Being thread_local, the cache needs no lock, but each thread has its own budget and scans the
// same text anew.
weighted_cache::Borrowed<HighlightCache>& highlight_cache() {
    thread_local weighted_cache::Borrowed<HighlightCache> cache(
        HIGHLIGHT_CACHE_BUDGET,
        "the highlight cache was borrowed again while already borrowed on this thread");
    return cache;
}

// An absent language and an empty one are different requests. The code is compared last, after the
// cheaper checks.
bool matches(const HighlightEntry& e, std::uint64_t id, std::optional<std::string_view> language,
             std::string_view code) {
    if (e.id != id || e.language.has_value() != language.has_value())
        return false;
    if (language && *e.language != *language)
        return false;
    return e.code == code;
}

Highlights share(std::vector<HighlightSpan> spans) {
    return std::make_shared<const std::vector<HighlightSpan>>(spans.begin(), spans.end());
}

} // namespace

std::string_view highlight_cut(std::string_view code) {
    if (code.size() <= MAX_HIGHLIGHT_BYTES)
        return code;
    // Cuts at the last line feed within the limit and drops it, so no line is highlighted in part.
    // Were the limit 10, "abcd\nefghijk" would give "abcd". If the first line alone is too long,
    // nothing is kept.
    std::size_t lf = code.substr(0, MAX_HIGHLIGHT_BYTES).rfind('\n');
    return lf == std::string_view::npos ? std::string_view() : code.substr(0, lf);
}

std::uint64_t highlight_key(std::uint64_t id, std::optional<std::string_view> language,
                            std::string_view kept) {
    base::SipHasher h;
    h.write_u64(id);
    // Whether there is a language is hashed too, so none and empty get different input.
    h.write_u64(language ? 1 : 0);
    if (language) {
        h.write(*language);
        // The byte 0xFF does not occur in UTF-8, so it marks where the language ends: "a" with
        // "bc" differs from "ab" with "c".
        h.write_u8(0xFF);
    }
    h.write(kept);
    h.write_u8(0xFF);
    return h.finish();
}

std::vector<HighlightSpan> sanitize_custom_spans(std::vector<HighlightSpan> spans, std::string_view code) {
    std::erase_if(spans, [&](const HighlightSpan& s) {
        bool bad_kind =
            s.style.tag == SpanStyle::Tag::Token && static_cast<std::size_t>(s.style.kind) >= TOKEN_KINDS;
        return bad_kind || s.start >= s.end || s.end > code.size() || !is_span_boundary(code, s.start) ||
               !is_span_boundary(code, s.end);
    });
    // Stable, so of two spans with the same start the one given first is kept.
    std::stable_sort(spans.begin(), spans.end(),
                     [](const HighlightSpan& a, const HighlightSpan& b) { return a.start < b.start; });
    std::vector<HighlightSpan> kept;
    for (const HighlightSpan& s : spans) {
        if (kept.size() == scan::MAX_SPANS)
            break;
        // Overlaps go to the earlier span: of 0-4, 2-6 and 4-8, the second is dropped and the
        // third stays, as touching ends are allowed.
        if (kept.empty() || s.start >= kept.back().end)
            kept.push_back(s);
    }
    return kept;
}

std::vector<HighlightSpan> scan_spans(Language language, std::string_view code) {
    std::vector<HighlightSpan> out;
    if (language == Language::Plain)
        return out;
    scan::SpanSink sink;
    scan::scan(language, code, 0, code.size(), sink, 0);
    retain_boundary_spans(sink.spans, code);
    out.reserve(sink.spans.size());
    for (const scan::TokenSpan& s : sink.spans)
        out.push_back({s.start, s.end, SpanStyle::token(s.kind)});
    return out;
}

Highlights Highlighter::highlight(std::optional<std::string_view> language, std::string_view code) const {
    std::string_view kept = highlight_cut(code);
    std::uint64_t key = highlight_key(id, language, kept);
    auto found = highlight_cache().with([&](HighlightCache& cache) { return cache.lookup(key); });
    // Equal hashes do not prove equal requests, so the stored inputs are compared; a collision is
    // treated as a miss.
    if (found && *found && matches(**found, id, language, kept))
        return (*found)->spans;

    // The scanners and the custom function run outside the borrow.
    std::vector<HighlightSpan> spans;
    // A custom function wins over the scanners and runs even without a language. With neither, the
    // empty result is cached too.
    if (custom && *custom)
        spans = sanitize_custom_spans((*custom)(language, kept), kept);
    else if (language)
        spans = scan_spans(language_from_name(*language), kept);
    // Computed before the spans are moved away. 1000 bytes with 10 spans cost 1000 + 400 + 96 =
    // 1496.
    std::uint64_t cost = kept.size() + 40 * spans.size() + 96;
    auto entry = std::make_shared<HighlightEntry>();
    entry->code.assign(kept);
    entry->spans = share(std::move(spans));
    entry->id = id;
    if (language)
        entry->language.emplace(*language);
    // Taken before the entry moves into the cache, so the caller's spans outlive an eviction.
    Highlights result = entry->spans;
    highlight_cache().with([&](HighlightCache& cache) { cache.insert(key, std::move(entry), cost); });
    return result;
}

// Counts the calling thread's cache only.
HighlightCacheStats highlight_cache_stats() {
    return highlight_cache().with([](HighlightCache& cache) {
        return HighlightCacheStats{cache.size(), cache.total()};
    });
}

} // namespace quarn_kit::syntax
