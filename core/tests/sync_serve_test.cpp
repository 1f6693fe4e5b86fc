// The hub's merge of a device's push and the answer it collects, and the device's side of the
// change tracking: which rows are pushed, which are echoed back, and in what order.

#include "core/tests/sync_fixture.hpp"

#include <gtest/gtest.h>

using namespace kestrin_core;
using namespace kestrin_core::sync::testing;
namespace syncing = kestrin_core::store::syncing;

namespace {

syncing::Served serve(Library& hub, const protocol::SyncRequest& request) {
    auto served = syncing::serve_sync(hub.store, request);
    if (!served.ok())
        ADD_FAILURE() << served.error().wire_code() << ": " << served.error().message;
    KESTRIN_ASSERT(served.ok(), "serve failed");
    return std::move(*served);
}

std::int64_t seq(Library& lib) {
    return sql_int(lib.db(), "SELECT value FROM meta WHERE key = 'change_seq'");
}

std::vector<std::string> ids(const std::vector<model::Change>& changes) {
    std::vector<std::string> out;
    for (const auto& c : changes)
        out.push_back(std::string(c.kind_name()) + ":" +
                      std::visit([](const auto& row) { return row.id; }, c.value));
    return out;
}

model::Card card_row(std::string id, std::string deck_id, std::string content, std::int64_t at,
                     std::vector<std::string> tags = {}) {
    return {std::move(id), std::move(deck_id), std::move(content), std::move(tags), at, at, false};
}

} // namespace

TEST(ServeSync, AnOlderOrEqualPushLosesAndTheStoredRowIsEchoed) {
    Library hub(Role::Hub);
    auto deck = hub.deck("Stored");
    const std::int64_t cursor = seq(hub); // the device has already seen the stored deck

    struct Case {
        std::string name;
        std::int64_t updated_at;
        std::string pushed_name;
        std::uint64_t applied;
        std::vector<std::string> answer;
        std::string stored_name;
    };
    const Case cases[] = {
        {"same time, another name", deck.updated_at, "Pushed", 0, {"deck:" + deck.id}, "Stored"},
        {"older", deck.updated_at - 1, "Pushed", 0, {"deck:" + deck.id}, "Stored"},
        {"identical", deck.updated_at, "Stored", 0, {}, "Stored"},
        {"newer", deck.updated_at + 1, "Pushed", 1, {}, "Pushed"},
    };
    for (const auto& c : cases) {
        model::Deck pushed = deck;
        pushed.name = c.pushed_name;
        pushed.updated_at = c.updated_at;
        const std::int64_t seq_before = seq(hub);
        auto served = serve(hub, {cursor, {{pushed}}});
        EXPECT_EQ(served.applied, c.applied) << c.name;
        EXPECT_EQ(ids(served.response.changes), c.answer) << c.name;
        EXPECT_EQ(sql_text(hub.db(), "SELECT name FROM decks WHERE id = '" + deck.id + "'"), c.stored_name)
            << c.name;
        EXPECT_EQ(seq(hub), seq_before + static_cast<std::int64_t>(c.applied)) << c.name;
        EXPECT_EQ(served.response.cursor, seq(hub)) << c.name;
        // The newer case must not run first: reset the stored deck for the next case.
        sql_exec(hub.db(), "UPDATE decks SET name = 'Stored', updated_at = " +
                               std::to_string(deck.updated_at) + " WHERE id = '" + deck.id + "'");
    }
}

TEST(ServeSync, CardsCompareAfterTagNormalisation) {
    Library hub(Role::Hub);
    auto deck = hub.deck("D");
    auto stored = hub.card(deck.id, "front", {"alpha", "beta"});
    const std::int64_t cursor = seq(hub);

    model::Card same = stored;
    same.tags = {"#Beta", " alpha", "ALPHA"};
    auto served = serve(hub, {cursor, {{same}}});
    EXPECT_EQ(served.applied, 0u);
    EXPECT_TRUE(served.response.changes.empty());

    model::Card newer = stored;
    newer.updated_at += 1;
    newer.tags = {"Gamma", "#gamma"};
    served = serve(hub, {cursor, {{newer}}});
    EXPECT_EQ(served.applied, 1u);
    // Applied here, so not sent back although its new mark is above the cursor.
    EXPECT_TRUE(served.response.changes.empty());
    EXPECT_EQ(sql_text(hub.db(), "SELECT tags FROM cards WHERE id = '" + stored.id + "'"), R"(["gamma"])");
    EXPECT_EQ(sql_text(hub.db(), "SELECT dirty FROM cards WHERE id = '" + stored.id + "'"),
              std::to_string(seq(hub)));
}

TEST(ServeSync, ReviewsAreInsertedOnceAndReferencesAreNotChecked) {
    Library hub(Role::Hub);
    const model::Review review{"01REVIEW000000000000000001", "01NOCARD000000000000000001", 3, T0,
                               std::nullopt};
    const model::Card orphan = card_row("01ORPHAN000000000000000001", "01NODECK000000000000000001", "x", T0);

    auto served = serve(hub, {std::nullopt, {{review}, {review}, {orphan}}});
    EXPECT_EQ(served.applied, 2u); // the review once, the card whose deck the hub lacks as it is
    EXPECT_TRUE(served.response.changes.empty());
    EXPECT_EQ(sql_int(hub.db(), "SELECT COUNT(*) FROM reviews"), 1);
    EXPECT_EQ(sql_text(hub.db(), "SELECT duration_ms FROM reviews"), "NULL");

    served = serve(hub, {std::nullopt, {{review}}});
    EXPECT_EQ(served.applied, 0u);
    // The hub had the card and the review already: only what the device didn't push comes back.
    EXPECT_EQ(ids(served.response.changes), (std::vector<std::string>{"card:" + orphan.id}));
}

TEST(ServeSync, AnswersByMarkWithDecksBeforeCardsBeforeReviewsOnTies) {
    Library hub(Role::Device);
    // Rows from before hosting share the one mark that turning hosting on gives them.
    auto deck = hub.deck("B-deck");
    auto a = hub.card(deck.id, "a");
    hub.answer(a.id, true);
    auto deck2 = hub.deck("A-deck");
    sql_exec(hub.db(),
             "UPDATE decks SET dirty = 0; UPDATE cards SET dirty = 0; UPDATE reviews SET dirty = 0");
    ASSERT_TRUE(syncing::set_hosting(hub.store, true).ok());
    std::vector<std::string> later;
    for (int i = 0; i < 20; ++i) {
        hub.at(T0 + (i + 1) * SECOND);
        auto c = hub.card(deck.id, "later " + std::to_string(i));
        later.push_back("card:" + c.id);
    }

    auto served = serve(hub, {std::nullopt, {}});
    auto got = ids(served.response.changes);
    // The help deck's rows, the two decks, the card and its review carry the hosting mark.
    const std::int64_t tied = sql_int(hub.db(), "SELECT dirty FROM decks WHERE id = '" + deck.id + "'");
    std::vector<std::string> kinds;
    for (std::size_t i = 0; i + later.size() < got.size(); ++i)
        kinds.push_back(got[i].substr(0, got[i].find(':')));
    EXPECT_TRUE(std::is_sorted(kinds.begin(), kinds.end(), [](const std::string& x, const std::string& y) {
        auto rank = [](const std::string& k) { return k == "deck" ? 0 : k == "card" ? 1 : 2; };
        return rank(x) < rank(y);
    }));
    EXPECT_EQ(kinds.back(), "review");
    EXPECT_EQ(std::vector<std::string>(got.end() - static_cast<std::ptrdiff_t>(later.size()), got.end()),
              later);
    EXPECT_EQ(sql_int(hub.db(), "SELECT COUNT(*) FROM decks WHERE dirty = " + std::to_string(tied)),
              3); // with help deck
    EXPECT_NE(std::find(got.begin(), got.end(), "deck:" + deck2.id), got.end());

    // A device that pushes some of those rows unchanged gets everything but them.
    model::Deck same = deck;
    auto less = serve(hub, {std::nullopt, {{same}}});
    EXPECT_EQ(less.response.changes.size(), got.size() - 1);
}

TEST(Pending, ListsMarkedRowsAndTheSequenceReadFirst) {
    Library device(Role::Device);
    sql_exec(device.db(), "UPDATE decks SET dirty = 0; UPDATE cards SET dirty = 0");
    auto deck = device.deck("D");
    auto card = device.card(deck.id, "c");
    device.answer(card.id, true);
    auto p = syncing::pending(device.store);
    ASSERT_TRUE(p.ok());
    EXPECT_EQ(p->seq, seq(device));
    EXPECT_EQ(ids(p->changes),
              (std::vector<std::string>{"deck:" + deck.id, "card:" + card.id,
                                        "review:" + sql_text(device.db(), "SELECT id FROM reviews")}));
}
