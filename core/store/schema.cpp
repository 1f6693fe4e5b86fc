// The schema batch and the migration of a new file.

#include "core/store/schema.hpp"

#include <string>

#include "core/model/ulid.hpp"
#include "core/seed.hpp"
#include "core/store/internal.hpp"
#include "core/store/schema_internal.hpp"

namespace kestrin_core::store::schema {

namespace {

// Builds the tables of a new library file and fills in its first rows. migrate runs the schema
// text, the meta rows, the optional help deck and the version number in one transaction, so an
// error at any step leaves the file as it was. The CREATE statements have no IF NOT EXISTS, so
// they fail on a file that already holds these tables. meta.value has no declared type and keeps
// integers and text as stored. reviews_card matches the filter and order in which queue::recompute
// reads a card's log, and the partial dirty indexes hold only rows marked above 0.
constexpr const char* SCHEMA = R"(CREATE TABLE meta (
    key TEXT PRIMARY KEY,
    value
);
CREATE TABLE decks (
    id TEXT PRIMARY KEY,
    name TEXT NOT NULL,
    parent_id TEXT,
    created_at INTEGER NOT NULL,
    updated_at INTEGER NOT NULL,
    deleted INTEGER NOT NULL DEFAULT 0,
    dirty INTEGER NOT NULL DEFAULT 0
);
CREATE TABLE cards (
    id TEXT PRIMARY KEY,
    deck_id TEXT NOT NULL,
    content TEXT NOT NULL,
    tags TEXT NOT NULL DEFAULT '[]',
    created_at INTEGER NOT NULL,
    updated_at INTEGER NOT NULL,
    deleted INTEGER NOT NULL DEFAULT 0,
    dirty INTEGER NOT NULL DEFAULT 0
);
CREATE INDEX cards_deck ON cards (deck_id, created_at);
CREATE TABLE reviews (
    id TEXT PRIMARY KEY,
    card_id TEXT NOT NULL,
    rating INTEGER NOT NULL,
    reviewed_at INTEGER NOT NULL,
    duration_ms INTEGER,
    dirty INTEGER NOT NULL DEFAULT 0,
    prior_state TEXT
);
CREATE INDEX reviews_card ON reviews (card_id, reviewed_at, id);
CREATE INDEX reviews_time ON reviews (reviewed_at);
CREATE TABLE schedules (
    -- derived from reviews, see queue::recompute
    card_id TEXT PRIMARY KEY,
    state TEXT NOT NULL,
    due INTEGER NOT NULL,
    stability REAL NOT NULL,
    difficulty REAL NOT NULL,
    reps INTEGER NOT NULL,
    lapses INTEGER NOT NULL,
    last_review INTEGER,
    first_review INTEGER
);
CREATE INDEX schedules_due ON schedules (state, due);
CREATE INDEX decks_dirty ON decks (dirty) WHERE dirty > 0;
CREATE INDEX cards_dirty ON cards (dirty) WHERE dirty > 0;
CREATE INDEX reviews_dirty ON reviews (dirty) WHERE dirty > 0;
)";

// Uses sqlite3_exec because a prepared statement covers only the first statement of a text.
Result<void> exec_batch(sqlite3* db, const char* sql) {
    char* message = nullptr;
    if (sqlite3_exec(db, sql, nullptr, nullptr, &message) != SQLITE_OK) {
        // The message is copied before it is freed; sqlite3_free accepts null.
        std::string text = message ? message : sqlite3_errmsg(db);
        sqlite3_free(message);
        return Error::from_storage_error(std::move(text));
    }
    return {};
}

} // namespace

std::string_view declarations() { return SCHEMA; }

Result<std::int64_t> query_pragma_row(Db db, std::string_view pragma) {
    auto stmt = TRY(Statement::prepare(db, "PRAGMA " + std::string(pragma)));
    if (!TRY(stmt.step()))
        return Error::from_storage_error("PRAGMA " + std::string(pragma) + " returned no row");
    return stmt.i64(0);
}

Result<void> migrate(Db db, const kestrin_srs::Scheduler& scheduler, bool hub) {
    auto tx = TRY(Transaction::begin(db));
    TRY(exec_batch(db.handle, SCHEMA));
    TRY(execute(db, "INSERT INTO meta (key, value) VALUES ('change_seq', 0), ('device_id', ?1)",
                {model::ulid()}));
    if (hub) {
        TRY(execute(db, "INSERT INTO meta (key, value) VALUES ('hub', 1)"));
    } else {
        // Comes after the insert of change_seq; the help deck is written under the resulting
        // number.
        std::int64_t seq = TRY(bump_change_seq(db));
        TRY(seed::write_help_deck(db.handle, scheduler, seq));
    }
    // user_version lives in the database header and rolls back with the transaction, so the number
    // never appears without the tables.
    TRY(exec_batch(db.handle, ("PRAGMA user_version = " + std::to_string(VERSION)).c_str()));
    return tx.commit();
}

} // namespace kestrin_core::store::schema
