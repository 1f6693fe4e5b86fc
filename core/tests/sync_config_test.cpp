// The sync keys of the meta table: signing in and out, the hosting switch, and exactly which
// keys a sign-in and a completed round leave behind.

#include "core/tests/sync_fixture.hpp"

#include <gtest/gtest.h>

using namespace kestrin_core;
using namespace kestrin_core::sync::testing;
namespace syncing = kestrin_core::store::syncing;
using kestrin_core::net::SocketAddr;

namespace {

const std::string HUB_A = std::string(64, 'a');
const std::string HUB_B = std::string(64, 'b');

// The defaults give one fixed sign-in, so a test can vary the hub id or the library id alone. The
// two addresses cover both IPv4 and IPv6 in the stored text.
syncing::SyncConfig config(const std::string& id, std::string library = "LIB-1") {
    return syncing::SyncConfig::for_hub(
        {id,
         std::nullopt,
         {net::SocketAddr::v4({192, 168, 0, 7}, 4433),
          net::SocketAddr::v6({0x20, 0x01, 0x0d, 0xb8, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1}, 443)}},
        std::move(library));
}

std::string meta_keys(Library& lib) { return lib.rows("SELECT key FROM meta ORDER BY key"); }

// UNION ALL keeps one mark per row, where UNION would merge equal ones.
std::string marks(Library& lib) {
    return lib.rows(
        "SELECT dirty FROM decks UNION ALL SELECT dirty FROM cards UNION ALL SELECT dirty FROM reviews");
}

} // namespace

TEST(SyncConfig, SignInAndARoundLeaveExactlyTheirKeys) {
    Library hub(Role::Hub);
    Library device(Role::Device);
    EXPECT_EQ(meta_keys(device), "change_seq|\ndevice_id|\n");

    ASSERT_TRUE(syncing::set_sync_config(device.store, config(HUB_A)).ok());
    EXPECT_EQ(meta_keys(device), "change_seq|\ndevice_id|\nhub_addr|\nserver|\nuser_id|\n");
    EXPECT_EQ(device.meta("server"), "hub:" + HUB_A);
    EXPECT_EQ(device.meta("user_id"), "LIB-1");
    // The text is compared exactly, so key order counts, a missing relay is written as null, and
    // the IPv6 address appears in its short form inside brackets.
    EXPECT_EQ(device.meta("hub_addr"),
              R"({"id":")" + HUB_A +
                  R"(","relay_url":null,"direct_addrs":["192.168.0.7:4433","[2001:db8::1]:443"]})");
    auto read = syncing::sync_config(device.store);
    ASSERT_TRUE(read.ok());
    EXPECT_EQ(*read, config(HUB_A));

    // The clock must be set before the round, because last_sync is expected to hold this very
    // time.
    device.at(T0 + 42);
    Loopback link(hub);
    ASSERT_TRUE(sync::testing::round(device, link).ok());
    EXPECT_EQ(meta_keys(device),
              "change_seq|\ncursor|\ndevice_id|\nhub_addr|\nlast_sync|\nserver|\nuser_id|\n");
    // After a full round the device's cursor has caught up with the hub's own change counter.
    EXPECT_EQ(device.meta("cursor"), hub.meta("change_seq"));
    EXPECT_EQ(device.meta("last_sync"), std::to_string(T0 + 42));
    // SQLite types each value separately, and the text comparison above can't tell the integer 5
    // from the string '5'.
    EXPECT_EQ(sql_text(device.db(), "SELECT typeof(value) FROM meta WHERE key = 'cursor'"), "integer");

    ASSERT_TRUE(syncing::clear_sync_config(device.store).ok());
    // Signing out also drops cursor and last_sync, while the library's own counter and device id
    // survive.
    EXPECT_EQ(meta_keys(device), "change_seq|\ndevice_id|\n");
    auto gone = syncing::sync_config(device.store);
    ASSERT_TRUE(gone.ok());
    EXPECT_EQ(*gone, std::nullopt);
    // Signing out twice changes nothing and succeeds.
    const std::string before = device.full_dump();
    ASSERT_TRUE(syncing::clear_sync_config(device.store).ok());
    EXPECT_EQ(device.full_dump(), before);
}

TEST(SyncConfig, UnreadableHubAddressReadsAsSignedOut) {
    Library device(Role::Device);
    ASSERT_TRUE(syncing::set_sync_config(device.store, config(HUB_A)).ok());
    // In turn: not JSON, no id, an id of the wrong type, an address that doesn't parse, and text
    // after a complete object. Only hub_addr is damaged; server and user_id stay in place, yet the
    // whole sign-in reads as absent, without an error. The values go straight into SQL, so they
    // must not contain a single quote.
    const std::string broken[] = {
        "not json", "{}", R"({"id":7})", R"({"id":"x","direct_addrs":["nowhere"]})", R"({"id":"x"} trailing)",
    };
    for (const auto& value : broken) {
        sql_exec(device.db(), "UPDATE meta SET value = '" + value + "' WHERE key = 'hub_addr'");
        auto read = syncing::sync_config(device.store);
        ASSERT_TRUE(read.ok()) << value;
        EXPECT_EQ(*read, std::nullopt) << value;
    }
    // Absent relay_url and direct_addrs read as none and empty.
    sql_exec(device.db(), R"(UPDATE meta SET value = '{"id":"x","extra":[1,{}]}' WHERE key = 'hub_addr')");
    auto read = syncing::sync_config(device.store);
    ASSERT_TRUE(read.ok());
    ASSERT_TRUE(read->has_value());
    // The unknown key "extra" is skipped, nested value included.
    EXPECT_EQ((*read)->hub, (net::HubAddr{"x", std::nullopt, {}}));
}

TEST(SyncConfig, SigningInAgainKeepsProgressOnlyForTheSameHub) {
    Library hub(Role::Hub);
    Library device(Role::Device);
    Loopback link(hub);
    ASSERT_TRUE(syncing::set_sync_config(device.store, config(HUB_A)).ok());
    ASSERT_TRUE(sync::testing::round(device, link).ok());
    const std::string cursor = device.meta("cursor");
    // An absent key reads as an empty string, so without this check the later comparison could
    // pass with no cursor ever stored.
    ASSERT_NE(cursor, "");

    // Same server and library id, another address: progress and marks stay.
    auto moved = config(HUB_A);
    // Only the route to the hub changes; its id, and with it the server key, stays the same.
    moved.hub.relay_url = "https://relay.example/";
    const std::string seq_before = device.meta("change_seq");
    ASSERT_TRUE(syncing::set_sync_config(device.store, moved).ok());
    EXPECT_EQ(device.meta("cursor"), cursor);
    EXPECT_EQ(device.meta("change_seq"), seq_before);
    // Finds any character other than a zero or a separator, so a single nonzero mark such as 12
    // fails the check.
    EXPECT_EQ(marks(device).find_first_not_of("0|\n"), std::string::npos);

    // Another hub: every row is pending under one new mark, and progress is forgotten.
    ASSERT_TRUE(syncing::set_sync_config(device.store, config(HUB_B)).ok());
    const std::string seq_after = device.meta("change_seq");
    // The counter rises by one for the whole sign-in, not once per row.
    EXPECT_EQ(std::stoll(seq_after), std::stoll(seq_before) + 1);
    EXPECT_EQ(device.meta("cursor"), "");
    EXPECT_EQ(device.meta("last_sync"), "");
    // DISTINCT yields a single line only if every deck and card carries the same mark.
    EXPECT_EQ(
        device.rows("SELECT DISTINCT dirty FROM (" + std::string("SELECT dirty FROM decks UNION ALL SELECT "
                                                                 "dirty FROM cards)")),
        seq_after + "|\n");
    // The same hub under another library id counts as another sign-in too.
    ASSERT_TRUE(syncing::set_sync_config(device.store, config(HUB_B, "LIB-2")).ok());
    EXPECT_EQ(std::stoll(device.meta("change_seq")), std::stoll(seq_after) + 1);
}

TEST(SyncConfig, HostingMarksOnlyUnmarkedRowsOnce) {
    Library lib(Role::Device);
    auto deck = lib.deck("D");
    auto card = lib.card(deck.id, "c");
    lib.answer(card.id, true);
    // Clears the card's mark by hand while the deck keeps the one from its creation, giving one
    // unmarked and one marked row to tell apart.
    sql_exec(lib.db(), "UPDATE cards SET dirty = 0 WHERE id = '" + card.id + "'");
    const std::int64_t deck_mark = sql_int(lib.db(), "SELECT dirty FROM decks WHERE id = '" + deck.id + "'");
    // Read after the setup, so that the setup's own changes don't count towards the rise expected
    // below.
    const std::int64_t seq = std::stoll(lib.meta("change_seq"));

    ASSERT_TRUE(syncing::set_hosting(lib.store, true).ok());
    EXPECT_TRUE(lib.store.hosting());
    EXPECT_EQ(lib.meta("hosting"), "1");
    // If the counter stood at 7, it becomes 8 and the card is marked 8, while the deck keeps its
    // older mark and so its place in the order of changes.
    EXPECT_EQ(std::stoll(lib.meta("change_seq")), seq + 1);
    EXPECT_EQ(sql_int(lib.db(), "SELECT dirty FROM cards WHERE id = '" + card.id + "'"), seq + 1);
    EXPECT_EQ(sql_int(lib.db(), "SELECT dirty FROM decks WHERE id = '" + deck.id + "'"), deck_mark);

    const std::string before = lib.full_dump();
    ASSERT_TRUE(syncing::set_hosting(lib.store, true).ok());
    // The full dump would reveal a second rise of the counter or any row marked again.
    EXPECT_EQ(lib.full_dump(), before);

    ASSERT_TRUE(syncing::set_hosting(lib.store, false).ok());
    EXPECT_FALSE(lib.store.hosting());
    // Switching off leaves no value behind, rather than a stored "0".
    EXPECT_EQ(lib.meta("hosting"), "");
    // Off when already off changes nothing.
    const std::string off = lib.full_dump();
    ASSERT_TRUE(syncing::set_hosting(lib.store, false).ok());
    EXPECT_EQ(lib.full_dump(), off);

    // Signed in to a hub, a library can't host.
    ASSERT_TRUE(syncing::set_sync_config(lib.store, config(HUB_A)).ok());
    // The refusal is a conflict whose message names the server the library is signed in to, and
    // the check after it shows that the failed call did not switch hosting on.
    EXPECT_EQ(syncing::set_hosting(lib.store, true).error(),
              Error(base::Code::Conflict,
                    "this library syncs with hub:" + HUB_A + "; sign your other devices in there instead"));
    EXPECT_FALSE(lib.store.hosting());
}
