#pragma once
// A real library file in a fresh temporary folder, a fixed clock and a fixed time zone, and
// plain SQL access to the file for checking what the store wrote.

#include <gtest/gtest.h>
#include <sqlite3.h>
#include <stdlib.h>
#include <time.h>

#include <filesystem>
#include <optional>
#include <string>

#include "base/test_support/temp_dir.hpp"
#include "core/store/store.hpp"

namespace kestrin_core::store::testing {

// 2026-03-10 12:00:00 UTC, a Tuesday.
inline constexpr std::int64_t T0 = 1'773'144'000'000;
inline constexpr std::int64_t HOUR = 3'600'000;
inline constexpr std::int64_t DAY = 86'400'000;
inline constexpr std::int64_t SECOND = 1'000;
// 2026-03-10 00:00 UTC.
inline constexpr std::int64_t MIDNIGHT = T0 - 12 * HOUR;

using base::test_support::TempDir;

// Sets the process's local time zone for the life of the value.
class ScopedTimeZone {
  public:
    explicit ScopedTimeZone(const char* tz) {
        if (const char* old = getenv("TZ"))
            old_ = old;
        setenv("TZ", tz, 1);
        tzset();
    }
    ~ScopedTimeZone() {
        if (old_)
            setenv("TZ", old_->c_str(), 1);
        else
            unsetenv("TZ");
        tzset();
    }

  private:
    std::optional<std::string> old_;
};

inline Store open_store(const std::filesystem::path& file, bool hub = false) {
    auto conn = open_connection(file);
    KESTRIN_ASSERT(conn.ok(), "the test library did not open");
    auto store = Store::open_with(std::move(*conn), hub);
    if (!store.ok())
        ADD_FAILURE() << store.error().wire_code() << ": " << store.error().message;
    KESTRIN_ASSERT(store.ok(), "the test library did not open");
    return std::move(*store);
}

// Runs SQL on the store's connection; the first column of the first row as text ("" if none,
// "NULL" for a null).
inline std::string sql_text(sqlite3* db, const std::string& sql) {
    sqlite3_stmt* s = nullptr;
    if (sqlite3_prepare_v2(db, sql.c_str(), -1, &s, nullptr) != SQLITE_OK) {
        ADD_FAILURE() << sql << ": " << sqlite3_errmsg(db);
        return "";
    }
    std::string out;
    int rc = sqlite3_step(s);
    if (rc == SQLITE_ROW)
        out = sqlite3_column_type(s, 0) == SQLITE_NULL
                  ? "NULL"
                  : reinterpret_cast<const char*>(sqlite3_column_text(s, 0));
    else if (rc != SQLITE_DONE)
        ADD_FAILURE() << sql << ": " << sqlite3_errmsg(db);
    sqlite3_finalize(s);
    return out;
}

inline std::int64_t sql_int(sqlite3* db, const std::string& sql) { return std::stoll(sql_text(db, sql)); }

inline void sql_exec(sqlite3* db, const std::string& sql) {
    char* msg = nullptr;
    if (sqlite3_exec(db, sql.c_str(), nullptr, nullptr, &msg) != SQLITE_OK)
        ADD_FAILURE() << sql << ": " << (msg ? msg : "?");
    sqlite3_free(msg);
}

// A fresh device library at a fixed time, in UTC unless a test says otherwise.
class StoreTest : public ::testing::Test {
  protected:
    StoreTest() : tz_("UTC0"), store(open_store(dir.path / "kestrin.db")) {
        store.set_clock(T0);
        // Tests count their own decks and cards: the help deck stays out of the way.
        sql_exec(db(), "UPDATE decks SET deleted = 1; UPDATE cards SET deleted = 1");
    }

    sqlite3* db() { return store.conn(); }
    std::int64_t change_seq() { return sql_int(db(), "SELECT value FROM meta WHERE key = 'change_seq'"); }

    model::Deck deck(const std::string& name, std::optional<std::string> parent = std::nullopt) {
        auto d = store.create_deck({name, std::move(parent)});
        KESTRIN_ASSERT(d.ok(), "create_deck failed");
        return *d;
    }
    model::CardView card(const std::string& deck_id, const std::string& content,
                         std::vector<std::string> tags = {}) {
        auto c = store.create_card({deck_id, content, std::move(tags)});
        KESTRIN_ASSERT(c.ok(), "create_card failed");
        return *c;
    }
    model::CardView answer(const std::string& card_id, bool remembered) {
        auto v = store.answer({card_id, remembered, std::nullopt});
        if (!v.ok())
            ADD_FAILURE() << v.error().message;
        KESTRIN_ASSERT(v.ok(), "answer failed");
        return *v;
    }

    TempDir dir;
    ScopedTimeZone tz_;
    Store store;
};

} // namespace kestrin_core::store::testing
