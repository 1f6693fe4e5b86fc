// The deck list, the next card and the statistics answered from the day's sets held in memory
// against the same calls answered by the statements alone: on random libraries (sub-decks and
// deleted branches, odd states, cards without schedules, reviews of missing cards, times on
// every side of the day's and the month's boundaries), at many moments, rollover hours and
// scopes, and again after every kind of write (answers, moves, deletions, batch creates, plain
// SQL with REPLACE and whole-table deletes, a rolled-back transaction, another connection,
// thousands of rows at once), both give the same answers.

#include <functional>
#include <random>
#include <sstream>

#include "core/store/card_index.hpp"
#include "core/store/internal.hpp"
#include "core/tests/store_fixture.hpp"

namespace kestrin_core::store::testing {
namespace {

template <class T>
std::string describe(const Result<T>& r, void (*write)(std::ostream&, const T&)) {
    std::ostringstream out;
    if (!r.ok())
        out << "error " << r.error().wire_code() << ": " << r.error().message;
    else
        write(out, *r);
    return out.str();
}

void write_next(std::ostream& out, const protocol::NextReview& n) {
    out << (n.card ? n.card->card.id : "-") << " due " << n.remaining.due << " new " << n.remaining.new_;
}

void write_decks(std::ostream& out, const std::vector<model::DeckSummary>& list) {
    for (const auto& d : list)
        out << d.deck.id << ":" << d.cards << "/" << d.due << "/" << d.new_ << " ";
}

void write_stats(std::ostream& out, const protocol::Stats& s) {
    out << s.cards << " cards " << s.due << " due " << s.new_ << " new " << s.reviews_today << " today ";
    if (s.retention_30d)
        out << "retention " << *s.retention_30d;
}

class CardIndexTest : public StoreTest {
  protected:
    int pick(int n) { return static_cast<int>(rng() % static_cast<unsigned>(n)); }
    std::string time(std::int64_t hours_from_t0) { return std::to_string(T0 + hours_from_t0 * HOUR); }
    // Times bunch on whole hours within three days of T0, so boundaries are hit exactly.
    std::string near_time() { return time(pick(145) - 72); }

    void random_library() {
        sql_exec(db(), "BEGIN");
        for (int d = 0; d < 14; ++d) {
            // Parents are earlier decks, so most decks hang in a tree; one points at itself.
            std::string parent = d == 0 || pick(3) == 0 ? "NULL" : "'d" + std::to_string(pick(d)) + "'";
            if (d == 13)
                parent = "'d13'";
            sql_exec(db(),
                     "INSERT INTO decks (id, name, parent_id, created_at, updated_at, deleted) VALUES ('d" +
                         std::to_string(d) + "', 'Deck " + std::to_string(pick(5)) + "', " + parent +
                         ", 0, 0, " + std::to_string(pick(9) == 0) + ")");
        }
        for (int i = 0; i < 400; ++i)
            add_card("c" + std::to_string(pick(1000)) + "-" + std::to_string(i));
        for (int i = 0; i < 900; ++i)
            add_review("r" + std::to_string(i));
        sql_exec(db(), "COMMIT");
    }

    std::string random_deck() { return pick(30) == 0 ? "ghost" : "d" + std::to_string(pick(14)); }

    void add_card(const std::string& id) {
        sql_exec(db(), "INSERT INTO cards (id, deck_id, content, created_at, updated_at, deleted) VALUES ('" +
                           id + "', '" + random_deck() + "', 'q\n---\na', " + time(-pick(4)) + ", 0, " +
                           std::to_string(pick(8) == 0) + ")");
        if (pick(15) == 0)
            return; // a card without a schedule
        add_schedule(id, "INSERT");
    }

    void add_schedule(const std::string& card, const std::string& verb) {
        static const char* const states[] = {"new",    "new",        "new", "learning", "review",
                                             "review", "relearning", "",    "neww"};
        std::string first = pick(3) == 0 ? "NULL" : near_time();
        sql_exec(db(), verb + " INTO schedules VALUES ('" + card + "', '" + states[pick(9)] + "', " +
                           near_time() + ", 1, 5, 1, 0, NULL, " + first + ")");
    }

    void add_review(const std::string& id) {
        static const char* const priors[] = {"'review'", "'review'", "'new'", "'learning'", "NULL"};
        // Most answers within three days of T0, some a month back, around the 30-day line of the
        // clocks near T0, and a few seven weeks back, around it from clocks three weeks earlier.
        int group = pick(10);
        std::int64_t hours = group < 2   ? -30 * 24 + pick(7) - 3
                             : group < 3 ? -51 * 24 + pick(145) - 72
                                         : pick(145) - 72;
        sql_exec(db(), "INSERT INTO reviews (id, card_id, rating, reviewed_at, prior_state) VALUES ('" + id +
                           "', " + random_card() + ", " + std::to_string(1 + pick(4)) + ", " + time(hours) +
                           ", " + priors[pick(5)] + ")");
    }

    // A card id in SQL: mostly a card's, sometimes one no card has.
    std::string random_card() {
        if (pick(20) == 0)
            return "'missing'";
        return "(SELECT id FROM cards ORDER BY id LIMIT 1 OFFSET " + std::to_string(pick(400)) + ")";
    }
    std::string live_card() {
        return sql_text(db(), "SELECT c.id FROM cards c JOIN decks d ON d.id = c.deck_id WHERE c.deleted = 0 "
                              "AND d.deleted = 0 ORDER BY c.id LIMIT 1 OFFSET " +
                                  std::to_string(pick(40)));
    }
    std::string live_deck() {
        return sql_text(db(), "SELECT id FROM decks WHERE deleted = 0 ORDER BY id LIMIT 1 OFFSET " +
                                  std::to_string(pick(4)));
    }

    // Every question asked both ways at several moments around `base`, hours and scopes.
    void compare(const std::string& after, std::int64_t base = T0) {
        std::vector<std::optional<std::string>> scopes = {std::nullopt, "d0", "d" + std::to_string(pick(14)),
                                                          "ghost"};
        for (int round = 0; round < 3; ++round) {
            std::int64_t at = base + (pick(97) - 48) * HOUR + (pick(2) ? 0 : pick(3600) * 1000);
            store.set_clock(at);
            sql_exec(db(), "INSERT OR REPLACE INTO meta (key, value) VALUES ('rollover_hour', " +
                               std::to_string(pick(24)) + ")");
            std::string where = after + ", at " + std::to_string(at);
            ask(where, [&] { return describe(store.decks(), write_decks); });
            for (const auto& scope : scopes) {
                std::string in = where + ", scope " + scope.value_or("none");
                ask(in, [&] { return describe(store.next_review(scope), write_next); });
                ask(in, [&] { return describe(store.stats(scope), write_stats); });
            }
        }
        store.set_clock(T0);
    }

    template <class F>
    void ask(const std::string& where, F question) {
        store.use_card_index(true);
        std::string fast = question();
        store.use_card_index(false);
        std::string plain = question();
        store.use_card_index(true);
        EXPECT_EQ(fast, plain) << where;
        ++compared;
        answered += fast.rfind("error", 0) != 0;
    }

    std::mt19937 rng{20261214};
    int compared = 0, answered = 0, serial = 0;
};

TEST_F(CardIndexTest, AnswersAsTheStatementsDoThroughEveryKindOfWrite) {
    random_library();
    compare("the first read");

    struct Write {
        const char* what;
        std::function<void()> run;
    };
    const std::vector<Write> writes = {
        {"answers",
         [&] {
             for (int i = 0; i < 6; ++i)
                 store.answer({live_card(), pick(3) != 0, std::nullopt}).ok();
         }},
        {"moving cards between decks",
         [&] {
             for (int i = 0; i < 4; ++i) {
                 protocol::CardUpdate update;
                 update.id = live_card();
                 update.deck_id = live_deck();
                 store.update_card(update).ok();
             }
         }},
        {"a batch of new cards",
         [&] {
             protocol::NewCards batch;
             for (int i = 0; i < 30; ++i)
                 batch.cards.push_back({live_deck(), "new " + std::to_string(i), {}});
             store.create_cards(batch).ok();
         }},
        {"deleting a card and a deck",
         [&] {
             store.delete_card(live_card()).ok();
             store.delete_deck(live_deck()).ok();
         }},
        {"moving a deck under another",
         [&] {
             protocol::DeckUpdate update;
             update.id = live_deck();
             update.parent_id = std::optional<std::string>("d" + std::to_string(pick(14)));
             store.update_deck(update).ok();
         }},
        {"schedules replaced and cards re-created under old ids",
         [&] {
             for (int i = 0; i < 20; ++i)
                 add_schedule(sql_text(db(), "SELECT id FROM cards ORDER BY random() LIMIT 1"),
                              "INSERT OR REPLACE");
             sql_exec(db(),
                      "DELETE FROM cards WHERE rowid IN (SELECT rowid FROM cards ORDER BY random() LIMIT 5)");
             for (int i = 0; i < 5; ++i)
                 add_card("again-" + std::to_string(++serial));
         }},
        {"plain updates of states, times and answers",
         [&] {
             sql_exec(db(), "UPDATE schedules SET state = 'review', due = " + near_time() +
                                " WHERE rowid % 7 = " + std::to_string(pick(7)));
             sql_exec(db(), "UPDATE schedules SET first_review = " + near_time() + " WHERE rowid % 11 = 3");
             sql_exec(db(), "UPDATE cards SET deleted = 1 - deleted WHERE rowid % 13 = " +
                                std::to_string(pick(13)));
             sql_exec(db(), "UPDATE reviews SET prior_state = 'review', reviewed_at = " + near_time() +
                                " WHERE rowid % 9 = 1");
             sql_exec(db(), "DELETE FROM reviews WHERE rowid % 17 = 2");
             // A row that takes another id leaves its old id behind.
             // Each rename takes a suffix of its own: a second rename of the same rows would
             // otherwise collide with ids the first one left behind.
             sql_exec(db(), "UPDATE cards SET id = id || '-renamed-" + std::to_string(++serial) +
                                "' WHERE rowid % 19 = " + std::to_string(pick(19)));
             sql_exec(db(), "UPDATE schedules SET card_id = card_id || '-renamed-" +
                                std::to_string(++serial) +
                                "' WHERE rowid % 23 = " + std::to_string(pick(23)));
             for (int i = 0; i < 40; ++i)
                 add_review("more-" + std::to_string(++serial));
         }},
        {"a rolled-back transaction",
         [&] {
             sql_exec(db(), "BEGIN");
             sql_exec(db(), "UPDATE schedules SET state = 'new', first_review = NULL");
             sql_exec(db(),
                      "INSERT OR REPLACE INTO schedules SELECT card_id, 'review', 0, 1, 5, 1, 0, NULL, NULL "
                      "FROM schedules WHERE rowid % 3 = 0");
             sql_exec(db(), "DELETE FROM reviews");
             sql_exec(db(), "ROLLBACK");
         }},
        {"another connection's writes",
         [&] {
             auto other = open_connection(dir.path / "kestrin.db");
             ASSERT_TRUE(other.ok());
             sql_exec(other->get(), "UPDATE schedules SET due = due - 86400000 WHERE rowid % 5 = 0");
             sql_exec(other->get(), "UPDATE cards SET deck_id = 'd1' WHERE rowid % 6 = 0");
             sql_exec(other->get(), "DELETE FROM reviews WHERE rowid % 4 = 0");
         }},
        {"thousands of rows at once",
         [&] {
             sql_exec(db(), "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 5000)\n"
                            "INSERT INTO reviews (id, card_id, rating, reviewed_at, prior_state)\n"
                            "SELECT 'bulk-" +
                                std::to_string(++serial) + "-' || i, c.id, 1 + i % 4, " + time(-2) +
                                " + i * 60000, 'review' FROM n\n"
                                "JOIN (SELECT id, ROW_NUMBER() OVER (ORDER BY id) - 1 AS k FROM cards) c ON "
                                "c.k = i % 300");
         }},
        {"every schedule deleted and rebuilt",
         [&] {
             sql_exec(db(), "CREATE TEMP TABLE kept AS SELECT * FROM schedules; DELETE FROM schedules");
             compare("every schedule deleted");
             sql_exec(db(), "INSERT INTO schedules SELECT * FROM kept; DROP TABLE kept");
         }},
    };
    for (int round = 0; round < 2; ++round)
        for (const Write& w : writes) {
            w.run();
            compare(std::string(w.what) + " (round " + std::to_string(round) + ")");
        }
    // A clock set weeks back asks for answers older than any read so far.
    compare("the clock three weeks back", T0 - 21 * DAY);
    compare("the clock back at the start");
    // The questions did get answers, not only the same error.
    EXPECT_GT(answered, compared / 2);
}

// A value of a type the statements refuse, or one they order in their own way, leaves the
// statements to answer, and a query inside a transaction sees its own uncommitted writes.
TEST_F(CardIndexTest, StepsAsideForOddRowsAndOpenTransactions) {
    random_library();
    compare("the first read");
    const char* const odd[] = {
        "UPDATE schedules SET due = 'soon' WHERE rowid = 5",
        "UPDATE schedules SET due = 1.5 WHERE rowid = 6",
        "UPDATE schedules SET state = x'6e6577' WHERE rowid = 7",
        "UPDATE cards SET deck_id = x'6430' WHERE rowid = 8",
        "UPDATE cards SET id = NULL WHERE rowid = 9",
        "UPDATE reviews SET reviewed_at = 'late' WHERE rowid = 10",
    };
    for (const char* change : odd) {
        sql_exec(db(), "SAVEPOINT odd");
        sql_exec(db(), change);
        sql_exec(db(), "RELEASE odd");
        compare(change);
        // Put right again, the index answers once more.
        sql_exec(db(),
                 "DELETE FROM schedules WHERE rowid IN (5, 6, 7); DELETE FROM cards WHERE rowid IN (8, 9); "
                 "DELETE FROM reviews WHERE rowid = 10");
        compare(std::string("after ") + change);
    }

    sql_exec(db(), "BEGIN");
    sql_exec(db(), "UPDATE schedules SET state = 'review', due = 0");
    compare("inside a transaction");
    sql_exec(db(), "ROLLBACK");
    compare("after the rollback");
}

// The index's own view of when it can answer, on a connection of its own.
TEST_F(CardIndexTest, AnswersOnlyOutsideTransactionsAndOverPlainRows) {
    random_library();
    auto conn = open_connection(dir.path / "kestrin.db");
    ASSERT_TRUE(conn.ok());
    sqlite3* raw = conn->get();
    CardIndex index;
    auto can = [&] {
        auto r = index.refresh_with_reviews(conn->db(), T0 - 40 * DAY);
        EXPECT_TRUE(r.ok());
        return r.ok() && *r;
    };
    EXPECT_TRUE(can());
    sql_exec(raw, "BEGIN");
    EXPECT_FALSE(can());
    sql_exec(raw, "COMMIT");
    EXPECT_TRUE(can());
    sql_exec(raw, "UPDATE schedules SET due = 'soon' WHERE rowid = 3");
    EXPECT_FALSE(can());
    sql_exec(raw, "UPDATE schedules SET due = 0 WHERE rowid = 3");
    EXPECT_TRUE(can());
}

} // namespace
} // namespace kestrin_core::store::testing
