// A device and a hosting library over loopback QUIC: pairing with a ticket, sync rounds in both
// directions through the device link, change events, and the hub's refusals as the device sees
// them.

#include <gtest/gtest.h>

#include <condition_variable>

#include "core/hub/host/host.hpp"
#include "core/hub/link.hpp"
#include "core/tests/sync_fixture.hpp"

namespace kestrin_core::hub {
namespace {

using namespace std::chrono_literals;
using sync::testing::Library;
using sync::testing::Role;

const Net LOCAL{Net::Kind::Local, ""};

link::Timings fast_link() {
    link::Timings t;
    t.dial = 3s;
    t.sync_answer = 10s;
    t.retry_start = 100ms;
    t.retry_max = 400ms;
    t.transport = {.handshake = 2s, .idle = 3s, .keep_alive = 500ms};
    return t;
}

// Counts the syncs the link asks its core for.
struct Scheduled {
    std::mutex mu;
    std::condition_variable cv;
    int count = 0;
    std::function<void()> callback() {
        return [this] {
            std::lock_guard lock(mu);
            ++count;
            cv.notify_all();
        };
    }
    bool wait_beyond(int n, std::chrono::milliseconds d = 5s) {
        std::unique_lock lock(mu);
        return cv.wait_for(lock, d, [&] { return count > n; });
    }
    int now() {
        std::lock_guard lock(mu);
        return count;
    }
};

struct Hub {
    Library lib{Role::Hosting};
    SecretKey key = SecretKey::generate();
    std::filesystem::path home = lib.dir.path() / "home";
    std::unique_ptr<host::Host> node;

    void start() {
        auto id = host::hosting_library_id(lib.store);
        KESTRIN_ASSERT(id.ok(), "a hosting store has a library id");
        host::HostConfig config{.home = home,
                                .net = LOCAL,
                                .key = key,
                                .library_id = *id,
                                .serve =
                                    [this](const protocol::SyncRequest& r) {
                                        std::lock_guard lock(lib.mutex);
                                        return store::syncing::serve_sync(lib.store, r);
                                    },
                                .change_seq = [] { return std::int64_t{0}; },
                                .change_hook = {},
                                .ticket_ttl = 600s,
                                .timings = {.pair = 5s,
                                            .sync = 10s,
                                            .event_push = 2s,
                                            .transport = {.handshake = 2s, .idle = 3s, .keep_alive = 0ms}}};
        auto started = host::Host::start(std::move(config));
        KESTRIN_ASSERT(started.ok(), "the hosting node starts");
        node = std::move(started).value();
    }
    ticket::Ticket ticket() {
        auto issued = node->pair();
        KESTRIN_ASSERT(issued.ok(), "a ticket is issued");
        return ticket::Ticket::from_str(issued->ticket).value();
    }
};

std::vector<std::string> contents(Library& lib) {
    std::lock_guard lock(lib.mutex);
    std::vector<std::string> out;
    auto cards = lib.store.cards(protocol::CardQuery{});
    for (const auto& c : *cards)
        out.push_back(c.card.content);
    std::sort(out.begin(), out.end());
    return out;
}

TEST(HubLinkHost, PairSyncBothWaysAndEvents) {
    Hub hub;
    hub.start();
    auto hub_deck = hub.lib.deck("Hub deck");
    hub.lib.card(hub_deck.id, "from the hub");

    Library dev{Role::Device};
    auto dev_key = SecretKey::generate();
    auto ticket = hub.ticket();
    auto paired = link::pair(dev_key, LOCAL, ticket, "phone", fast_link());
    ASSERT_TRUE(paired.ok()) << paired.error().message;
    EXPECT_EQ(paired->library_id, *host::hosting_library_id(hub.lib.store));
    ASSERT_EQ(hub.node->devices().size(), 1u);

    Scheduled scheduled;
    auto link = link::HubLink::connect(dev_key, LOCAL, ticket.addr, scheduled.callback(), fast_link());
    ASSERT_TRUE(link.ok()) << link.error().message;
    ASSERT_TRUE(scheduled.wait_beyond(0)) << "a sync follows the connection";
    EXPECT_TRUE((*link)->is_connected());

    {
        std::lock_guard lock(dev.mutex);
        ASSERT_TRUE(store::syncing::set_sync_config(
                        dev.store, store::syncing::SyncConfig::for_hub(ticket.addr, paired->library_id))
                        .ok());
    }
    auto pulled = sync::sync_once(dev.mutex, dev.store, **link);
    ASSERT_TRUE(pulled.ok()) << pulled.error().message;
    auto on_device = contents(dev);
    EXPECT_NE(std::find(on_device.begin(), on_device.end(), "from the hub"), on_device.end());

    auto dev_deck = dev.deck("Device deck");
    dev.card(dev_deck.id, "from the device");
    auto pushed = sync::sync_once(dev.mutex, dev.store, **link);
    ASSERT_TRUE(pushed.ok()) << pushed.error().message;
    auto on_hub = contents(hub.lib);
    EXPECT_NE(std::find(on_hub.begin(), on_hub.end(), "from the device"), on_hub.end());

    // A change made on the hub reaches the device as an event; the device's own push does not.
    auto before = scheduled.now();
    hub.node->notify_change(99);
    EXPECT_TRUE(scheduled.wait_beyond(before));
}

TEST(HubLinkHost, RefusalsAsTheDeviceSeesThem) {
    Hub hub;
    hub.start();
    Library dev{Role::Device};
    auto dev_key = SecretKey::generate();
    auto ticket = hub.ticket();
    ASSERT_TRUE(link::pair(dev_key, LOCAL, ticket, "phone", fast_link()).ok());

    auto again = link::pair(SecretKey::generate(), LOCAL, ticket, "tablet", fast_link());
    ASSERT_FALSE(again.ok());
    EXPECT_EQ(again.error().code, "ticket_used");

    auto forged = hub.ticket();
    forged.addr.id = encode_hex(SecretKey::generate().public_key());
    auto wrong = link::pair(SecretKey::generate(), LOCAL, forged, "tablet", fast_link());
    ASSERT_FALSE(wrong.ok());
    EXPECT_EQ(wrong.error().code, "network");
    EXPECT_EQ(wrong.error().message, "couldn't reach the hub: the peer's key isn't the one dialled");

    // A device that never paired is refused at the handshake.
    auto stranger = link::HubLink::connect(
        SecretKey::generate(), LOCAL, ticket.addr, [] {}, fast_link());
    ASSERT_TRUE(stranger.ok());
    auto refused = (*stranger)->sync(protocol::SyncRequest{});
    ASSERT_FALSE(refused.ok());
    EXPECT_EQ(refused.error().code, "unauthorized");

    // A removed device is cut off.
    auto member = link::HubLink::connect(
        dev_key, LOCAL, ticket.addr, [] {}, fast_link());
    ASSERT_TRUE(member.ok());
    ASSERT_TRUE((*member)->sync(protocol::SyncRequest{}).ok());
    ASSERT_TRUE(hub.node->remove_device(encode_hex(dev_key.public_key())).ok());
    auto removed = (*member)->sync(protocol::SyncRequest{});
    ASSERT_FALSE(removed.ok());
    EXPECT_EQ(removed.error().code, "unauthorized");
}

TEST(HubLinkHost, ARestartedHubIsFoundAtItsTicketAddress) {
    Hub hub;
    hub.start();
    auto dev_key = SecretKey::generate();
    auto ticket = hub.ticket();
    ASSERT_TRUE(link::pair(dev_key, LOCAL, ticket, "phone", fast_link()).ok());
    Scheduled scheduled;
    auto link = link::HubLink::connect(dev_key, LOCAL, ticket.addr, scheduled.callback(), fast_link());
    ASSERT_TRUE(link.ok());
    ASSERT_TRUE((*link)->sync(protocol::SyncRequest{}).ok());

    auto before = scheduled.now();
    hub.node.reset();
    hub.start();
    EXPECT_EQ(hub.node->addr(), ticket.addr);
    // The old node closed the cached connection; the sync dials the new one at the same address.
    auto after_restart = (*link)->sync(protocol::SyncRequest{});
    ASSERT_TRUE(after_restart.ok()) << after_restart.error().message;
    EXPECT_TRUE(scheduled.wait_beyond(before, 5s)) << "the listener reconnects and asks for a sync";
}

TEST(HubLinkHost, ARemovedDeviceBacksOffInsteadOfKnockingEverySecond) {
    Hub hub;
    hub.start();
    auto dev_key = SecretKey::generate();
    auto ticket = hub.ticket();
    ASSERT_TRUE(link::pair(dev_key, LOCAL, ticket, "phone", fast_link()).ok());
    auto timings = fast_link();
    timings.retry_max = 60s;
    Scheduled scheduled;
    auto link = link::HubLink::connect(dev_key, LOCAL, ticket.addr, scheduled.callback(), timings);
    ASSERT_TRUE(link.ok());
    ASSERT_TRUE(scheduled.wait_beyond(0));
    ASSERT_TRUE(hub.node->remove_device("phone").ok());

    // Each refused reconnection asks for a sync; with waits of 100, 200, 400, 800 ms that is at
    // most four in 1.5 s, where a wait reset after each refusal would make about fifteen.
    auto before = scheduled.now();
    std::this_thread::sleep_for(1500ms);
    EXPECT_LE(scheduled.now() - before, 4);
}

} // namespace
} // namespace kestrin_core::hub
