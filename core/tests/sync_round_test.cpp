// Two libraries kept in step through sync rounds: a device and its hub (a hub's store or a
// hosting desktop library), with edits on both sides, deletions, review logs, failures at every
// step of the round, and the roles each store may play.

#include "core/tests/sync_fixture.hpp"

#include <gtest/gtest.h>

using namespace kestrin_core;
using namespace kestrin_core::sync;
using namespace kestrin_core::sync::testing;
namespace syncing = kestrin_core::store::syncing;

namespace {

// Any role other than Hub is labelled as hosting. That holds because the only caller loops over
// Hub and Hosting; running that loop with Device would give a misleading failure message.
std::string role_name(Role r) { return r == Role::Hub ? "hub's store" : "hosting store"; }

// Runs a round that must succeed.
Outcome must_round(Library& device, Transport& transport) {
    auto out = round(device, transport);
    // Report the error's code and message before the assertion, whose own text doesn't say what
    // went wrong. The assertion guards the dereference of a failed result below.
    if (!out.ok())
        ADD_FAILURE() << out.error().wire_code() << ": " << out.error().message;
    KESTRIN_ASSERT(out.ok(), "round failed");
    return *out;
}

// Reads the table directly with no filter on deleted, so a card that has been marked deleted still
// yields its content.
std::string content_of(Library& lib, const std::string& card_id) {
    return sql_text(lib.db(), "SELECT content FROM cards WHERE id = '" + card_id + "'");
}

} // namespace

// Runs four combinations: each kind of hub with each side holding the newer edit. Every
// combination gets fresh libraries, so marks, cursors and clocks don't carry over from one to the
// next.
TEST(SyncRound, ConcurrentEditsConvergeWhicheverSideIsNewer) {
    for (Role hub_role : {Role::Hub, Role::Hosting}) {
        for (bool device_newer : {false, true}) {
            const std::string where = role_name(hub_role) + (device_newer ? ", device newer" : ", hub newer");
            Library hub(hub_role);
            Library device(Role::Device);
            Loopback link(hub);

            // Both sides start from a shared deck and card, then work on their own.
            auto shared = device.deck("Shared");
            auto both = device.card(shared.id, "q\n---\na");
            auto doomed = device.card(shared.id, "to be deleted on the device");
            must_round(device, link);
            // The rest of the test relies on this common start: both edits below must hit the same
            // card, and the first round must have cleared the device's marks for the push count to
            // come out right.
            ASSERT_EQ(device.dump(), hub.dump()) << where;

            hub.at(T0 + 5 * SECOND);
            auto hub_deck = hub.deck("From the hub");
            auto hub_card = hub.card(hub_deck.id, "hub card");
            device.at(T0 + 6 * SECOND);
            auto device_card = device.card(shared.id, "device card");
            ASSERT_TRUE(device.store.delete_card(doomed.id).ok());

            // The clocks alone decide the winner. With device_newer the device edits at T0 + 30 s
            // and the hub at T0 + 20 s, so the device's text must survive; otherwise the times
            // swap and the hub's must. The device always initiates the round, so this shows that
            // initiating gives no advantage.
            device.at(T0 + (device_newer ? 30 : 20) * SECOND);
            device.edit(both.id, "device edit");
            hub.at(T0 + (device_newer ? 20 : 30) * SECOND);
            hub.edit(both.id, "hub edit");
            ASSERT_TRUE(hub.store.delete_deck(hub_deck.id).ok());

            auto first = must_round(device, link);
            // The count is 3 even when the hub's edit wins, because pushed counts the rows sent,
            // not the rows the hub accepted.
            EXPECT_EQ(first.result.pushed, 3u) << where; // device card, deletion, edit
            EXPECT_EQ(device.dump(), hub.dump()) << where;
            EXPECT_EQ(content_of(device, both.id), device_newer ? "device edit" : "hub edit") << where;
            EXPECT_EQ(sql_text(device.db(), "SELECT deleted FROM cards WHERE id = '" + doomed.id + "'"), "1");
            // The hub created and deleted this deck between two rounds, so the device never saw it
            // alive. It must still store the row as deleted, and the same goes for the card that
            // was deleted along with its deck.
            EXPECT_EQ(sql_text(device.db(), "SELECT deleted FROM decks WHERE id = '" + hub_deck.id + "'"),
                      "1");
            EXPECT_EQ(content_of(hub, device_card.id), "device card") << where;
            EXPECT_EQ(sql_text(device.db(), "SELECT deleted FROM cards WHERE id = '" + hub_card.id + "'"),
                      "1");

            // Nothing is left to exchange.
            auto second = must_round(device, link);
            // The hub gave the pushed rows new marks of its own, yet they must not come back now
            // as news: the cursor from the first round already covers them.
            EXPECT_EQ(second.result.pushed, 0u) << where;
            EXPECT_EQ(second.result.pulled, 0u) << where;
            EXPECT_EQ(device.dump(), hub.dump()) << where;
        }
    }
}

TEST(SyncRound, ReviewLogsMergeAndSchedulesAreRebuiltOnBothSides) {
    Library hub(Role::Hub);
    Library device(Role::Device);
    Loopback link(hub);
    auto deck = device.deck("Words");
    auto card = device.card(deck.id, "hund\n---\ndog");
    must_round(device, link);

    // One review is logged on each side, an hour apart and with opposite answers, so neither
    // library's schedule is right until it has seen both.
    device.at(T0 + 3600 * SECOND);
    device.answer(card.id, true);
    hub.at(T0 + 2 * 3600 * SECOND);
    hub.answer(card.id, false);
    auto out = must_round(device, link);
    // The device's own review is not sent back to it, and the rebuilt schedule is not counted as
    // an applied change.
    EXPECT_EQ(out.applied, 1u); // the hub's review
    EXPECT_EQ(device.dump(), hub.dump());
    // Each side had counted only its own review before the round. Two reps on both shows that the
    // schedule was recomputed from the merged log, not copied from one side over the other.
    for (Library* lib : {&device, &hub})
        EXPECT_EQ(sql_text(lib->db(), "SELECT reps FROM schedules WHERE card_id = '" + card.id + "'"), "2");

    // A card first seen through sync gets its schedule from its log.
    hub.at(T0 + 3 * 3600 * SECOND);
    auto fresh = hub.card(deck.id, "katze\n---\ncat");
    hub.answer(fresh.id, true);
    must_round(device, link);
    EXPECT_EQ(device.dump(), hub.dump());
    EXPECT_EQ(sql_text(device.db(), "SELECT reps FROM schedules WHERE card_id = '" + fresh.id + "'"), "1");
}

TEST(SyncRound, AFailedExchangeChangesNothingOnTheDevice) {
    // The two failures look alike to the device but leave different hubs: with BeforeServe the hub
    // has seen nothing, with AfterServe it has already stored the push and only the answer is
    // lost.
    for (auto fail : {Loopback::Fail::BeforeServe, Loopback::Fail::AfterServe}) {
        Library hub(Role::Hub);
        Library device(Role::Device);
        Loopback link(hub);
        must_round(device, link);
        device.at(T0 + SECOND);
        auto deck = device.deck("Pending");
        device.card(deck.id, "unsynced");
        hub.at(T0 + 2 * SECOND);
        hub.card(hub.deck("Hub").id, "from the hub");

        const std::string before = device.full_dump();
        link.fail = fail;
        auto out = round(device, link);
        ASSERT_FALSE(out.ok());
        EXPECT_EQ(out.error(), fail == Loopback::Fail::BeforeServe
                                   ? Error(base::Code::Network, "lost the hub: timed out")
                                   : Error(base::Code::Network, "the stream ended early")); // unchanged
        // The full dump also covers marks and meta, so a mark cleared too early or a cursor moved
        // too early would show up here. Either would keep rows from being exchanged later.
        EXPECT_EQ(device.full_dump(), before);

        // The next round pushes the same rows again; a hub that already has them takes nothing twice.
        link.fail = Loopback::Fail::Never;
        auto again = must_round(device, link);
        EXPECT_EQ(again.result.pushed, 2u);
        // The hub took the deck and the card during the lost round in the AfterServe case, so the
        // repeat applies 0. With BeforeServe they arrive for the first time and it applies 2.
        EXPECT_EQ(link.applied_on_hub.back(), fail == Loopback::Fail::AfterServe ? 0u : 2u);
        EXPECT_EQ(device.dump(), hub.dump());
    }
}

TEST(SyncRound, AFailureWhileApplyingTheAnswerRollsItAllBack) {
    Library hub(Role::Hub);
    Library device(Role::Device);
    Loopback link(hub);
    must_round(device, link);
    auto deck = hub.deck("Hub");
    hub.card(deck.id, "fine");
    hub.card(deck.id, "poison");
    device.at(T0 + SECOND);
    device.card(device.deck("Mine").id, "local");
    // The trigger refuses only the poisoned card, so the deck and the card "fine" from the same
    // answer can be written. The dump below shows that they don't stay behind on their own.
    sql_exec(device.db(), "CREATE TRIGGER refuse BEFORE INSERT ON cards WHEN NEW.content = 'poison' "
                          "BEGIN SELECT RAISE(ABORT, 'poisoned row'); END");

    const std::string before = device.full_dump();
    auto out = round(device, link);
    ASSERT_FALSE(out.ok());
    EXPECT_EQ(out.error(), Error(base::Code::Storage, "poisoned row"));
    EXPECT_EQ(device.full_dump(), before); // marks, rows, cursor and last_sync as they were

    sql_exec(device.db(), "DROP TRIGGER refuse");
    // The hub did store the device's rows in the failed round, but the device kept its marks and
    // its old cursor. It therefore pushes them again and is sent the hub's rows again, and both
    // sides meet.
    must_round(device, link);
    EXPECT_EQ(device.dump(), hub.dump());
}

TEST(SyncRound, AFailureWhileServingLeavesTheHubAsItWas) {
    Library hub(Role::Hub);
    Library device(Role::Device);
    Loopback link(hub);
    must_round(device, link);
    auto deck = device.deck("Device");
    device.card(deck.id, "first");
    device.card(deck.id, "poison");
    sql_exec(hub.db(), "CREATE TRIGGER refuse BEFORE INSERT ON cards WHEN NEW.content = 'poison' "
                       "BEGIN SELECT RAISE(ABORT, 'poisoned row'); END");
    const std::string hub_before = hub.full_dump();
    const std::string device_before = device.full_dump();
    auto out = round(device, link);
    ASSERT_FALSE(out.ok());
    // The hub's refusal crosses the wire as an error answer and must come out as the same code and
    // message. The device sees a failed round and keeps its rows pending.
    EXPECT_EQ(out.error(), Error(base::Code::Storage, "poisoned row"));
    EXPECT_EQ(hub.full_dump(), hub_before); // change_seq included
    EXPECT_EQ(device.full_dump(), device_before);
}

TEST(SyncRound, RowsEditedDuringTheExchangeStayPending) {
    Library hub(Role::Hub);
    Library device(Role::Device);
    Loopback link(hub);
    auto deck = device.deck("Deck");
    auto card = device.card(deck.id, "before");
    must_round(device, link);

    // The hook runs after the request has been built and before the hub serves it. Taking the
    // device's lock here would hang if the round held it across the exchange.
    link.during = [&] {
        auto guard = lock(device.mutex);
        device.at(T0 + 9 * SECOND);
        device.edit(card.id, "during");
    };
    device.at(T0 + 5 * SECOND);
    device.edit(card.id, "pushed");
    must_round(device, link);
    link.during = nullptr;
    EXPECT_EQ(content_of(hub, card.id), "pushed");
    EXPECT_EQ(content_of(device, card.id), "during");
    // Finishing the round may clear only the marks that the push covered. Clearing the mark of
    // this later edit would leave "during" on the device and never send it to the hub.
    EXPECT_NE(sql_text(device.db(), "SELECT dirty FROM cards WHERE id = '" + card.id + "'"), "0");

    auto next = must_round(device, link);
    EXPECT_EQ(next.result.pushed, 1u);
    EXPECT_EQ(content_of(hub, card.id), "during");
}

TEST(SyncRound, AnEmptyLibrarySendsAnEmptyPushWithoutCursor) {
    Library hub(Role::Hub);
    Library device(Role::Device);
    // A new device library starts with marked rows of its own. Clearing the marks leaves nothing
    // to push, but the hub never receives those rows, so the two dumps are not compared here.
    sql_exec(device.db(), "UPDATE decks SET dirty = 0; UPDATE cards SET dirty = 0");
    Loopback link(hub);
    auto out = must_round(device, link);
    ASSERT_EQ(link.requests.size(), 1u);
    EXPECT_EQ(link.requests[0].cursor, std::nullopt);
    EXPECT_TRUE(link.requests[0].changes.empty());
    EXPECT_EQ(out.result.pushed, 0u);
    EXPECT_EQ(device.meta("cursor"), "0");
    EXPECT_EQ(device.meta("last_sync"), std::to_string(T0));

    must_round(device, link);
    // A cursor of 0 differs from no cursor: the first request has none because the device has
    // never synced, while the second must send the stored 0.
    EXPECT_EQ(link.requests[1].cursor, std::optional<std::int64_t>(0));
}

TEST(SyncRound, PulledCountsTheAnswerAndAppliedCountsWhatChanged) {
    Library device(Role::Device);
    auto deck = device.deck("Deck");
    auto card = device.card(deck.id, "local");

    struct Fixed : Transport {
        protocol::SyncResponse answer;
        Result<protocol::SyncResponse> sync(const protocol::SyncRequest&) override { return answer; }
    } fixed;
    model::Card older = card;
    older.content = "older";
    older.updated_at = card.updated_at - 1;
    model::Card same_time = card;
    same_time.content = "same time";
    // This row carries a timestamp of 1, far older than the local clock, yet it is applied: with
    // no local deck of that id there is nothing newer to protect.
    model::Deck other{"01HXNEWDECK0000000000000000", "Other", std::nullopt, 1, 1, false};
    fixed.answer = {42, {{older}, {same_time}, {other}}};

    auto out = must_round(device, fixed);
    EXPECT_EQ(out.result.pulled, 3u);
    EXPECT_EQ(out.applied, 1u);
    EXPECT_EQ(content_of(device, card.id), "local"); // an equal updated_at keeps the local row
    EXPECT_EQ(device.meta("cursor"), "42");
}

TEST(SyncRoles, EachStoreRefusesWhatItsRoleForbids) {
    Library device(Role::Device);
    Library hosting(Role::Hosting);
    Library hub(Role::Hub);
    const protocol::SyncRequest request;
    const protocol::SyncResponse response;
    const auto config = syncing::SyncConfig::for_hub({std::string(64, 'a'), std::nullopt, {}}, "LIB");

    struct Case {
        std::string name;
        std::function<Result<void>()> run;
        Error want;
    };
    // Drops the payload so that calls with different result types fit the one signature in Case.
    // The error passes through untouched, which the exact comparison below needs.
    const auto drop = [](auto r) -> Result<void> {
        if (!r.ok())
            return std::move(r).error();
        return {};
    };
    const Case cases[] = {
        {"device serves", [&] { return drop(syncing::serve_sync(device.store, request)); },
         Error(base::Code::WrongStore, "only a hub's store, or a hosting device's, serves sync requests")},
        {"hub finishes", [&] { return drop(syncing::finish_sync(hub.store, 0, response)); },
         Error(base::Code::WrongStore, "a hub's store only changes through serve_sync and local writes")},
        {"hosting finishes", [&] { return drop(syncing::finish_sync(hosting.store, 0, response)); },
         Error(base::Code::Conflict, "this library hosts other devices; stop hosting to sync it elsewhere")},
        {"hub hosts", [&] { return syncing::set_hosting(hub.store, true); },
         Error(base::Code::WrongStore, "a hub's store always serves sync")},
        {"hub stops hosting", [&] { return syncing::set_hosting(hub.store, false); },
         Error(base::Code::WrongStore, "a hub's store always serves sync")},
        {"hosting signs in", [&] { return syncing::set_sync_config(hosting.store, config); },
         Error(base::Code::Conflict, "this library hosts other devices; stop hosting to sync it elsewhere")},
    };
    for (const auto& c : cases) {
        auto r = c.run();
        ASSERT_FALSE(r.ok()) << c.name;
        EXPECT_EQ(r.error(), c.want) << c.name;
    }

    // A hosting library's round ends with the refusal, and the library is left as it was.
    Loopback link(hub);
    const std::string before = hosting.full_dump();
    EXPECT_EQ(round(hosting, link).error().code, base::Code::Conflict);
    EXPECT_EQ(hosting.full_dump(), before);

    // A device that takes an ordinary library for its hub gets that library's refusal, unchanged.
    Library other(Role::Device);
    Loopback wrong(other);
    EXPECT_EQ(
        round(device, wrong).error(),
        Error(base::Code::WrongStore, "only a hub's store, or a hosting device's, serves sync requests"));
}

TEST(SyncRound, TwoDevicesAndTheirHubConvergeInAnyOrderOfRounds) {
    for (bool a_first : {true, false}) {
        Library hub(Role::Hub);
        Library a(Role::Device), b(Role::Device);
        Loopback link_a(hub), link_b(hub);
        must_round(a, link_a);
        must_round(b, link_b);
        // The first device needs this second round to pick up whatever the other one brought to
        // the hub after its own first round.
        must_round(a, link_a);
        ASSERT_EQ(a.dump(), hub.dump());
        ASSERT_EQ(b.dump(), hub.dump());

        // The test creates no card up to here, so this picks one that the libraries came with. All
        // three dumps are equal, so the id exists on both devices.
        const std::string id = sql_text(a.db(), "SELECT id FROM cards WHERE deleted = 0 ORDER BY id LIMIT 1");
        a.at(T0 + 10 * SECOND);
        a.edit(id, "edited on a");
        a.answer(id, true);
        b.at(T0 + 20 * SECOND);
        b.edit(id, "edited on b");
        b.answer(id, false);
        auto deck = b.deck("Only on b");
        b.card(deck.id, "new on b");

        Library* order[] = {a_first ? &a : &b, a_first ? &b : &a};
        // One pass is not enough. If a goes first, it syncs before b has pushed, so it lacks b's
        // edit, review and new deck until its second round; with b first, b lacks a's review in
        // the same way.
        for (int pass = 0; pass < 2; ++pass)
            for (Library* lib : order)
                must_round(*lib, lib == &a ? link_a : link_b);
        EXPECT_EQ(a.dump(), hub.dump()) << a_first;
        EXPECT_EQ(b.dump(), hub.dump()) << a_first;
        EXPECT_EQ(content_of(a, id), "edited on b");
        // An edit replaces the row, so only the newer text from b remains, but reviews add up: one
        // from each device, whichever synced first.
        EXPECT_EQ(sql_int(hub.db(), "SELECT COUNT(*) FROM reviews WHERE card_id = '" + id + "'"), 2);
    }
}
