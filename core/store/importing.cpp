// Store::import: a whole imported library in one write transaction.

#include "core/store/importing.hpp"

#include <algorithm>
#include <optional>
#include <queue>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <utility>

#include "core/model/content.hpp"
#include "core/model/ulid.hpp"
#include "core/store/internal.hpp"
#include "core/store/queue.hpp"
#include "core/store/schema.hpp"

namespace kestrin_core::store {

namespace importing {

// The passes are computed without repeating them: a deck is placed in the first pass in
// which a deck bearing its parent's id is already placed, counting one placed earlier in
// the same pass. Taking the decks in order of (pass, position), as a shortest-path search
// does, gives each deck its pass in one sweep, so long chains listed child first cost no
// more than any other list.
std::vector<std::size_t> creation_order(std::span<const model::ExportDeck> decks) {
    std::unordered_map<std::string_view, std::vector<std::size_t>> children; // parent id → positions
    std::unordered_set<std::string_view> ids;
    for (const auto& d : decks)
        ids.insert(d.id);

    using Slot = std::pair<std::size_t, std::size_t>; // (pass, position)
    std::priority_queue<Slot, std::vector<Slot>, std::greater<>> ready;
    for (std::size_t i = 0; i < decks.size(); ++i) {
        if (decks[i].parent_id && ids.contains(*decks[i].parent_id))
            children[*decks[i].parent_id].push_back(i);
        else
            ready.emplace(1, i);
    }

    std::vector<bool> placed(decks.size(), false);
    std::unordered_set<std::string_view> id_placed;
    std::vector<std::size_t> order;
    order.reserve(decks.size());
    while (!ready.empty()) {
        const auto [pass, i] = ready.top();
        ready.pop();
        if (placed[i])
            continue;
        placed[i] = true;
        order.push_back(i);
        // Only the first deck placed with an id releases the decks waiting for it.
        if (!id_placed.insert(decks[i].id).second)
            continue;
        const auto waiting = children.find(decks[i].id);
        if (waiting == children.end())
            continue;
        for (std::size_t child : waiting->second)
            if (!placed[child])
                ready.emplace(child > i ? pass : pass + 1, child);
    }
    for (std::size_t i = 0; i < decks.size(); ++i)
        if (!placed[i])
            order.push_back(i);
    return order;
}

} // namespace importing

namespace {

// One statement writes every review of an import: an export holds hundreds of thousands,
// and preparing the insert again for each would take most of the import's time.
class ReviewWriter {
  public:
    static Result<ReviewWriter> prepare(Db db) {
        return ReviewWriter(
            TRY(Statement::prepare(db, "INSERT OR IGNORE INTO reviews (id, card_id, rating, reviewed_at, "
                                       "duration_ms, dirty) VALUES (?1, ?2, ?3, ?4, ?5, ?6)")));
    }

    Result<void> put(std::string_view card_id, const model::ExportReview& r, std::int64_t dirty) {
        const std::optional<std::int64_t> duration =
            r.duration_ms && *r.duration_ms >= 0 ? r.duration_ms : std::nullopt;
        stmt_.reset();
        TRY(stmt_.bind({model::ulid(), card_id, static_cast<int>(r.rating), r.reviewed_at, duration, dirty}));
        TRY(stmt_.run());
        return {};
    }

  private:
    explicit ReviewWriter(Statement stmt) : stmt_(std::move(stmt)) {}
    Statement stmt_;
};

// An import writes a whole library in one transaction, and the page cache would keep every page
// it changes until the commit: tens of MiB for a large export. For the import's length the cache
// is held to a few MiB, past which SQLite writes changed pages out to the log as it goes; the
// library's own size comes back after.
class ImportCache {
  public:
    static constexpr std::int64_t IMPORT_CACHE_KIB = 8192;

    static Result<ImportCache> hold(Db db) {
        const std::int64_t size = TRY(schema::query_pragma_row(db, "cache_size"));
        TRY(execute(db, "PRAGMA cache_size = -" + std::to_string(IMPORT_CACHE_KIB)));
        return ImportCache(db, size);
    }
    ImportCache(ImportCache&& other) noexcept
        : db_(std::exchange(other.db_, std::nullopt)), size_(other.size_) {}
    ImportCache& operator=(ImportCache&&) = delete;
    ~ImportCache() {
        if (db_)
            (void)execute(*db_, "PRAGMA cache_size = " + std::to_string(size_));
    }

  private:
    ImportCache(Db db, std::int64_t size) : db_(db), size_(size) {}
    std::optional<Db> db_;
    std::int64_t size_;
};

} // namespace

Result<protocol::Imported> Store::import(model::Export data, const std::optional<std::string>& parent_id) {
    if (parent_id)
        TRY(live_deck(db(), *parent_id));
    const std::int64_t at = now();
    const auto order = importing::creation_order(data.decks);

    protocol::Imported result;
    result.skipped = data.skipped;
    result.attachments = data.attachments;
    result.decks.reserve(data.decks.size());

    // Given back after the transaction has ended, committed or not.
    const auto cache = TRY(ImportCache::hold(db()));
    auto tx = TRY(Transaction::begin(db()));
    const std::int64_t seq = TRY(bump_change_seq(db()));
    auto reviews = TRY(ReviewWriter::prepare(db()));
    std::unordered_map<std::string, std::string> new_ids; // export deck id → library deck id
    std::int64_t counter = at;
    for (std::size_t position : order) {
        model::ExportDeck& source = data.decks[position];
        model::Deck deck;
        deck.id = model::ulid();
        deck.name = std::string(model::trim_whitespace(source.name));
        if (deck.name.empty())
            deck.name = "Untitled deck";
        if (const auto found = source.parent_id ? new_ids.find(*source.parent_id) : new_ids.end();
            found != new_ids.end())
            deck.parent_id = found->second;
        else
            deck.parent_id = parent_id;
        deck.created_at = deck.updated_at = at;
        TRY(put_deck(db(), deck, seq));
        new_ids[source.id] = deck.id;

        for (model::ExportCard& c : source.cards) {
            std::int64_t created;
            if (c.created_at) {
                created = *c.created_at;
            } else {
                counter = saturating_add(counter, 1);
                created = counter;
            }
            for (const auto& r : c.reviews)
                created = std::min(created, r.reviewed_at);
            model::Card card;
            card.id = model::ulid();
            card.deck_id = deck.id;
            card.content = std::move(c.content);
            card.tags = model::normalize_tags(c.tags);
            card.created_at = created;
            card.updated_at = std::max(created, at);
            TRY(put_card(db(), card, seq));
            for (const auto& r : c.reviews) {
                if (r.rating < 1 || r.rating > 4)
                    continue;
                TRY(reviews.put(card.id, r, seq));
                ++result.reviews;
            }
            TRY(queue::recompute(db(), scheduler_, card.id));
            ++result.cards;
        }
        result.decks.push_back(std::move(deck));
    }
    TRY(tx.commit());
    return result;
}

} // namespace kestrin_core::store
