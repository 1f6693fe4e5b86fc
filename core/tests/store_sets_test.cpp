// The day's due and new sets against their plain reference statements, which read every card
// with its schedule: on random libraries, with odd states, ties in creation time, deleted cards,
// decks over and under the cap, and many scopes, both give the same rows.

#include <algorithm>
#include <random>

#include "core/store/internal.hpp"
#include "core/store/queue.hpp"
#include "core/tests/store_fixture.hpp"

namespace kestrin_core::store::testing {
namespace {

// A null :scope lifts the deck filter, while the scope "[]" matches no deck at all. The state test
// is a plain comparison, so odd states such as '' and 'neww' count as due, and the inner join
// drops cards without a schedule. A card due exactly at :day_end is left out.
const char* const REFERENCE_DUE =
    "SELECT c.id, c.deck_id, s.due, s.state FROM cards c JOIN schedules s ON s.card_id = c.id\n"
    "WHERE c.deleted = 0 AND s.state != 'new' AND s.due < :day_end\n"
    "AND (:scope IS NULL OR c.deck_id IN (SELECT value FROM json_each(:scope)))";

// Here intro counts each deck's undeleted cards first reviewed at or after :day, whatever their
// state; a NULL first_review fails that test. What remains of the cap limits the row number: with
// cap 3 and one card introduced, rows 1 and 2 pass, and with three or more introduced, none do.
// COALESCE keeps decks that introduced nothing, whose count would otherwise be NULL and reject
// every row.
const char* const REFERENCE_NEW =
    "WITH intro AS (\n"
    "SELECT c.deck_id, COUNT(*) AS n FROM cards c JOIN schedules s ON s.card_id = c.id\n"
    "WHERE c.deleted = 0 AND s.first_review >= :day GROUP BY c.deck_id\n"
    "), ranked AS (\n"
    "SELECT c.id, c.deck_id, c.created_at,\n"
    "ROW_NUMBER() OVER (PARTITION BY c.deck_id ORDER BY c.created_at, c.id) AS rn\n"
    "FROM cards c JOIN schedules s ON s.card_id = c.id\n"
    "WHERE c.deleted = 0 AND s.state = 'new'\n"
    "AND (:scope IS NULL OR c.deck_id IN (SELECT value FROM json_each(:scope)))\n"
    ")\n"
    "SELECT r.id, r.deck_id, r.created_at FROM ranked r LEFT JOIN intro i ON i.deck_id = r.deck_id\n"
    "WHERE r.rn <= :cap - COALESCE(i.n, 0)";

// Every row of a statement, columns (t for text, i for integer) joined by '|', sorted.
std::vector<std::string> rows(sqlite3* db, std::string_view columns, std::string_view sql,
                              std::initializer_list<NamedParam> params) {
    auto stmt = Statement::prepare(db, sql);
    if (!stmt.ok()) {
        // Recording the failure matters: two statements that both failed would otherwise compare
        // equal as empty results.
        ADD_FAILURE() << stmt.error().message;
        return {};
    }
    auto bound = stmt->bind_named(params);
    EXPECT_TRUE(bound.ok()) << bound.error().message;
    std::vector<std::string> out;
    for (;;) {
        auto more = stmt->step();
        if (!more.ok()) {
            ADD_FAILURE() << more.error().message;
            break;
        }
        if (!*more)
            break;
        std::string row;
        for (std::size_t col = 0; col < columns.size(); ++col) {
            int i = static_cast<int>(col);
            row += (columns[col] == 'i' ? std::to_string(*stmt->i64(i)) : *stmt->text(i)) + "|";
        }
        out.push_back(row);
    }
    // Neither reference statement orders its rows, so sorting makes the comparison one of
    // contents. Duplicates stay, so a row returned twice still shows as a difference.
    std::sort(out.begin(), out.end());
    return out;
}

using SetsTest = StoreTest;

TEST_F(SetsTest, DueAndNewSetsMatchTheReferenceStatements) {
    // The fixed seed gives the same draws on every run, so a failure can be repeated. Adding or
    // removing a pick call shifts all the draws after it.
    std::mt19937 rng(20260310);
    // Gives 0 to n - 1; n must be above zero.
    auto pick = [&](int n) { return static_cast<int>(rng() % static_cast<unsigned>(n)); };
    // The draw below is pick(9), so it must change with the length of this list. The last three
    // entries sort close around 'new' and would expose a query that matched the state by prefix or
    // by a careless range.
    const char* const states[] = {"new",        "new", "learning", "review", "review",
                                  "relearning", "",    "neww",     "ne"};

    std::size_t due_rows = 0, new_rows = 0;
    for (int library = 0; library < 4; ++library) {
        sql_exec(db(), "DELETE FROM cards; DELETE FROM schedules");
        int decks = 1 + pick(12);
        int cards = pick(400);
        sql_exec(db(), "BEGIN");
        for (int i = 0; i < cards; ++i) {
            // The index keeps ids unique when the random part repeats. The random part comes first
            // so that id order, which breaks ties in creation time, differs from insertion order.
            std::string id = "c" + std::to_string(pick(100000)) + "-" + std::to_string(i);
            std::string deck = "d" + std::to_string(pick(decks));
            // Times bunch up so creation ties and boundary hits are common.
            std::int64_t created = T0 - pick(6) * HOUR;
            sql_exec(db(),
                     "INSERT INTO cards (id, deck_id, content, created_at, updated_at, deleted) VALUES ('" +
                         id + "', '" + deck + "', 'q', " + std::to_string(created) + ", 0, " +
                         std::to_string(pick(8) == 0) + ")");
            if (pick(20) == 0)
                continue; // a card without a schedule
            // A third have no first review; the rest fall on half-day steps from T0 back to T0 -
            // 48 hours. The state is drawn separately, so even a 'new' card can use up part of its
            // deck's cap.
            std::string first = pick(3) == 0 ? "NULL" : std::to_string(T0 - pick(5) * 12 * HOUR);
            // Due times run from T0 - 48 to T0 + 48 hours in the same half-day steps as the times
            // queried below, so many land exactly on the boundary.
            sql_exec(db(), "INSERT INTO schedules VALUES ('" + id + "', '" + states[pick(9)] + "', " +
                               std::to_string(T0 + (pick(9) - 4) * 12 * HOUR) + ", 1, 5, 1, 0, NULL, " +
                               first + ")");
        }
        sql_exec(db(), "COMMIT");

        // No scope, an empty one, a single deck, and a list with an id that no deck has; d1 and d3
        // are also absent from small libraries.
        std::vector<std::optional<std::string>> scopes = {std::nullopt, "[]", "[\"d0\"]",
                                                          "[\"d1\",\"d3\",\"x\"]"};
        std::string all = "[";
        // Takes every second deck: five decks give ["d0","d2","d4"].
        for (int d = 0; d < decks; d += 2)
            all += std::string(d ? "," : "") + "\"d" + std::to_string(d) + "\"";
        scopes.push_back(all + "]");

        for (const auto& scope : scopes)
            for (int step = -4; step <= 4; ++step) {
                std::int64_t at = T0 + step * 12 * HOUR;
                for (std::int64_t cap : {std::int64_t{0}, std::int64_t{3}, queue::NEW_CARD_CAP}) {
                    std::string where = "library " + std::to_string(library) + " scope " +
                                        scope.value_or("none") + " at " + std::to_string(at) + " cap " +
                                        std::to_string(cap);
                    auto reference =
                        rows(db(), "tti", REFERENCE_NEW, {{":day", at}, {":scope", scope}, {":cap", cap}});
                    EXPECT_EQ(
                        rows(db(), "tti", queue::NEW_SQL, {{":day", at}, {":scope", scope}, {":cap", cap}}),
                        reference)
                        << where;
                    // Counting reference rows lets the final checks prove that the comparisons
                    // were not mostly between empty sets.
                    new_rows += reference.size();
                }
                auto reference = rows(db(), "ttit", REFERENCE_DUE, {{":day_end", at}, {":scope", scope}});
                due_rows += reference.size();
                EXPECT_EQ(rows(db(), "ttit", queue::DUE_SQL, {{":day_end", at}, {":scope", scope}}),
                          reference)
                    << "library " << library << " scope " << scope.value_or("none") << " at " << at;
            }
    }
    // The libraries do exercise both sets.
    EXPECT_GT(due_rows, 1000u);
    EXPECT_GT(new_rows, 1000u);
}

} // namespace
} // namespace kestrin_core::store::testing
