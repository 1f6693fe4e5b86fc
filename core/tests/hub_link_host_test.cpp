// A device and a hosting library over loopback QUIC: pairing with a ticket, sync rounds in both
// directions through the device link, change events, and the hub's refusals as the device sees
// them. A forwarder between the two black-holes or drops datagrams for the link's time limits,
// its retry and its back-off; a standard QUIC client checks the hub's endpoint from outside.

#include <gtest/gtest.h>

#include <gnutls/gnutls.h>
#include <gnutls/x509.h>
#include <malloc.h>
#include <unistd.h>

#include <condition_variable>
#include <fstream>
#include <future>
#include <sstream>

#include "core/base.hpp"
#include "core/hub/host/host.hpp"
#include "core/hub/link.hpp"
#include "core/tests/sync_fixture.hpp"
#include "core/tests/udp_forwarder.hpp"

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
    std::filesystem::path home = lib.dir.path / "home";
    endpoint::Timings transport{.handshake = 2s, .idle = 3s, .keep_alive = 0ms};
    std::unique_ptr<host::Host> node;

    // Requests that reached the store's serve step; while `held`, a serve waits there.
    std::mutex serve_mu;
    std::condition_variable serve_cv;
    int served = 0;
    bool held = false;

    ~Hub() {
        release();
        node.reset();
    }
    void hold() {
        std::lock_guard lock(serve_mu);
        held = true;
    }
    void release() {
        std::lock_guard lock(serve_mu);
        held = false;
        serve_cv.notify_all();
    }
    int served_count() {
        std::lock_guard lock(serve_mu);
        return served;
    }

    void start() {
        auto id = host::hosting_library_id(lib.store);
        KESTRIN_ASSERT(id.ok(), "a hosting store has a library id");
        host::HostConfig config{
            .home = home,
            .net = LOCAL,
            .key = key,
            .library_id = *id,
            .serve =
                [this](const protocol::SyncRequest& r) {
                    {
                        std::unique_lock lock(serve_mu);
                        ++served;
                        serve_cv.wait(lock, [&] { return !held; });
                    }
                    std::lock_guard lock(lib.mutex);
                    return store::syncing::serve_sync(lib.store, r);
                },
            .change_seq = [] { return std::int64_t{0}; },
            .change_hook = {},
            .ticket_ttl = 600s,
            .timings = {.pair = 5s, .sync = 10s, .event_push = 2s, .transport = transport}};
        auto started = host::Host::start(std::move(config));
        KESTRIN_ASSERT(started.ok(), "the hosting node starts");
        node = std::move(started).value();
    }
    ticket::Ticket ticket() {
        auto issued = node->pair();
        KESTRIN_ASSERT(issued.ok(), "a ticket is issued");
        return ticket::Ticket::from_str(issued->ticket).value();
    }
    // A device paired with this hub, and the hub's address as the ticket gave it.
    std::pair<SecretKey, net::HubAddr> paired_device() {
        auto key = SecretKey::generate();
        auto t = ticket();
        auto paired = link::pair(key, LOCAL, t, "device", fast_link());
        KESTRIN_ASSERT(paired.ok(), "the device pairs");
        return {key, t.addr};
    }
    std::uint16_t port() const { return node->addr().direct_addrs.at(0).port; }
};

// The hub's address with the forwarder in place of its own.
net::HubAddr through(const net::HubAddr& hub, const testing::UdpForwarder& fwd) {
    auto addr = hub;
    addr.direct_addrs = {fwd.addr()};
    return addr;
}

using testing::UdpForwarder;
using Clock = std::chrono::steady_clock;

std::chrono::milliseconds since(Clock::time_point start) {
    return std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start);
}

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
    EXPECT_EQ(again.error().code, base::Code::TicketUsed);

    auto forged = hub.ticket();
    forged.addr.id = encode_hex(SecretKey::generate().public_key());
    auto wrong = link::pair(SecretKey::generate(), LOCAL, forged, "tablet", fast_link());
    ASSERT_FALSE(wrong.ok());
    EXPECT_EQ(wrong.error().code, base::Code::Network);
    EXPECT_EQ(wrong.error().message, "couldn't reach the hub: the peer's key isn't the one dialled");

    // A device that never paired is refused at the handshake.
    auto stranger = link::HubLink::connect(
        SecretKey::generate(), LOCAL, ticket.addr, [] {}, fast_link());
    ASSERT_TRUE(stranger.ok());
    auto refused = (*stranger)->sync(protocol::SyncRequest{});
    ASSERT_FALSE(refused.ok());
    EXPECT_EQ(refused.error().code, base::Code::Unauthorized);

    // A removed device is cut off.
    auto member = link::HubLink::connect(
        dev_key, LOCAL, ticket.addr, [] {}, fast_link());
    ASSERT_TRUE(member.ok());
    ASSERT_TRUE((*member)->sync(protocol::SyncRequest{}).ok());
    ASSERT_TRUE(hub.node->remove_device(encode_hex(dev_key.public_key())).ok());
    auto removed = (*member)->sync(protocol::SyncRequest{});
    ASSERT_FALSE(removed.ok());
    EXPECT_EQ(removed.error().code, base::Code::Unauthorized);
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

// A host stopped and started again in one process keeps its port every time, though the
// device's connection and syncs leave task threads ending as the old host goes.
TEST(HubLinkHost, AHostRestartedInOneProcessKeepsItsPort) {
    Hub hub;
    hub.start();
    auto [key, addr] = hub.paired_device();
    const auto port = hub.port();
    Scheduled scheduled;
    auto link = link::HubLink::connect(key, LOCAL, addr, scheduled.callback(), fast_link());
    ASSERT_TRUE(link.ok()) << link.error().message;
    for (int round = 0; round < 20; ++round) {
        auto synced = (*link)->sync(protocol::SyncRequest{});
        ASSERT_TRUE(synced.ok()) << "round " << round << ": " << synced.error().message;
        hub.node.reset();
        hub.start();
        ASSERT_EQ(hub.port(), port) << "round " << round;
        std::ifstream remembered(hub.home / host::PORT_FILE);
        unsigned on_file = 0;
        remembered >> on_file;
        ASSERT_EQ(on_file, port) << "round " << round;
    }
}

// A hub that dies without closing its connections and comes back on the same port with the
// same key answers the device's next packet on the old connection with a stateless reset: the
// sync goes on over a new connection and the listener reconnects, long before the old
// connection would time out.
TEST(HubLinkHost, AHubBackFromACrashResetsTheDevicesOldConnection) {
    Hub hub;
    hub.transport.idle = 20s;
    hub.start();
    auto [key, addr] = hub.paired_device();
    UdpForwarder fwd(hub.port());
    auto timings = fast_link();
    timings.transport = {.handshake = 2s, .idle = 20s, .keep_alive = 0ms};
    timings.sync_answer = 60s;
    Scheduled scheduled;
    auto link = link::HubLink::connect(key, LOCAL, through(addr, fwd), scheduled.callback(), timings);
    ASSERT_TRUE(link.ok()) << link.error().message;
    ASSERT_TRUE(scheduled.wait_beyond(0)) << "the listener connects";
    ASSERT_TRUE((*link)->sync(protocol::SyncRequest{}).ok());

    // The old node's closes never reach the device: to it, the hub just went quiet.
    fwd.set_mode(UdpForwarder::Mode::BlackHole);
    hub.node.reset();
    hub.start();
    fwd.set_mode(UdpForwarder::Mode::Pass);

    auto before = scheduled.now();
    auto start = Clock::now();
    auto synced = (*link)->sync(protocol::SyncRequest{});
    ASSERT_TRUE(synced.ok()) << synced.error().message;
    EXPECT_LT(since(start), 10s) << "the sync waited for the old connection to time out";
    EXPECT_TRUE(scheduled.wait_beyond(before, 10s)) << "the listener reconnects and asks for a sync";
    EXPECT_TRUE((*link)->is_connected());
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

TEST(HubLinkTimeouts, ABlackHoledHubFailsTheDialInTimeAndIsNotDialledAgain) {
    Hub hub;
    hub.start();
    auto [key, addr] = hub.paired_device();
    UdpForwarder fwd(hub.port());
    fwd.set_mode(UdpForwarder::Mode::BlackHole);
    auto timings = fast_link();
    timings.dial = 500ms;
    timings.retry_start = 60s; // the listener dials once, then keeps out of the way
    auto link = link::HubLink::connect(
        key, LOCAL, through(addr, fwd), [] {}, timings);
    ASSERT_TRUE(link.ok()) << link.error().message;

    auto start = Clock::now();
    auto outcome = (*link)->sync(protocol::SyncRequest{});
    auto took = since(start);
    ASSERT_FALSE(outcome.ok());
    EXPECT_EQ(outcome.error().code, base::Code::Network);
    EXPECT_EQ(outcome.error().message, "couldn't reach the hub in time");
    // The listener's dial may hold the slot first; then the sync's own dial. Never a third.
    EXPECT_GE(took, 450ms);
    EXPECT_LT(took, 2500ms);
    std::this_thread::sleep_for(700ms);
    EXPECT_EQ(fwd.attempts().size(), 2u) << "a failed dial is not retried by the sync";
    EXPECT_FALSE((*link)->is_connected());
}

TEST(HubLinkTimeouts, AHubThatNeverAnswersTimesTheSyncOutAndTheLinkStaysUsable) {
    Hub hub;
    hub.start();
    auto [key, addr] = hub.paired_device();
    auto timings = fast_link();
    timings.sync_answer = 1s;
    auto link = link::HubLink::connect(
        key, LOCAL, addr, [] {}, timings);
    ASSERT_TRUE(link.ok()) << link.error().message;

    hub.hold();
    auto start = Clock::now();
    auto outcome = (*link)->sync(protocol::SyncRequest{});
    auto took = since(start);
    ASSERT_FALSE(outcome.ok());
    EXPECT_EQ(outcome.error().code, base::Code::Network);
    EXPECT_EQ(outcome.error().message, "the hub didn't answer in time");
    EXPECT_GE(took, 950ms);
    EXPECT_LT(took, 3s);
    EXPECT_EQ(hub.served_count(), 1) << "a sync that timed out is not sent again";

    hub.release();
    auto next = (*link)->sync(protocol::SyncRequest{});
    EXPECT_TRUE(next.ok()) << next.error().message;
}

// The hub serves the request but its answer never comes back: the connection goes quiet until
// the transport gives it up, and the second attempt, on a new connection, gets its answer.
TEST(HubLinkTimeouts, ASyncWhoseAnswerIsLostIsRetriedOnANewConnection) {
    Hub hub;
    hub.start();
    auto [key, addr] = hub.paired_device();
    UdpForwarder fwd(hub.port());
    auto timings = fast_link();
    timings.retry_start = 60s; // only the sync dials after the connection is lost
    timings.transport.idle = 1s;
    auto link = link::HubLink::connect(
        key, LOCAL, through(addr, fwd), [] {}, timings);
    ASSERT_TRUE(link.ok()) << link.error().message;
    ASSERT_TRUE((*link)->sync(protocol::SyncRequest{}).ok());
    auto dials = fwd.attempts().size();

    fwd.set_mode(UdpForwarder::Mode::DropToClient);
    auto pending = std::async(std::launch::async, [&] { return (*link)->sync(protocol::SyncRequest{}); });
    // Once the second attempt starts dialling, let the hub's datagrams through again.
    auto deadline = Clock::now() + 10s;
    while (fwd.attempts().size() == dials && Clock::now() < deadline)
        std::this_thread::sleep_for(5ms);
    fwd.set_mode(UdpForwarder::Mode::Pass);
    auto outcome = pending.get();
    ASSERT_TRUE(outcome.ok()) << outcome.error().message;
    EXPECT_EQ(fwd.attempts().size(), dials + 1) << "one new connection";
    EXPECT_EQ(hub.served_count(), 3) << "the first sync, the attempt whose answer was lost, the retry";
}

// While the hub is unreachable the listener dials again after 100, 200, 300, 300, ... ms:
// the wait doubles from retry_start up to retry_max.
TEST(HubLinkTimeouts, TheListenerBacksOffUpToItsLongestWait) {
    Hub hub;
    hub.start();
    auto [key, addr] = hub.paired_device();
    UdpForwarder fwd(hub.port());
    fwd.set_mode(UdpForwarder::Mode::BlackHole);
    auto timings = fast_link();
    timings.dial = 200ms;
    timings.retry_start = 100ms;
    timings.retry_max = 300ms;
    auto link = link::HubLink::connect(
        key, LOCAL, through(addr, fwd), [] {}, timings);
    ASSERT_TRUE(link.ok()) << link.error().message;

    auto deadline = Clock::now() + 15s;
    while (fwd.attempts().size() < 7 && Clock::now() < deadline)
        std::this_thread::sleep_for(20ms);
    auto attempts = fwd.attempts();
    ASSERT_GE(attempts.size(), 7u);
    using ms = std::chrono::milliseconds;
    auto apart = [&](std::size_t from, std::size_t to) {
        return std::chrono::duration_cast<ms>(attempts[to] - attempts[from]);
    };
    const ms waits[] = {100ms, 200ms, 300ms, 300ms, 300ms, 300ms};

    // The forwarder notes an attempt when its first datagram comes in, and a busy machine can
    // note it late, which shortens the gap after it: no single gap has a floor. Load never
    // brings a dial forward, though, so from any attempt noted on time the last one comes at
    // least the sum of the dials and waits between them later. The best of several anchors is
    // held to that, so only if all of them were noted late could a sound listener fail here.
    // Without back-off (100 ms waits) it falls 600 ms or more short from each of them.
    auto best_slack = ms::min();
    for (std::size_t from = 0; from <= 3; ++from) {
        auto due = ms::zero();
        for (std::size_t i = from; i < std::size(waits); ++i)
            due += timings.dial + waits[i];
        best_slack = std::max(best_slack, apart(from, std::size(waits)) - due);
    }
    EXPECT_GE(best_slack, -100ms) << "the listener dialled again sooner than its waits allow";

    // Unbounded doubling would make the last three gaps at least 1000, 1800 and 3400 ms; with
    // the cap they are 500 ms, and a busy machine would have to delay all three by 300 ms to
    // fail this, where one late note shortens a gap of 1000 ms by less than its 200 ms margin.
    auto shortest_capped = ms::max();
    for (std::size_t i = 3; i < std::size(waits); ++i)
        shortest_capped = std::min(shortest_capped, apart(i, i + 1));
    EXPECT_LT(shortest_capped, timings.dial + timings.retry_max + 300ms);
    EXPECT_FALSE((*link)->is_connected());
}

std::size_t entries(const char* dir) {
    std::size_t n = 0;
    for ([[maybe_unused]] const auto& e : std::filesystem::directory_iterator(dir))
        ++n;
    return n;
}
std::size_t heap_in_use() {
    auto m = ::mallinfo2();
    return m.uordblks + m.hblkhd;
}

// Each link owns an endpoint thread, a listener thread, a socket and an event descriptor, and
// each connection costs the hub a thread: all of them must end with their owners.
TEST(HubLinkHost, ManyReconnectionsLeaveNoThreadDescriptorOrMemoryBehind) {
    Hub hub;
    hub.start();
    auto [key, addr] = hub.paired_device();
    auto cycle = [&, &key = key, &addr = addr] {
        Scheduled scheduled;
        auto link = link::HubLink::connect(key, LOCAL, addr, scheduled.callback(), fast_link());
        ASSERT_TRUE(link.ok()) << link.error().message;
        ASSERT_TRUE(scheduled.wait_beyond(0)) << "the listener connects";
        ASSERT_TRUE((*link)->sync(protocol::SyncRequest{}).ok());
    };
    // Closed connections drain for a while on both sides before their threads, descriptors
    // and memory go, and longer on a busy machine: wait for that, but not for a leak.
    auto settled = [](std::size_t threads, std::size_t fds, std::size_t heap) {
        auto deadline = Clock::now() + 5s;
        while ((entries("/proc/self/task") > threads || entries("/proc/self/fd") > fds ||
                heap_in_use() >= heap) &&
               Clock::now() < deadline)
            std::this_thread::sleep_for(20ms);
    };
    cycle(); // first use sets up what lives as long as the process
    auto threads = entries("/proc/self/task");
    auto fds = entries("/proc/self/fd");
    settled(threads, fds, SIZE_MAX);
    auto heap = heap_in_use();

    for (int i = 0; i < 50; ++i)
        cycle();
    {
        auto ep = link::bind(LOCAL, key, fast_link().transport);
        ASSERT_TRUE(ep.ok()) << ep.error().message;
        auto hub_addr = endpoint_addr(addr).value();
        for (int i = 0; i < 300; ++i) {
            auto conn = link::dial(*ep, hub_addr, wire::SYNC_ALPN, 3s);
            ASSERT_TRUE(conn.ok()) << i << ": " << conn.error().message;
            conn->close(0, "bye");
        }
    }

    settled(threads, fds, heap + (1 << 20));
    EXPECT_LE(entries("/proc/self/task"), threads);
    EXPECT_LE(entries("/proc/self/fd"), fds);
    // Hundreds of connections came and went; a leak of even one connection's state each
    // would show as several megabytes.
    EXPECT_LT(heap_in_use(), heap + (1 << 20)) << heap_in_use() - heap << " bytes more";
}

// A client certificate for a program outside this project: a fresh Ed25519 key and its
// self-signed certificate, written as PEM files.
void write_client_identity(const std::filesystem::path& key_file, const std::filesystem::path& cert_file) {
    gnutls_x509_privkey_t key = nullptr;
    gnutls_x509_crt_t crt = nullptr;
    gnutls_datum_t key_pem{}, cert_pem{};
    const unsigned char serial[] = {7};
    const char* name = "standard client";
    bool ok =
        gnutls_x509_privkey_init(&key) >= 0 &&
        gnutls_x509_privkey_generate(key, GNUTLS_PK_EDDSA_ED25519, 0, 0) >= 0 &&
        gnutls_x509_crt_init(&crt) >= 0 && gnutls_x509_crt_set_version(crt, 3) >= 0 &&
        gnutls_x509_crt_set_serial(crt, serial, sizeof serial) >= 0 &&
        gnutls_x509_crt_set_dn_by_oid(crt, GNUTLS_OID_X520_COMMON_NAME, 0, name, std::strlen(name)) >= 0 &&
        gnutls_x509_crt_set_activation_time(crt, std::time(nullptr) - 3600) >= 0 &&
        gnutls_x509_crt_set_expiration_time(crt, std::time(nullptr) + 86400) >= 0 &&
        gnutls_x509_crt_set_key(crt, key) >= 0 &&
        gnutls_x509_crt_sign2(crt, crt, key, GNUTLS_DIG_SHA512, 0) >= 0 &&
        gnutls_x509_privkey_export2_pkcs8(key, GNUTLS_X509_FMT_PEM, nullptr, GNUTLS_PKCS_PLAIN, &key_pem) >=
            0 &&
        gnutls_x509_crt_export2(crt, GNUTLS_X509_FMT_PEM, &cert_pem) >= 0;
    KESTRIN_ASSERT(ok, "a client identity is made");
    std::ofstream(key_file) << std::string_view(reinterpret_cast<char*>(key_pem.data), key_pem.size);
    std::ofstream(cert_file) << std::string_view(reinterpret_cast<char*>(cert_pem.data), cert_pem.size);
    gnutls_free(key_pem.data);
    gnutls_free(cert_pem.data);
    gnutls_x509_crt_deinit(crt);
    gnutls_x509_privkey_deinit(key);
}

// Runs a command and returns what it wrote to standard output and standard error.
std::string output_of(const std::string& command) {
    std::string out;
    FILE* p = ::popen((command + " 2>&1").c_str(), "r");
    KESTRIN_ASSERT(p != nullptr, "a shell starts");
    char buf[4096];
    while (auto n = std::fread(buf, 1, sizeof buf, p))
        out.append(buf, n);
    ::pclose(p);
    return out;
}

// The hub's endpoint speaks standard QUIC: a client from outside this project (Debian's build
// of the QUIC library's example client), offering its own ALPN, gets the hub's close for an
// unknown protocol once it shows a certificate, and a TLS alert when it shows none.
TEST(HubStandardClient, AForeignClientGetsTheHubsCloseCode) {
    const std::string program = "/usr/bin/gtlsclient";
    if (::access(program.c_str(), X_OK) != 0)
        GTEST_SKIP() << program << " is missing (Debian package ngtcp2-client)";
    Hub hub;
    hub.start();
    auto key = hub.lib.dir.path / "client.key";
    auto cert = hub.lib.dir.path / "client.crt";
    write_client_identity(key, cert);

    struct Case {
        std::string_view name;
        bool identity;
        std::string_view close; // the close frame the client reads, as it logs it
    };
    const Case cases[] = {
        // An application close: code 400 (0x190) and its reason.
        {"with a certificate", true, "(0x190) frame_type=0 reason_len=16 reason=[unknown protocol]"},
        // TLS alert 116, certificate_required, as a QUIC crypto error (0x100 + 116).
        {"without a certificate", false, "CRYPTO_ERROR(0x174)"},
    };
    for (const auto& c : cases) {
        auto args = c.identity ? " --key=" + key.string() + " --cert=" + cert.string() : std::string();
        auto out = output_of("timeout 30 " + program + " --timeout=5s" + args + " 127.0.0.1 " +
                             std::to_string(hub.port()));
        std::string close;
        std::istringstream lines(out);
        for (std::string line; std::getline(lines, line);)
            if (line.find(" rx ") != std::string::npos &&
                line.find("CONNECTION_CLOSE(") != std::string::npos) {
                close = line;
                break;
            }
        ASSERT_FALSE(close.empty()) << c.name << ": no close received\n" << out;
        EXPECT_NE(close.find(c.close), std::string::npos) << c.name << ": " << close;
    }
}

} // namespace
} // namespace kestrin_core::hub
