#pragma once
// Parsed documents kept per thread, keyed by their whole source text and shared by count
// between the cache and every render. Text that grew at its end is parsed again only from the
// last top-level block that has a finished line after it.

#include <cstdint>
#include <memory>
#include <memory_resource>
#include <string_view>
#include <vector>

#include "quarn/kit/markdown/document.hpp"

namespace quarn_kit::markdown::cache {

// A parsed document as renders take it: the document and handles to its side tables, all
// keeping it alive.
struct SharedDocument {
    std::shared_ptr<const Document> document;
    std::shared_ptr<const std::pmr::vector<CodeInfo>> code;
    std::shared_ptr<const std::pmr::vector<TaskMark>> tasks;

    BlockList root() const { return document ? document->root() : BlockList(); }

    // Handles into `doc`, which they keep alive.
    static SharedDocument of(std::shared_ptr<const Document> doc);
};

inline constexpr std::uint64_t DOCUMENT_CACHE_BUDGET = 16777216;

// The cost of a cached document: what it holds, roughly, in bytes.
std::uint64_t document_cost(std::size_t checkpoints, std::size_t text_bytes);

// `text` parsed with autolinks, through the calling thread's cache.
SharedDocument parse_cached(std::string_view text);

// How the calling thread's most recent `parse_cached` got its document, for tests and benchmarks.
struct ParseReport {
    enum class Kind : std::uint8_t { Hit, Full, Incremental };
    Kind kind = Kind::Hit;
    std::uint64_t from = 0; // where an incremental parse started
};
ParseReport last_parse();

// The calling thread's document cache: entries, total cost, and whether `text` has one.
struct DocumentCacheStats {
    std::size_t entries = 0;
    std::uint64_t total = 0;
};
DocumentCacheStats document_cache_stats();
bool document_cached(std::string_view text);

// Drops every document of the calling thread's cache and forgets the last text (for tests and
// benchmarks that start cold).
void clear_documents();

} // namespace quarn_kit::markdown::cache
