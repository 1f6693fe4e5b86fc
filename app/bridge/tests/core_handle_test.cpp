// The core bridge: the card query it sends, its answers while connecting and on sample data,
// and a live core behind it.

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <map>
#include <string>
#include <thread>
#include <vector>

#include "app/bridge/core_handle.hpp"
#include "app/test_support/live_core.hpp"
#include "core/json/json.hpp"

namespace {

using kestrin_core::protocol::CardQuery;
using kestrin_core::protocol::CardSort;
using kestrin_desktop::bridge::card_query;
using kestrin_desktop::bridge::CoreHandle;
using kestrin_desktop::bridge::Fixture;
using kestrin_desktop::bridge::Sort;
using live_core::LiveCore;

// Compares whole queries, so a field sent without need fails as surely as a missing one. The limit
// is 500 in every case, and the seed is expected only with the random sort.
TEST(CoreHandle, CardQueryCarriesOnlyWhatTheListNeeds) {
    struct Case {
        const char* what;
        std::optional<std::string> deck;
        std::string_view q;
        Sort sort;
        CardQuery want;
    };
    // The second case passes seed 9 with the Due sort and expects no seed in the query. The random
    // case with seed 0 expects 0u to be sent, so zero counts as a real seed and not as "none".
    const Case cases[] = {
        {"every deck, no search", std::nullopt, "", {}, {.limit = 500, .sort = CardSort::Created}},
        {"a deck and a search, ascending",
         "D1",
         "hola",
         {CardSort::Due, false, 9},
         {.deck_id = "D1", .q = "hola", .limit = 500, .sort = CardSort::Due}},
        {"descending",
         std::nullopt,
         "",
         {CardSort::Name, true, 0},
         {.limit = 500, .sort = CardSort::Name, .desc = true}},
        {"random keeps its seed",
         std::nullopt,
         "",
         {CardSort::Random, false, 0},
         {.limit = 500, .sort = CardSort::Random, .seed = 0u}},
        {"random descending",
         std::nullopt,
         "",
         {CardSort::Random, true, 77},
         {.limit = 500, .sort = CardSort::Random, .desc = true, .seed = 77u}},
    };
    for (const auto& c : cases)
        EXPECT_EQ(card_query(c.deck, c.q, c.sort), c.want) << c.what;
}

// Every operation, for the tables below.
std::vector<std::pair<const char*, std::function<std::optional<std::string>(CoreHandle&)>>> operations() {
    // The operations return results of different types. This turns each into one comparable value:
    // nothing on success, the error's message on failure.
    const auto err = [](const auto& r) -> std::optional<std::string> {
        if (r.ok())
            return std::nullopt;
        return r.error().message;
    };
    // The ids are those of the fresh sample library, whose first deck is number 1 and first card
    // number 2, because one counter serves both. With them the lookups and edits succeed on sample
    // data. Deleting the unknown card "C" succeeds too, since the fixture treats a missing card as
    // already deleted. Each lambda copies err, so the table stays usable after this function
    // returns.
    return {
        {"create_card",
         [=](CoreHandle& h) {
             return err(h.create_card({"FXD0000000000000000000001", "x", {}}));
         }},
        {"create_deck", [=](CoreHandle& h) { return err(h.create_deck("D")); }},
        {"delete_card", [=](CoreHandle& h) { return err(h.delete_card("C")); }},
        {"host_remove", [=](CoreHandle& h) { return err(h.host_remove("phone")); }},
        {"next_review", [=](CoreHandle& h) { return err(h.next_review(std::nullopt)); }},
        {"update_card",
         [=](CoreHandle& h) {
             return err(h.update_card({"FXC0000000000000000000002", "y", {}, {}}));
         }},
        {"import_mochi", [=](CoreHandle& h) { return err(h.import_mochi("/nowhere.mochi")); }},
        {"update_settings", [=](CoreHandle& h) { return err(h.update_settings(5)); }},
        {"settings", [=](CoreHandle& h) { return err(h.settings()); }},
        {"card", [=](CoreHandle& h) { return err(h.card("FXC0000000000000000000002")); }},
        {"tags", [=](CoreHandle& h) { return err(h.tags(std::nullopt)); }},
        {"cards", [=](CoreHandle& h) { return err(h.cards(std::nullopt, "", {})); }},
        {"decks", [=](CoreHandle& h) { return err(h.decks()); }},
        {"answer", [=](CoreHandle& h) { return err(h.answer("FXC0000000000000000000002", true, 900)); }},
        {"status", [=](CoreHandle& h) { return err(h.status()); }},
        {"history", [=](CoreHandle& h) { return err(h.history("FXC0000000000000000000002")); }},
        {"set_web_enabled", [=](CoreHandle& h) { return err(h.set_web_enabled(true)); }},
        {"set_hosting_enabled", [=](CoreHandle& h) { return err(h.set_hosting_enabled(true)); }},
        {"sync_now", [=](CoreHandle& h) { return err(h.sync_now()); }},
        {"host_pair", [=](CoreHandle& h) { return err(h.host_pair()); }},
    };
}

// Expects the same message from every operation, whatever its arguments. An operation that
// succeeded would yield an empty optional and fail the comparison too.
TEST(CoreHandle, WhileConnectingEveryOperationWaits) {
    for (auto& [name, op] : operations()) {
        CoreHandle h = CoreHandle::connecting();
        EXPECT_EQ(op(h), "Still connecting to the Kestrin core") << name;
    }
}

TEST(CoreHandle, SampleDataRefusesWhatNeedsACore) {
    // Keys must match the names in operations(): an operation not found here is expected to
    // succeed, so a new one that needs a core has to be added to both tables.
    const std::map<std::string, std::string> refused = {
        {"host_remove", "Pairing a phone isn\u2019t available on sample data"},
        {"import_mochi", "Importing isn\u2019t available on sample data"},
        {"update_settings", "Settings aren\u2019t available on sample data"},
        {"settings", "Settings aren\u2019t available on sample data"},
        {"set_web_enabled", "Web access isn\u2019t available on sample data"},
        {"set_hosting_enabled", "Pairing a phone isn\u2019t available on sample data"},
        {"sync_now", "Sync isn\u2019t available on sample data"},
        {"host_pair", "Pairing a phone isn\u2019t available on sample data"},
    };
    for (auto& [name, op] : operations()) {
        // Each operation gets its own handle and library, so a card or deck changed by one can't
        // alter the outcome of the next.
        CoreHandle h = CoreHandle::fixture(Fixture::fresh());
        auto it = refused.find(name);
        EXPECT_EQ(op(h), it == refused.end() ? std::nullopt : std::optional(it->second)) << name;
    }
    CoreHandle h = CoreHandle::fixture(Fixture::fresh());
    EXPECT_EQ(h.status()->version, "fixtures");
    EXPECT_EQ(h.status()->home, "(in memory)");
}

TEST(CoreHandle, ALiveCoreListsAtMostFiveHundredCards) {
    LiveCore core;
    CoreHandle h = core.connect();
    auto deck = h.create_deck("Many");
    ASSERT_TRUE(deck.ok()) << deck.error().message;
    kestrin_core::json::Array cards;
    // 600 cards are 100 more than the list's limit. They go in one cards.create call through a
    // second client, because the handle's create_card takes a single card.
    for (int i = 0; i < 600; ++i)
        cards.push_back(
            kestrin_core::json::Object{{"deck_id", deck->id}, {"content", "card " + std::to_string(i)}});
    auto client = kestrin_core::client::Client::connect(core.home.path);
    auto made = client->call("cards.create", kestrin_core::json::Object{{"cards", std::move(cards)}});
    ASSERT_TRUE(made.ok()) << made.error().message;

    // The first row proves two things. Plain text order, descending, would put "card 99" ahead of
    // "card 599", so numbers inside names are compared as numbers. Cutting to the first 500
    // created before sorting would leave "card 499" on top, so the limit applies after the sort.
    auto listed = h.cards(deck->id, "", {CardSort::Name, true, 0});
    ASSERT_TRUE(listed.ok()) << listed.error().message;
    EXPECT_EQ(listed->size(), 500u);
    EXPECT_EQ(listed->front().card.content, "card 599"); // natural order, descending

    // A core error comes through as its message; the handle stays a client.
    EXPECT_EQ(h.card("nope").error().message, "card nope not found");
    EXPECT_TRUE(h.live());
}

TEST(CoreHandle, TheWatcherFlagsChangesAndWakes) {
    LiveCore core;
    CoreHandle h = core.connect();
    // The flag and the counter are shared and atomic because the watcher may write them while the
    // loop below reads them, and it keeps its own references.
    auto changed = std::make_shared<std::atomic<bool>>(false);
    auto wakes = std::make_shared<std::atomic<int>>(0);
    h.watch_changes(changed, [wakes] { ++*wakes; });
    // The core may not have taken the event connection in yet: change until it reports.
    for (int i = 0; i < 100 && !changed->load(); ++i) {
        ASSERT_TRUE(h.create_deck("Watched " + std::to_string(i)).ok());
        // Pauses between changes to give the event time to arrive. With at most 100 tries of 20
        // ms, the test sleeps about two seconds before it gives up.
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    EXPECT_TRUE(changed->load());
    EXPECT_GE(wakes->load(), 1);

    // Sample data and a connecting core start nothing.
    auto quiet = std::make_shared<std::atomic<bool>>(false);
    CoreHandle::fixture(Fixture::fresh()).watch_changes(quiet, [] {});
    CoreHandle::connecting().watch_changes(quiet, [] {});
    // A watcher would hold its own copy of the pointer, so a count of one shows that neither
    // handle left one running.
    EXPECT_EQ(quiet.use_count(), 1);
}

} // namespace
