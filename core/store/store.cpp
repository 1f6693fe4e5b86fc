// Preparing a store, the meta table and the change sequence.

#include "core/store/store.hpp"

#include <sys/stat.h>

#include <optional>
#include <string>
#include <string_view>

#include "core/base.hpp"
#include "core/store/internal.hpp"
#include "core/store/schema.hpp"
#include "core/store/schema_internal.hpp"

namespace kestrin_core::store {

namespace {

Result<void> pragma(Db db, const char* sql) {
    auto stmt = TRY(Statement::prepare(db, sql));
    while (TRY(stmt.step())) {
    }
    return {};
}

bool has_content(const char* path) {
    struct stat st {};
    return path && ::stat(path, &st) == 0 && st.st_size > 0;
}

// Finds damage anywhere in the file before anything is written to it, rather than leaving it to
// whichever command reads the damaged page: SQLite reads the header and the schema, and
// quick_check walks every page of every table and index (on a library of 100,000 cards, 55 MB,
// about 0.16 s of the opening). A damaged file is left as it is: its write-ahead log, if it holds
// any pages, is not folded into it when the connection closes.
Result<void> check_integrity(const SqliteConnection& conn) {
    sqlite3* db = conn.get();
    sqlite3_stmt* s = nullptr;
    int rc = sqlite3_prepare_v2(db, "PRAGMA quick_check", -1, &s, nullptr);
    if (rc == SQLITE_OK)
        rc = sqlite3_step(s);
    std::optional<std::string> found;
    if (rc == SQLITE_ROW) {
        auto first = reinterpret_cast<const char*>(sqlite3_column_text(s, 0));
        if (!first || std::string_view(first) != "ok")
            found = sqlite3_errstr(SQLITE_CORRUPT);
    } else if (int code = sqlite3_errcode(db) & 0xff; code == SQLITE_CORRUPT || code == SQLITE_NOTADB) {
        found = sqlite3_errmsg(db);
    } else if (rc != SQLITE_DONE) {
        Error error = storage_error(db);
        sqlite3_finalize(s);
        return error;
    }
    sqlite3_finalize(s);
    if (!found)
        return {};
    const char* main = sqlite3_db_filename(db, "main");
    auto file = conn.file().empty() && main ? std::filesystem::path(main) : conn.file();
    auto name = file.filename().string();
    auto kept = file.stem().string() + "-damaged" + file.extension().string();
    std::string advice = "to start afresh beside it, rename it (for example to " + kept + ")";
    if (has_content(main ? sqlite3_filename_wal(main) : nullptr)) {
        // The log holds part of the library: it goes with the file, or a new library made in the
        // file's place would take its pages.
        sqlite3_db_config(db, SQLITE_DBCONFIG_NO_CKPT_ON_CLOSE, 1, nullptr);
        advice = "to start afresh beside it, rename it and " + name + "-wal (for example to " + kept +
                 " and " + kept + "-wal)";
    }
    return unusable_library(file, "is damaged (" + *found + ")", advice + " and open Kestrin again.");
}

} // namespace

Result<Store> Store::open_with(SqliteConnection conn, bool hub) {
    Store store(std::move(conn), hub);
    Db db = store.db();
    if (sqlite3_busy_timeout(db.handle, 5000) != SQLITE_OK)
        return storage_error(db.handle);
    // First: every other statement reads the file.
    TRY(check_integrity(store.conn_));
    TRY(pragma(db, "PRAGMA journal_mode = WAL"));
    TRY(pragma(db, "PRAGMA synchronous = NORMAL"));
    // The day's counts look up a card row for every due and new card; a page cache that
    // holds a large library (up to 32 MiB, taken only as pages are read) keeps those
    // lookups from rereading the file.
    TRY(pragma(db, "PRAGMA cache_size = -32768"));

    if (TRY(schema::query_pragma_row(db, "user_version")) == 0)
        TRY(schema::migrate(db, store.scheduler_, hub));

    if (!hub)
        store.hosting_ = TRY(meta_bool(db, "hosting")).value_or(false);
    std::optional<bool> is_hub = TRY(meta_bool(db, "hub"));
    if (is_hub.value_or(false) != hub)
        return Error(Code::WrongStore,
                     hub ? "this is a device's store, not a hub's" : "this is a hub's store, not a device's");
    return store;
}

std::int64_t Store::now() const { return clock_ ? (*clock_ < 0 ? 0 : *clock_) : now_ms(); }

Result<void> meta_set(Db db, std::string_view key, const MetaValue& value) {
    auto stmt = TRY(Statement::prepare(db, "INSERT INTO meta (key, value) VALUES (?1, ?2) ON CONFLICT (key) "
                                           "DO UPDATE SET value = excluded.value"));
    if (auto i = std::get_if<std::int64_t>(&value.value))
        TRY(stmt.bind({key, *i}));
    else
        TRY(stmt.bind({key, std::get<std::string>(value.value)}));
    TRY(stmt.run());
    return {};
}

Result<std::optional<std::int64_t>> meta_i64(Db db, std::string_view key) {
    auto stmt = TRY(Statement::prepare(db, "SELECT value FROM meta WHERE key = ?1"));
    TRY(stmt.bind({key}));
    if (!TRY(stmt.step()))
        return std::optional<std::int64_t>();
    return std::optional<std::int64_t>(TRY(stmt.i64(0)));
}

Result<std::optional<bool>> meta_bool(Db db, std::string_view key) {
    auto v = TRY(meta_i64(db, key));
    if (!v)
        return std::optional<bool>();
    return std::optional<bool>(*v != 0);
}

Result<std::optional<std::string>> meta_text(Db db, std::string_view key) {
    auto stmt = TRY(Statement::prepare(db, "SELECT value FROM meta WHERE key = ?1"));
    TRY(stmt.bind({key}));
    if (!TRY(stmt.step()))
        return std::optional<std::string>();
    return std::optional<std::string>(TRY(stmt.text(0)));
}

Result<std::int64_t> bump_change_seq(Db db) {
    auto stmt = TRY(
        Statement::prepare(db, "UPDATE meta SET value = value + 1 WHERE key = 'change_seq' RETURNING value"));
    if (!TRY(stmt.step()))
        return Error::from_storage_error("the library has no change sequence");
    std::int64_t seq = TRY(stmt.i64(0));
    // Finish the statement so the update is complete before the caller goes on.
    while (TRY(stmt.step())) {
    }
    return seq;
}

Result<int> rollover_hour(Db db) {
    auto stored = TRY(meta_i64(db, "rollover_hour"));
    if (stored && *stored >= 0 && *stored <= 23)
        return static_cast<int>(*stored);
    return 4;
}

} // namespace kestrin_core::store
