/*
 * Turns Markdown source into shared parsed documents, with one cache and one remembered text per
 * thread. A request first looks for the exact text; on a miss it tries to grow the document of the
 * text parsed last, and failing that parses the whole. The new document then enters the cache, the
 * version before it leaves unless the current commit used it, and the new text becomes the one to
 * grow from. Access goes through a borrow of the thread's cache, which must not be borrowed again
 * meanwhile.
 */
#include "quarn/kit/markdown/document_cache.hpp"

#include <optional>
#include <string>

#include "base/check.hpp"
#include "quarn/kit/markdown/block_cache.hpp"
#include "quarn/kit/markdown/parser.hpp"
#include "quarn/kit/weighted_cache/weighted_cache.hpp"
#include "quarn/quarn/runtime/cx/commit_generation.hpp"

namespace quarn_kit::markdown::cache {

namespace {

using Entry = std::shared_ptr<const Document>;
using Documents = weighted_cache::WeightedCache<std::string, Entry>;

struct DocumentCache {
    explicit DocumentCache(std::uint64_t budget) : documents(budget) {}
    Documents documents;
    // Text of the last miss, which is also the key its document was cached under. A hit leaves it
    // alone.
    std::optional<std::string> last_text;
    ParseReport report;
};

// Built on a thread's first call; threads share no entries, so no lock is needed.
weighted_cache::Borrowed<DocumentCache>& document_cache() {
    thread_local weighted_cache::Borrowed<DocumentCache> c(
        DOCUMENT_CACHE_BUDGET, "the document cache was borrowed again on this thread");
    return c;
}

// The grown text's document from `previous`'s kept blocks and a parse of its tail, or none
// when the text can't be joined that way.
std::optional<Document> incremental(const Document& old, std::string_view previous, std::string_view text,
                                    std::uint64_t& from) {
    // A text past the size cap is shown as the message a whole parse gives: a tail under the
    // cap must not carry it past.
    if (old.checkpoint_count() == 0 || text.size() > parser::MAX_SOURCE_BYTES)
        return std::nullopt;
    // Searched from the last checkpoint back for one with a line end after it in the previous
    // text. In "a\n\nb" a checkpoint at byte 3 is passed over, since its line may still grow; in
    // "a\n\nb\n" it is taken.
    std::optional<std::size_t> chosen;
    for (std::size_t i = old.checkpoint_count(); i-- > 0;) {
        const Checkpoint c = old.checkpoint(i);
        if (c.line_start <= previous.size() &&
            previous.substr(c.line_start).find('\n') != std::string_view::npos) {
            chosen = i;
            break;
        }
    }
    if (!chosen)
        return std::nullopt;
    const Checkpoint c = old.checkpoint(*chosen);
    // Starting at 0 would parse everything again, which the caller's full parse does anyway.
    if (c.line_start == 0 || c.blocks >= old.root().size())
        return std::nullopt;
    // A link reference definition can change links in blocks before it, so kept blocks could go
    // stale. A "]:" anywhere refuses the join, even inside code.
    if (text.find("]:") != std::string_view::npos)
        return std::nullopt;
    KESTRIN_ASSERT(c.code <= old.code.size() && c.tasks <= old.tasks.size(),
                   "a cached document's checkpoint counts more than its lists hold");
    const std::uint64_t s = c.line_start;
    const Document tail = parser::parse(text.substr(s), true);

    Document doc(std::size_t(2 * text.size() + 4096));
    doc.append_blocks(old, 0, c.blocks, 0);
    doc.append_blocks(tail, 0, tail.root().size(), s);
    doc.code.assign(old.code.begin(), old.code.begin() + static_cast<std::ptrdiff_t>(c.code));
    doc.code.insert(doc.code.end(), tail.code.begin(), tail.code.end());
    doc.tasks.assign(old.tasks.begin(), old.tasks.begin() + static_cast<std::ptrdiff_t>(c.tasks));
    for (TaskMark t : tail.tasks) {
        if (t.state != TaskMark::NONE)
            t.offset += s;
        doc.tasks.push_back(t);
    }
    for (std::size_t i = 0; i < *chosen; ++i)
        doc.add_checkpoint(old.checkpoint(i));
    for (std::size_t i = 0; i < tail.checkpoint_count(); ++i) {
        // Tail counts start at 0. With the join at byte 100 after 3 blocks, a tail checkpoint at
        // byte 20 after 1 block becomes byte 120 after 4 blocks.
        Checkpoint k = tail.checkpoint(i);
        k.line_start += s;
        k.blocks += c.blocks;
        k.code += c.code;
        k.tasks += c.tasks;
        doc.add_checkpoint(k);
    }
    // Set on success alone, so a full parse reports 0.
    from = s;
    return doc;
}

} // namespace

// The aliasing constructor points at a member while sharing the document's count. `doc` must not
// be null.
SharedDocument SharedDocument::of(std::shared_ptr<const Document> doc) {
    const Document& d = *doc;
    return SharedDocument{
        doc,
        std::shared_ptr<const std::pmr::vector<CodeInfo>>(doc, &d.code),
        std::shared_ptr<const std::pmr::vector<TaskMark>>(doc, &d.tasks),
    };
}

// For 10 checkpoints and 1000 bytes: 640 + 2000 + 128 = 2768.
std::uint64_t document_cost(std::size_t checkpoints, std::size_t text_bytes) {
    return 64 * std::uint64_t(checkpoints) + 2 * std::uint64_t(text_bytes) + 128;
}

SharedDocument parse_cached(std::string_view text) {
    // Parsing runs inside the borrow: it reaches no cache of its own.
    return document_cache().with([&](DocumentCache& dc) {
        Documents& cache = dc.documents;
        if (auto hit = cache.lookup(text)) {
            dc.report = {ParseReport::Kind::Hit, 0};
            return SharedDocument::of(*hit);
        }
        std::optional<std::string_view> previous;
        // `previous` views `last_text`, so that string must not be replaced until the old entry
        // has been dealt with.
        if (dc.last_text && dc.last_text->size() < text.size() && text.starts_with(*dc.last_text))
            previous = *dc.last_text;

        std::optional<Document> doc;
        std::uint64_t from = 0;
        if (previous)
            // Read without stamping: the old version is not in use for being grown from.
            if (const Documents::Entry* old = cache.peek(*previous))
                doc = incremental(*old->value, *previous, text, from);
        dc.report = {doc ? ParseReport::Kind::Incremental : ParseReport::Kind::Full, from};
        if (!doc)
            doc = parser::parse(text, true);

        if (previous) {
            // An old version stamped with the current commit's generation stays. Otherwise it
            // goes, so text typed letter by letter doesn't leave an entry for each prefix.
            const std::uint64_t g = quarn::runtime::cx::commit_generation();
            const Documents::Entry* kept = cache.peek(*previous);
            const bool used_now = g != 0 && kept && kept->generation == g;
            if (!used_now)
                if (auto gone = cache.remove(*previous))
                    cache.forget_cost(gone->cost);
        }
        // `doc` is moved from here on. Holding `shared` across the insert keeps the result alive
        // whatever the cache does with its copy.
        auto shared = std::make_shared<const Document>(std::move(*doc));
        const std::uint64_t cost = document_cost(shared->checkpoint_count(), text.size());
        cache.insert(std::string(text), shared, cost);
        dc.last_text = std::string(text);
        return SharedDocument::of(std::move(shared));
    });
}

ParseReport last_parse() {
    return document_cache().with([](DocumentCache& dc) { return dc.report; });
}

DocumentCacheStats document_cache_stats() {
    return document_cache().with([](DocumentCache& dc) {
        return DocumentCacheStats{dc.documents.size(), dc.documents.total()};
    });
}

bool document_cached(std::string_view text) {
    return document_cache().with([&](DocumentCache& dc) { return dc.documents.contains(text); });
}

void clear_documents() {
    document_cache().with([](DocumentCache& dc) {
        dc.documents = Documents(dc.documents.budget());
        dc.last_text.reset();
        dc.report = {};
    });
    // Called after the borrow has ended, so it never runs while this cache is held.
    clear_blocks();
}

} // namespace quarn_kit::markdown::cache
