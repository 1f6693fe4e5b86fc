/*
 * Runs both ends of the sync exchange over one library and keeps the settings that say whom it
 * syncs with or whether it hosts. On a device, pending gathers the rows marked in `dirty` with the
 * sequence number read before them; that number and the hub's answer then go to finish_sync, which
 * clears the marks and stores what came back. On the serving side, serve_sync stores a push and
 * answers with what the device lacks. Decks and cards go by the newer updated_at, reviews are
 * added once by id.
 */
#include "core/store/syncing.hpp"

#include <sqlite3.h>

#include <algorithm>
#include <set>
#include <utility>

#include "core/json/decode.hpp"
#include "core/json/write.hpp"
#include "core/model/content.hpp"
#include "core/store/internal.hpp"
#include "core/store/queue.hpp"
#include "core/store/store.hpp"

namespace kestrin_core::store::syncing {

namespace {

constexpr const char* TABLES[] = {"decks", "cards", "reviews"};

// A change's key: its kind and its row's id.
using Key = std::pair<model::Change::Kind, std::string>;

const std::string& id_of(const model::Change& c) {
    return std::visit([](const auto& row) -> const std::string& { return row.id; }, c.value);
}

// The queries here list the columns of a kind in one order and put `dirty` last, so the others
// keep their positions whether or not the mark is read.
Result<model::Change> change_from_row(model::Change::Kind kind, const Statement& row) {
    switch (kind) {
    case model::Change::Kind::Deck:
        return model::Change{TRY(deck_from_row(row))};
    case model::Change::Kind::Card:
        return model::Change{TRY(card_from_row(row))};
    case model::Change::Kind::Review:
        break;
    }
    return model::Change{TRY(review_from_row(row))};
}

// Every row of `sql` as a change of `kind`, with the row's mark when `dirty_column` names one.
Result<void> collect(Db db, model::Change::Kind kind, std::string_view sql,
                     std::initializer_list<Param> params,
                     std::vector<std::pair<model::Change, std::int64_t>>& out, int dirty_column = -1) {
    // Rows are appended to `out`, so the order of the calls sets the order of kinds. Without a
    // `dirty_column` the mark is given as 0.
    auto stmt = TRY(Statement::prepare(db, sql));
    TRY(stmt.bind(params));
    while (TRY(stmt.step())) {
        auto change = TRY(change_from_row(kind, stmt));
        const std::int64_t dirty = dirty_column >= 0 ? TRY(stmt.i64(dirty_column)) : 0;
        out.emplace_back(std::move(change), dirty);
    }
    return {};
}

// Tombstones are found too, so an older push cannot bring a deleted card back.
Result<std::optional<model::Card>> load_card(Db db, std::string_view id) {
    auto stmt = TRY(Statement::prepare(
        db, "SELECT id, deck_id, content, tags, created_at, updated_at, deleted FROM cards WHERE id = ?1"));
    TRY(stmt.bind({id}));
    if (!TRY(stmt.step()))
        return std::optional<model::Card>();
    return std::optional<model::Card>(TRY(card_from_row(stmt)));
}

Result<bool> review_exists(Db db, std::string_view id) {
    auto stmt = TRY(Statement::prepare(db, "SELECT 1 FROM reviews WHERE id = ?1"));
    TRY(stmt.bind({id}));
    return stmt.step();
}

// Inserts a review unless one with its id exists; whether it inserted.
Result<bool> insert_review(Db db, const model::Review& r, std::int64_t dirty) {
    const auto changed =
        TRY(execute(db,
                    "INSERT OR IGNORE INTO reviews (id, card_id, rating, reviewed_at, duration_ms, "
                    "dirty) VALUES (?1, ?2, ?3, ?4, ?5, ?6)",
                    {r.id, r.card_id, std::int64_t{r.rating}, r.reviewed_at, r.duration_ms, dirty}));
    return changed > 0;
}

// The stored updated_at of a deck or card, or none.
Result<std::optional<std::int64_t>> stored_updated_at(Db db, std::string_view table, std::string_view id) {
    auto stmt =
        TRY(Statement::prepare(db, "SELECT updated_at FROM " + std::string(table) + " WHERE id = ?1"));
    TRY(stmt.bind({id}));
    if (!TRY(stmt.step()))
        return std::optional<std::int64_t>();
    return std::optional<std::int64_t>(TRY(stmt.i64(0)));
}

Result<void> recompute_all(Store& store, const std::set<std::string>& card_ids) {
    for (const auto& id : card_ids)
        TRY(queue::recompute(store.db(), store.scheduler(), id));
    return {};
}

// The stored hub address as the JSON reader sees it; the addresses are checked afterwards.
struct StoredAddr {
    std::string id;
    std::optional<std::string> relay_url;
    std::vector<std::string> direct_addrs;
};

Result<void> json_decode(json::Decoder& in, StoredAddr& a) {
    return in.record("HubAddr", [&](json::Fields& f) {
        f.field("id", a.id);
        f.field("relay_url", a.relay_url);
        f.defaulted("direct_addrs", a.direct_addrs);
    });
}

} // namespace

SyncConfig SyncConfig::for_hub(HubAddr addr, std::string library_id) {
    SyncConfig c;
    // The id is copied before `addr` is moved away. An id of abc gives the server "hub:abc";
    // addresses stay out of it, so a hub that moves keeps its identity for set_sync_config.
    c.server = "hub:" + addr.id;
    c.user_id = std::move(library_id);
    c.hub = std::move(addr);
    return c;
}

std::string encode_hub_addr(const HubAddr& addr) {
    std::string out = "{\"id\":";
    json::append_string(out, addr.id);
    out += ",\"relay_url\":";
    if (addr.relay_url)
        json::append_string(out, *addr.relay_url);
    else
        out += "null";
    out += ",\"direct_addrs\":[";
    for (std::size_t i = 0; i < addr.direct_addrs.size(); ++i) {
        if (i > 0)
            out += ',';
        json::append_string(out, addr.direct_addrs[i].to_string());
    }
    out += "]}";
    return out;
}

// One address that does not parse discards the whole value, and sync_config then reports the
// library as not set up to sync.
std::optional<HubAddr> decode_hub_addr(std::string_view text) {
    auto stored = json::from_text<StoredAddr>(text);
    if (!stored.ok())
        return std::nullopt;
    HubAddr addr{std::move(stored->id), std::move(stored->relay_url), {}};
    for (const auto& a : stored->direct_addrs) {
        auto parsed = net::SocketAddr::parse(a);
        if (!parsed)
            return std::nullopt;
        addr.direct_addrs.push_back(*parsed);
    }
    return addr;
}

Result<std::optional<SyncConfig>> sync_config(Store& store) {
    Db db = store.db();
    std::optional<HubAddr> addr;
    if (auto text = TRY(meta_text(db, "hub_addr")))
        addr = decode_hub_addr(*text);
    auto server = TRY(meta_text(db, "server"));
    auto user_id = TRY(meta_text(db, "user_id"));
    if (!addr || !server || !user_id)
        return std::optional<SyncConfig>();
    return std::optional<SyncConfig>(SyncConfig{std::move(*server), std::move(*user_id), std::move(*addr)});
}

Result<void> set_sync_config(Store& store, const SyncConfig& config) {
    if (store.hosting())
        return Error(Code::Conflict, "this library hosts other devices; stop hosting to sync it elsewhere");
    auto old = TRY(sync_config(store));
    // Only the server and library id count. If just the relay or direct addresses differ, marks
    // and cursor stay and the sync goes on where it was.
    const bool continues = old && old->server == config.server && old->user_id == config.user_id;

    Db db = store.db();
    auto tx = TRY(Transaction::begin(db));
    if (!continues) {
        // A new hub has none of this library yet: everything goes in the next push.
        const std::int64_t seq = TRY(bump_change_seq(db));
        for (const char* table : TABLES)
            TRY(execute(db, "UPDATE " + std::string(table) + " SET dirty = ?1", {seq}));
        // The cursor is a position in the old hub's change sequence and means nothing to another
        // hub.
        TRY(execute(db, "DELETE FROM meta WHERE key = ?1", {"cursor"}));
        TRY(execute(db, "DELETE FROM meta WHERE key = ?1", {"last_sync"}));
    }
    TRY(meta_set(db, "server", config.server));
    TRY(meta_set(db, "user_id", config.user_id));
    TRY(meta_set(db, "hub_addr", encode_hub_addr(config.hub)));
    return tx.commit();
}

// The `dirty` marks stay. They need no clearing: set_sync_config finds no old settings next time
// and marks every row anew.
Result<void> clear_sync_config(Store& store) {
    TRY(execute(
        store.db(),
        "DELETE FROM meta WHERE key IN ('server', 'token', 'user_id', 'hub_addr', 'cursor', 'last_sync')"));
    return {};
}

Result<void> set_hosting(Store& store, bool on) {
    if (store.hub())
        return Error(Code::WrongStore, "a hub's store always serves sync");
    if (store.hosting() == on)
        return {};
    Db db = store.db();
    if (on) {
        if (auto config = TRY(sync_config(store)))
            return Error::new_with(Code::Conflict, "this library syncs with " + config->server +
                                                       "; sign your other devices in there instead");
    }
    auto tx = TRY(Transaction::begin(db));
    if (on) {
        // serve_sync sends rows whose mark is above the device's cursor, and a device without a
        // cursor counts as 0, so a row left at 0 would not be sent to it. Rows already marked keep
        // their number.
        const std::int64_t seq = TRY(bump_change_seq(db));
        for (const char* table : TABLES)
            TRY(execute(db, "UPDATE " + std::string(table) + " SET dirty = ?1 WHERE dirty = 0", {seq}));
        TRY(meta_set(db, "hosting", 1));
    } else {
        TRY(execute(db, "DELETE FROM meta WHERE key = 'hosting'"));
    }
    TRY(tx.commit());
    // Set only after the commit, so a failed one leaves the flag in step with the stored row.
    store.set_hosting_flag(on);
    return {};
}

Result<Pending> pending(Store& store) {
    Db db = store.db();
    Pending out;
    // Read before the rows: a write that slips in between gets a higher number. With 40 read here
    // and a row then marked 41, finish_sync clears marks up to 40 and the row goes again; read
    // afterwards, the number could cover a change that was not collected.
    out.seq = TRY(meta_i64(db, "change_seq")).value_or(0);
    std::vector<std::pair<model::Change, std::int64_t>> rows;
    using K = model::Change::Kind;
    TRY(collect(db, K::Deck,
                "SELECT id, name, parent_id, created_at, updated_at, deleted FROM decks d WHERE dirty > 0 "
                "ORDER BY id",
                {}, rows));
    TRY(collect(
        db, K::Card,
        "SELECT id, deck_id, content, tags, created_at, updated_at, deleted FROM cards WHERE dirty > 0 ORDER "
        "BY id",
        {}, rows));
    TRY(collect(db, K::Review,
                "SELECT id, card_id, rating, reviewed_at, duration_ms FROM reviews WHERE dirty > 0 ORDER BY "
                "reviewed_at, id",
                {}, rows));
    out.changes.reserve(rows.size());
    for (auto& [change, dirty] : rows)
        out.changes.push_back(std::move(change));
    return out;
}

Result<Served> serve_sync(Store& store, const protocol::SyncRequest& request) {
    if (!store.hub() && !store.hosting())
        return Error(Code::WrongStore, "only a hub's store, or a hosting device's, serves sync requests");
    Db db = store.db();
    // The whole exchange is one transaction, so an error on one change drops the entire push; the
    // device still has its marks and can send it again.
    auto tx = TRY(Transaction::begin(db));

    using K = model::Change::Kind;
    std::set<Key> accepted, echo;
    std::set<std::string> recompute;
    std::uint64_t applied = 0;

    for (const auto& change : request.changes) {
        enum class Outcome { Applied, Same, Stale } outcome;
        if (const auto* deck = std::get_if<model::Deck>(&change.value)) {
            auto stored = TRY(load_deck(db, deck->id));
            // Strictly newer wins. With 200 stored, a push of 150 is Stale and the stored row goes
            // back, where finish_sync takes it over the device's 150; a push of 250 replaces it
            // under a new number that other devices' cursors lie below.
            if (!stored || deck->updated_at > stored->updated_at) {
                TRY(put_deck(db, *deck, TRY(bump_change_seq(db))));
                outcome = Outcome::Applied;
            } else {
                outcome = *stored == *deck ? Outcome::Same : Outcome::Stale;
            }
        } else if (const auto* incoming = std::get_if<model::Card>(&change.value)) {
            model::Card card = *incoming;
            // Normalised first, so that the stored row and the comparison below use the same form
            // of the tags.
            card.tags = model::normalize_tags(card.tags);
            auto stored = TRY(load_card(db, card.id));
            if (!stored || card.updated_at > stored->updated_at) {
                TRY(put_card(db, card, TRY(bump_change_seq(db))));
                recompute.insert(card.id);
                outcome = Outcome::Applied;
            } else {
                outcome = *stored == card ? Outcome::Same : Outcome::Stale;
            }
        } else {
            const auto& review = std::get<model::Review>(change.value);
            // A review is matched by id alone and not rewritten. Testing before the insert keeps a
            // repeated push from using up a sequence number.
            if (TRY(review_exists(db, review.id))) {
                outcome = Outcome::Same;
            } else {
                TRY(insert_review(db, review, TRY(bump_change_seq(db))));
                recompute.insert(review.card_id);
                outcome = Outcome::Applied;
            }
        }

        Key key{change.kind(), id_of(change)};
        switch (outcome) {
        case Outcome::Applied:
            // One push may name a row twice. If 150 loses to a stored 200 and 250 then wins, the
            // earlier echo is withdrawn; in the other order the key ends in both sets and the row
            // is still sent back.
            echo.erase(key);
            accepted.insert(std::move(key));
            ++applied;
            break;
        case Outcome::Same:
            accepted.insert(std::move(key));
            break;
        case Outcome::Stale:
            echo.insert(std::move(key));
            break;
        }
    }

    TRY(recompute_all(store, recompute));

    // The answer: what changed here since the device's cursor, less what its push brought or
    // already matched, plus the stored rows that beat its push.
    const std::int64_t cursor = request.cursor.value_or(0);
    auto echo_ids = [&](K kind) {
        std::vector<std::string> ids;
        for (const auto& [k, id] : echo)
            if (k == kind)
                ids.push_back(id);
        return encode_string_array(ids);
    };
    // The ids travel as one JSON array, so a single parameter takes any number of them and the SQL
    // text stays fixed for the statement cache. A cursor of 0 takes every marked row.
    constexpr std::string_view WHERE = "WHERE dirty > ?1 OR id IN (SELECT value FROM json_each(?2))";
    const std::string deck_echo = echo_ids(K::Deck), card_echo = echo_ids(K::Card);
    std::vector<std::pair<model::Change, std::int64_t>> rows;
    TRY(collect(
        db, K::Deck,
        std::string("SELECT id, name, parent_id, created_at, updated_at, deleted, dirty FROM decks d ") +
            std::string(WHERE),
        {cursor, deck_echo}, rows, 6));
    TRY(collect(
        db, K::Card,
        std::string("SELECT id, deck_id, content, tags, created_at, updated_at, deleted, dirty FROM cards ") +
            std::string(WHERE),
        {cursor, card_echo}, rows, 7));
    // Reviews cannot be Stale, so their list of echoes is empty.
    TRY(collect(db, K::Review,
                std::string("SELECT id, card_id, rating, reviewed_at, duration_ms, dirty FROM reviews ") +
                    std::string(WHERE),
                {cursor, "[]"}, rows, 5));
    std::erase_if(rows, [&](const auto& row) {
        Key key{row.first.kind(), id_of(row.first)};
        return accepted.contains(key) && !echo.contains(key);
    });
    // Rows go out in the order of their marks. Marks can be equal, as set_hosting gives one number
    // to many rows; the stable sort then keeps decks before cards before reviews.
    std::stable_sort(rows.begin(), rows.end(),
                     [](const auto& a, const auto& b) { return a.second < b.second; });

    Served out;
    // Read after the push took its numbers. From 50, three applied changes bring it to at least
    // 53, so the device's next request does not get its own rows back.
    out.response.cursor = TRY(meta_i64(db, "change_seq")).value_or(0);
    out.response.changes.reserve(rows.size());
    for (auto& [change, dirty] : rows)
        out.response.changes.push_back(std::move(change));
    out.applied = applied;
    TRY(tx.commit());
    return out;
}

// `seq` must be the number pending returned with the push; the result counts the changes in the
// answer that altered the library.
Result<std::uint64_t> finish_sync(Store& store, std::int64_t seq, const protocol::SyncResponse& response) {
    if (store.hub())
        return Error(Code::WrongStore, "a hub's store only changes through serve_sync and local writes");
    if (store.hosting())
        return Error(Code::Conflict, "this library hosts other devices; stop hosting to sync it elsewhere");
    const std::int64_t now = store.now();
    Db db = store.db();
    auto tx = TRY(Transaction::begin(db));

    // Rows changed after `seq` was read keep their marks and go in the next push.
    for (const char* table : TABLES)
        TRY(execute(db, "UPDATE " + std::string(table) + " SET dirty = 0 WHERE dirty > 0 AND dirty <= ?1",
                    {seq}));

    std::uint64_t applied = 0;
    std::set<std::string> recompute;
    for (const auto& change : response.changes) {
        if (const auto* deck = std::get_if<model::Deck>(&change.value)) {
            // The row is compared as it is now, not as it was pushed: if it was edited to 300
            // during the exchange, an incoming 250 is passed over.
            auto stored = TRY(stored_updated_at(db, "decks", deck->id));
            if (!stored || *stored < deck->updated_at) {
                // Stored with mark 0, so what came from the hub is not pushed back to it.
                TRY(put_deck(db, *deck, 0));
                ++applied;
            }
        } else if (const auto* card = std::get_if<model::Card>(&change.value)) {
            auto stored = TRY(stored_updated_at(db, "cards", card->id));
            if (!stored || *stored < card->updated_at) {
                TRY(put_card(db, *card, 0));
                recompute.insert(card->id);
                ++applied;
            }
        } else {
            const auto& review = std::get<model::Review>(change.value);
            if (TRY(insert_review(db, review, 0))) {
                recompute.insert(review.card_id);
                ++applied;
            }
        }
    }
    TRY(recompute_all(store, recompute));
    // The cursor commits together with the rows it covers. If this transaction fails, the old
    // cursor stands and the same changes can be fetched again.
    TRY(meta_set(db, "cursor", response.cursor));
    TRY(meta_set(db, "last_sync", now));
    TRY(tx.commit());
    return applied;
}

} // namespace kestrin_core::store::syncing
