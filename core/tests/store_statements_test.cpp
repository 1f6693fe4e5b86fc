// The number of SQL statements each queue, list and answer operation runs does not grow with the
// library: a bigger library costs longer statements, never more of them.

#include <map>

#include "core/tests/store_fixture.hpp"

namespace kestrin_core::store::testing {
namespace {

int count_statement(unsigned, void* counter, void*, void*) {
    ++*static_cast<int*>(counter);
    return 0;
}

class StatementsTest : public StoreTest {
  protected:
    // `decks` decks of `per_deck` cards; a third of each deck's cards answered `answers` times.
    void fill(int decks, int per_deck, int answers) {
        for (int d = 0; d < decks; ++d) {
            // Every deck after the first is somewhere below it, so its subtree grows too.
            auto parent = deck_ids.empty() ? std::nullopt : std::optional(deck_ids[deck_ids.size() / 2]);
            deck_ids.push_back(deck("Deck " + std::to_string(d), parent).id);
            std::vector<protocol::NewCard> batch(per_deck, protocol::NewCard{deck_ids.back(), "q", {"t"}});
            auto made = *store.create_cards({batch});
            for (int i = 0; i < per_deck; i += 3)
                for (int a = 0; a < answers; ++a) {
                    store.set_clock(T0 - (answers - a) * DAY);
                    answer(made[i].card.id, a % 2 == 0);
                }
            card_ids.push_back(made[0].card.id);
        }
        store.set_clock(T0);
    }

    template <typename F>
    int statements(F&& op) {
        int n = 0;
        sqlite3_trace_v2(db(), SQLITE_TRACE_STMT, count_statement, &n);
        op();
        sqlite3_trace_v2(db(), 0, nullptr, nullptr);
        return n;
    }

    // Statements per operation on this library, by operation name.
    std::map<std::string, int> profile() {
        std::map<std::string, int> p;
        p["next_review"] = statements([&] { EXPECT_TRUE(store.next_review(std::nullopt).ok()); });
        p["next_review in a deck"] = statements([&] { EXPECT_TRUE(store.next_review(deck_ids[0]).ok()); });
        p["decks"] = statements([&] { EXPECT_TRUE(store.decks().ok()); });
        p["stats"] = statements([&] { EXPECT_TRUE(store.stats(std::nullopt).ok()); });
        p["stats in a deck"] = statements([&] { EXPECT_TRUE(store.stats(deck_ids[0]).ok()); });
        p["answer"] = statements([&] { EXPECT_TRUE(store.answer({card_ids.back(), true, 1000}).ok()); });
        p["history"] = statements([&] { EXPECT_TRUE(store.history(card_ids.back()).ok()); });
        return p;
    }

    std::vector<std::string> deck_ids, card_ids;
};

TEST_F(StatementsTest, StatementsPerOperationDoNotGrowWithTheLibrary) {
    fill(2, 3, 1);
    auto small = profile();
    for (const auto& [op, n] : small)
        EXPECT_GT(n, 0) << op;

    fill(30, 30, 6);
    auto large = profile();
    EXPECT_EQ(small, large);
}

} // namespace
} // namespace kestrin_core::store::testing
