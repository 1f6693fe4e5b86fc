// The store's cache of prepared statements: warm operations compile nothing, a cached statement
// goes back reset with its bindings cleared on every path, so nothing stays open between
// operations to hold back a checkpoint or hide another connection's writes; a text in use twice
// at once gets a second statement; the cache stays within its bound without dropping a statement
// in use; and dropping the store closes the file.

#include <algorithm>
#include <functional>
#include <set>

#include "core/store/internal.hpp"
#include "core/tests/store_fixture.hpp"

namespace kestrin_core::store::testing {
namespace {

// The statements alive on a connection, whether cached or in use.
std::set<sqlite3_stmt*> live_statements(sqlite3* db) {
    std::set<sqlite3_stmt*> out;
    for (sqlite3_stmt* s = sqlite3_next_stmt(db, nullptr); s; s = sqlite3_next_stmt(db, s))
        out.insert(s);
    return out;
}

// The live statement whose text is `sql`, or none.
sqlite3_stmt* live_statement(sqlite3* db, std::string_view sql) {
    for (sqlite3_stmt* s = sqlite3_next_stmt(db, nullptr); s; s = sqlite3_next_stmt(db, s))
        if (sqlite3_sql(s) == sql)
            return s;
    return nullptr;
}

int record_statement(unsigned, void* seen, void* stmt, void*) {
    static_cast<std::set<sqlite3_stmt*>*>(seen)->insert(static_cast<sqlite3_stmt*>(stmt));
    return 0;
}

struct Op {
    const char* name;
    std::function<bool(Store&)> run; // whether it succeeded
    bool succeeds = true;
};

class StatementCacheTest : public StoreTest {
  protected:
    StatementCacheTest() {
        top = deck("Top").id;
        below = deck("Below", top).id;
        fresh = card(below, "fresh").card.id;
        answered = card(top, "answered", {"t"}).card.id;
        answer(answered, true);
        store.set_clock(T0 + 2 * DAY);
    }

    std::string top, below, fresh, answered;
};

TEST_F(StatementCacheTest, WarmOperationsRunOnlyCachedStatements) {
    protocol::CardQuery by_name;
    by_name.sort = protocol::CardSort::Name;
    by_name.q = "a";
    const Op ops[] = {
        {"decks", [](Store& s) { return s.decks().ok(); }},
        {"next_review", [](Store& s) { return s.next_review(std::nullopt).ok(); }},
        {"next_review in a deck", [&](Store& s) { return s.next_review(top).ok(); }},
        {"stats in a deck", [&](Store& s) { return s.stats(top).ok(); }},
        {"card", [&](Store& s) { return s.card(fresh).ok(); }},
        {"cards", [&](Store& s) { return s.cards(by_name).ok(); }},
        {"tags", [&](Store& s) { return s.tags(top).ok(); }},
        {"history", [&](Store& s) { return s.history(answered).ok(); }},
        {"answer",
         [&](Store& s) {
             return s.answer({answered, true, 1000}).ok();
         }},
        {"update_card",
         [&](Store& s) {
             return s.update_card({fresh, "edited"}).ok();
         }},
        {"create_deck",
         [](Store& s) {
             return s.create_deck({"Another", std::nullopt}).ok();
         }},
    };
    for (const Op& op : ops) {
        ASSERT_TRUE(op.run(store)) << op.name;
        const auto cached = live_statements(db());
        std::set<sqlite3_stmt*> ran;
        sqlite3_trace_v2(db(), SQLITE_TRACE_STMT, record_statement, &ran);
        EXPECT_TRUE(op.run(store)) << op.name;
        sqlite3_trace_v2(db(), 0, nullptr, nullptr);
        EXPECT_FALSE(ran.empty()) << op.name;
        for (sqlite3_stmt* s : ran)
            EXPECT_TRUE(cached.contains(s)) << op.name << " compiled " << sqlite3_sql(s);
    }
}

TEST_F(StatementCacheTest, NothingStaysOpenBetweenOperations) {
    const std::string marker = "a value no statement may keep";
    const Op ops[] = {
        // A single-row read stops at its row; the statement must not keep reading.
        {"settings", [](Store& s) { return s.settings().ok(); }},
        {"card not found", [&](Store& s) { return s.card(marker).ok(); }, false},
        {"create_deck",
         [&](Store& s) {
             return s.create_deck({marker, std::nullopt}).ok();
         }},
        // Damaged rows fail operations part-way through reading a set, and inside a write.
        {"next_review on a damaged schedule",
         [&](Store& s) {
             sql_exec(s.conn(), "UPDATE schedules SET due = 1.5 WHERE card_id = '" + answered + "'");
             return s.next_review(std::nullopt).ok();
         },
         false},
        {"decks on a damaged deck",
         [&](Store& s) {
             sql_exec(s.conn(), "UPDATE decks SET created_at = 'x' WHERE id = '" + below + "'");
             return s.decks().ok();
         },
         false},
        {"answer on a damaged review",
         [&](Store& s) {
             sql_exec(s.conn(), "UPDATE reviews SET rating = 1000 WHERE card_id = '" + answered + "'");
             return s.answer({answered, true, std::nullopt}).ok();
         },
         false},
    };

    sqlite3* other = nullptr;
    ASSERT_EQ(sqlite3_open(((dir.path / "kestrin.db").string()).c_str(), &other), SQLITE_OK);
    int n = 0;
    for (const Op& op : ops) {
        EXPECT_EQ(op.run(store), op.succeeds) << op.name;
        for (sqlite3_stmt* s : live_statements(db())) {
            EXPECT_FALSE(sqlite3_stmt_busy(s)) << op.name << ": " << sqlite3_sql(s);
            char* expanded = sqlite3_expanded_sql(s);
            EXPECT_EQ(std::string_view(expanded).find(marker), std::string_view::npos) << op.name;
            sqlite3_free(expanded);
        }
        // Another connection writes and then checkpoints the whole log away without waiting;
        // the store's next read sees the write.
        const std::string id = "other-" + std::to_string(n++);
        sql_exec(other, "INSERT INTO decks (id, name, created_at, updated_at) VALUES ('" + id + "', '" + id +
                            "', 0, 0)");
        int log = -1, copied = -1;
        EXPECT_EQ(sqlite3_wal_checkpoint_v2(other, nullptr, SQLITE_CHECKPOINT_TRUNCATE, &log, &copied),
                  SQLITE_OK)
            << op.name << ": " << sqlite3_errmsg(other);
        EXPECT_EQ(log, 0) << op.name;
        sql_exec(other, "UPDATE decks SET created_at = 0 WHERE id = '" + below + "'");
        EXPECT_EQ(sql_int(db(), "SELECT COUNT(*) FROM decks WHERE id = '" + id + "'"), 1) << op.name;
        auto listed = store.decks();
        ASSERT_TRUE(listed.ok()) << op.name << ": " << listed.error().message;
        EXPECT_TRUE(std::any_of(listed->begin(), listed->end(), [&](const auto& d) {
            return d.deck.id == id;
        })) << op.name;
    }
    sqlite3_close(other);
}

TEST_F(StatementCacheTest, ATextInUseTwiceAtOnceGetsASecondStatement) {
    const std::string sql = "SELECT value FROM json_each(?1)";
    Db db = store.db();
    const std::size_t before = live_statements(db.handle).size();
    {
        auto outer = Statement::prepare(db, sql);
        ASSERT_TRUE(outer.ok());
        ASSERT_TRUE(outer->bind({"[1,2,3]"}).ok());
        ASSERT_TRUE(*outer->step());
        EXPECT_EQ(*outer->i64(0), 1);
        {
            auto inner = Statement::prepare(db, sql);
            ASSERT_TRUE(inner.ok());
            EXPECT_EQ(live_statements(db.handle).size(), before + 2);
            ASSERT_TRUE(inner->bind({"[7,8]"}).ok());
            ASSERT_TRUE(*inner->step());
            EXPECT_EQ(*inner->i64(0), 7);
            ASSERT_TRUE(*inner->step());
            EXPECT_EQ(*inner->i64(0), 8);
        }
        // The second statement is finalised with its use; the first carries on where it was.
        EXPECT_EQ(live_statements(db.handle).size(), before + 1);
        ASSERT_TRUE(*outer->step());
        EXPECT_EQ(*outer->i64(0), 2);
    }
    sqlite3_stmt* cached = live_statement(db.handle, sql);
    ASSERT_NE(cached, nullptr);
    EXPECT_FALSE(sqlite3_stmt_busy(cached));
    auto again = Statement::prepare(db, sql);
    ASSERT_TRUE(again.ok());
    EXPECT_EQ(live_statements(db.handle).size(), before + 1);
}

TEST_F(StatementCacheTest, TheCacheKeepsItsBoundAndNeverDropsAStatementInUse) {
    Db db = store.db();
    const std::string held_sql = "SELECT value FROM json_each('[1,2,3,4]')";
    const std::string kept_sql = "SELECT 'used all along'";
    const std::string first_sql = "SELECT 0 AS churn";
    auto held = Statement::prepare(db, held_sql);
    ASSERT_TRUE(held.ok());
    ASSERT_TRUE(*held->step());
    EXPECT_EQ(*held->i64(0), 1);
    ASSERT_TRUE(Statement::prepare(db, kept_sql)->step().ok());
    sqlite3_stmt* kept = live_statement(db.handle, kept_sql);

    // Texts built from values, one per call, as a careless caller would make them.
    for (std::size_t i = 0; i < 3 * StatementCache::CAPACITY; ++i) {
        auto churn = Statement::prepare(db, "SELECT " + std::to_string(i) + " AS churn");
        ASSERT_TRUE(churn.ok());
        ASSERT_TRUE(*churn->step());
        EXPECT_EQ(*churn->i64(0), static_cast<std::int64_t>(i));
        ASSERT_TRUE(Statement::prepare(db, kept_sql)->step().ok());
        EXPECT_LE(db.statements->size(), StatementCache::CAPACITY);
        EXPECT_LE(live_statements(db.handle).size(), StatementCache::CAPACITY);
    }
    // The least recently used went; the one used all along and the one in use stayed.
    EXPECT_EQ(live_statement(db.handle, first_sql), nullptr);
    EXPECT_EQ(live_statement(db.handle, kept_sql), kept);
    for (std::int64_t want : {2, 3, 4}) {
        ASSERT_TRUE(*held->step());
        EXPECT_EQ(*held->i64(0), want);
    }
    EXPECT_FALSE(*held->step());
}

TEST_F(StatementCacheTest, DroppingTheStoreClosesTheFile) {
    const auto file = dir.path / "second.db";
    {
        Store second = open_store(file);
        second.set_clock(T0);
        ASSERT_TRUE(second.decks().ok());
        ASSERT_TRUE(second.next_review(std::nullopt).ok());
        ASSERT_TRUE(second.create_deck({"Deck", std::nullopt}).ok());
        ASSERT_FALSE(live_statements(second.conn()).empty());
        EXPECT_TRUE(std::filesystem::exists(file.string() + "-wal"));
    }
    // The last connection to close checkpoints the log and removes it; a connection left open
    // by a statement never finalised would keep it.
    EXPECT_FALSE(std::filesystem::exists(file.string() + "-wal"));
}

} // namespace
} // namespace kestrin_core::store::testing
