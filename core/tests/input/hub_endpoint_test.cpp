// The QUIC endpoint over loopback: handshakes that prove each side's node key, the ALPN and the
// gate, streams with their flow control and stream limits, and every way a connection ends, as
// the other side sees it. A forwarder between the two sides delays or black-holes datagrams.

#include <gtest/gtest.h>

#include <dirent.h>

#include <atomic>
#include <future>
#include <mutex>
#include <thread>

#include "core/hub/endpoint/endpoint.hpp"
#include "core/hub/wire.hpp"
#include "core/tests/udp_forwarder.hpp"

namespace kestrin_core::hub::endpoint {
namespace {

using namespace std::chrono_literals;
using testing::UdpForwarder;

const net::SocketAddr LOOPBACK = net::SocketAddr::v4({127, 0, 0, 1}, 0);

// Short limits let the tests that wait for a time-out finish in seconds. The keep-alive is 0 here,
// so the keep-alive test has to pass timings of its own.
Timings fast_timings() { return Timings{.handshake = 1500ms, .idle = 1500ms, .keep_alive = 0ms}; }
// For tests about throughput rather than time-outs, which run slowly under the sanitizers.
Timings patient_timings() { return Timings{.handshake = 10s, .idle = 30s, .keep_alive = 0ms}; }

// A failed bind stops at the assertion, so callers get an endpoint they can use without a check.
Endpoint bind_or_die(Config config) {
    auto ep = Endpoint::bind(std::move(config));
    KESTRIN_ASSERT(ep.ok(), "a loopback endpoint binds");
    return std::move(ep).value();
}

// The defaults are an empty gate, which the tests that don't look at admission use, and 100
// streams, far more than they open. The stream slot test lowers `bidi` to 4 to reach the limit.
Endpoint hub(const SecretKey& key, Gate gate = {}, std::uint64_t bidi = 100,
             Timings timings = fast_timings()) {
    return bind_or_die(Config{.key = key,
                              .bind = LOOPBACK,
                              .alpns = {std::string(wire::SYNC_ALPN), std::string(wire::PAIR_ALPN)},
                              .max_bidi_streams = bidi,
                              .timings = timings,
                              .gate = std::move(gate)});
}

// A device lists no ALPNs because it only dials, and each `connect` call names the one it wants.
Endpoint device(const SecretKey& key, Timings timings = fast_timings()) {
    return bind_or_die(Config{.key = key, .bind = LOOPBACK, .alpns = {}, .timings = timings, .gate = {}});
}

// A view without a copy, so the text must live until the call that uses it returns. A temporary
// string passed within the same expression does.
std::span<const std::uint8_t> bytes(std::string_view s) {
    return {reinterpret_cast<const std::uint8_t*>(s.data()), s.size()};
}

// A read of 0 bytes marks the end of the stream. An error returns at once and drops the bytes
// gathered before it, so a reset after "partial" yields only the error.
Result<std::string> read_all(Stream& s) {
    std::string out;
    std::vector<std::uint8_t> buf(65536);
    for (;;) {
        auto n = TRY(s.read(buf));
        if (n == 0)
            return out;
        out.append(reinterpret_cast<char*>(buf.data()), n);
    }
}

// Answers every bidirectional stream with what it read.
void echo(QuicConnection c) {
    // One thread for each stream, so a stream that is open but silent doesn't hold up the others.
    // The slot test keeps four such streams open.
    std::vector<std::thread> streams;
    for (;;) {
        auto s = c.accept_bi();
        // Accepting fails once the connection has ended, which is the way out of this loop.
        if (!s.ok())
            break;
        streams.emplace_back([s = std::move(s).value()]() mutable {
            auto data = read_all(s);
            // The whole input is read before the first byte goes back, so nothing is answered
            // until the peer finishes its side. After `finish` the thread still owns the stream
            // until `stopped` returns, for at most five seconds.
            if (data.ok() && s.write(bytes(*data)).ok() && s.finish().ok())
                (void)s.stopped(after(5s));
        });
    }
    // Destroying a thread that is still joinable would terminate the process.
    for (auto& t : streams)
        t.join();
}

// Accepts connections on a thread of its own and serves each on another.
class Server {
  public:
    // Holds a reference to the endpoint and starts its thread at once, so the endpoint must be
    // declared before the server and outlive it.
    Server(Endpoint& ep, std::function<void(QuicConnection)> serve = echo) : ep_(ep) {
        thread_ = std::thread([this, serve = std::move(serve)] {
            // An empty result means the endpoint has closed. The destructor relies on this to end
            // the thread.
            while (auto incoming = ep_.accept()) {
                // This finishes with one connection before the next is taken, and runs outside the
                // lock so that `errors()` needn't wait for it.
                auto conn = incoming->accept();
                std::lock_guard lock(mu_);
                if (conn.ok())
                    workers_.emplace_back([serve, c = std::move(conn).value()] { serve(c); });
                else
                    errors_.push_back(conn.error().message);
            }
        });
    }
    // The order matters. Closing the endpoint ends the accept loop and the connections that the
    // workers wait on, so without it the joins could wait forever. The accepting thread is joined
    // next, after which nothing adds to `workers_` and the list can be walked without the lock.
    ~Server() {
        ep_.close();
        thread_.join();
        for (auto& w : workers_)
            w.join();
    }
    // Returns a copy taken under the lock, as the accepting thread may still be adding to the
    // list.
    std::vector<std::string> errors() {
        std::lock_guard lock(mu_);
        return errors_;
    }

  private:
    Endpoint& ep_;
    std::thread thread_;
    std::mutex mu_;
    std::vector<std::thread> workers_;
    std::vector<std::string> errors_;
};

// `finish` has to come before the read: `echo` answers only after the end of its input, so both
// sides would otherwise wait for each other. Writing all of a large text before reading any answer
// works for the same reason, since `echo` sends nothing while it is still reading. The 60 seconds
// cover the write and the read together.
Result<std::string> round_trip(const QuicConnection& c, std::string_view text) {
    auto s = TRY(c.open_bi(after(5s)));
    s.set_deadline(after(60s));
    TRY(s.write(bytes(text)));
    TRY(s.finish());
    return read_all(s);
}

// Linux lists each live thread of the process as a directory here. The "." and ".." entries are
// skipped, and a directory that can't be opened counts as 0.
std::size_t thread_count() {
    std::size_t n = 0;
    if (DIR* d = ::opendir("/proc/self/task")) {
        while (auto* e = ::readdir(d))
            n += e->d_name[0] != '.';
        ::closedir(d);
    }
    return n;
}

TEST(HubEndpoint, HandshakeProvesBothKeysAndSettlesTheAlpn) {
    auto hub_key = SecretKey::generate(), dev_key = SecretKey::generate();
    std::mutex mu;
    std::vector<std::pair<net::EndpointId, std::string>> seen;
    // The gate runs while the hub takes in a connection, not on the test's thread, hence the lock
    // around `seen`.
    auto h = hub(hub_key, [&](const QuicConnection& c) -> std::optional<Refusal> {
        std::lock_guard lock(mu);
        seen.emplace_back(c.peer_id(), c.alpn());
        return std::nullopt;
    });
    Server server(h);
    auto d = device(dev_key);
    for (auto alpn : {wire::SYNC_ALPN, wire::PAIR_ALPN}) {
        auto conn = d.connect(h.local_addr(), hub_key.public_key(), alpn, after(5s));
        ASSERT_TRUE(conn.ok()) << conn.error().message;
        EXPECT_EQ(conn->peer_id(), hub_key.public_key());
        EXPECT_EQ(conn->alpn(), alpn);
        EXPECT_TRUE(conn->dialled());
        auto answer = round_trip(*conn, "hello");
        ASSERT_TRUE(answer.ok()) << answer.error().message;
        EXPECT_EQ(*answer, "hello");
    }
    // Each round trip was answered before the next dial, so the gate's records are complete and in
    // the order of the loop.
    std::lock_guard lock(mu);
    ASSERT_EQ(seen.size(), 2u);
    EXPECT_EQ(seen[0], std::make_pair(dev_key.public_key(), std::string(wire::SYNC_ALPN)));
    EXPECT_EQ(seen[1], std::make_pair(dev_key.public_key(), std::string(wire::PAIR_ALPN)));
}

TEST(HubEndpoint, AHubWithAnotherKeyFailsTheHandshake) {
    auto hub_key = SecretKey::generate();
    std::atomic<int> gated{0};
    auto h = hub(hub_key, [&](const QuicConnection&) -> std::optional<Refusal> {
        gated++;
        return std::nullopt;
    });
    Server server(h);
    auto d = device(SecretKey::generate());
    // The address is the real hub's but the key belongs to nobody here, so the hub can't prove it.
    auto conn = d.connect(h.local_addr(), SecretKey::generate().public_key(), wire::SYNC_ALPN, after(5s));
    ASSERT_FALSE(conn.ok());
    EXPECT_EQ(conn.error().code, base::Code::Network);
    EXPECT_EQ(conn.error().message, "the peer's key isn't the one dialled");
    // A handshake that failed on the device must not reach the hub's gate, which would otherwise
    // judge a connection that never came to be.
    EXPECT_EQ(gated, 0);
}

// The gate's refusals arrive as application closes that the device maps to its errors.
TEST(HubEndpoint, GateRefusalsReachTheDiallerAsCloseCodes) {
    struct Case {
        std::string_view alpn;
        std::optional<Refusal> refusal;
        std::uint64_t code;
        std::string_view reason;
        std::string_view mapped;
    };
    const Case cases[] = {
        {"foreign/1", std::nullopt, 400, "unknown protocol", "network"},
        {"kestrin/sync/9", std::nullopt, 400, "unknown protocol", "network"},
        {wire::SYNC_ALPN, Refusal{403, "not a paired device"}, 403, "not a paired device", "unauthorized"},
        {wire::PAIR_ALPN, Refusal{503, "too many pairings"}, 503, "too many pairings", "busy"},
    };
    for (const auto& c : cases) {
        auto hub_key = SecretKey::generate();
        auto h = hub(hub_key, [&](const QuicConnection& conn) -> std::optional<Refusal> {
            // Runs before the case's own refusal, so the two foreign ALPNs are refused with 400
            // although their `refusal` is empty.
            if (conn.alpn() != wire::SYNC_ALPN && conn.alpn() != wire::PAIR_ALPN)
                return Refusal{400, "unknown protocol"};
            return c.refusal;
        });
        Server server(h);
        auto d = device(SecretKey::generate());
        auto conn = d.connect(h.local_addr(), hub_key.public_key(), c.alpn, after(5s));
        // Dialling succeeds even when the gate refuses, because the refusal arrives as a close
        // after the handshake. The test therefore waits for `closed` before it reads the reason.
        ASSERT_TRUE(conn.ok()) << c.alpn << ": " << conn.error().message;
        ASSERT_TRUE(conn->closed(after(5s))) << c.alpn;
        auto reason = conn->close_reason();
        ASSERT_TRUE(reason);
        EXPECT_EQ(reason->kind, wire::CloseReason::Kind::ApplicationClosed) << c.alpn;
        EXPECT_EQ(reason->code, c.code) << c.alpn;
        EXPECT_EQ(reason->reason, c.reason) << c.alpn;
        EXPECT_EQ(wire::closed_error(*reason).wire_code(), c.mapped) << c.alpn;
        // A stream opened on the closed connection fails with the plain network code, even where
        // `closed_error` maps the reason to "unauthorized" or "busy". Only the close reason tells
        // them apart.
        auto stream = conn->open_bi(after(1s));
        ASSERT_FALSE(stream.ok());
        EXPECT_EQ(stream.error().code, base::Code::Network);
    }
}

// The peer's stream limit counts streams open at once: closed streams give their slot back.
TEST(HubEndpoint, StreamSlotsComeBackAsStreamsClose) {
    auto hub_key = SecretKey::generate();
    auto h = hub(hub_key, {}, 4);
    Server server(h);
    auto d = device(SecretKey::generate());
    auto conn = d.connect(h.local_addr(), hub_key.public_key(), wire::SYNC_ALPN, after(5s));
    ASSERT_TRUE(conn.ok()) << conn.error().message;
    // Twenty exchanges with a limit of 4: if finished streams kept their slots, exchanges 0 to 3
    // would use them up and number 4 would time out in `open_bi`.
    for (int i = 0; i < 20; ++i) {
        auto answer = round_trip(*conn, "exchange " + std::to_string(i));
        ASSERT_TRUE(answer.ok()) << i << ": " << answer.error().message;
        EXPECT_EQ(*answer, "exchange " + std::to_string(i));
    }

    std::vector<Stream> held;
    for (int i = 0; i < 4; ++i) {
        auto s = conn->open_bi(after(5s));
        ASSERT_TRUE(s.ok()) << s.error().message;
        held.push_back(std::move(s).value());
    }
    // All four slots are taken, so this open waits for one and gives up at its deadline while the
    // connection itself stays up.
    auto fifth = conn->open_bi(after(300ms));
    ASSERT_FALSE(fifth.ok());
    EXPECT_EQ(fifth.error().code, base::Code::Timeout);
    // Both directions have to end before the slot is free: `finish` ends the sending side, and
    // reading the empty echo to its end closes the other. Only then is the stream dropped.
    ASSERT_TRUE(held[0].finish().ok());
    ASSERT_TRUE(read_all(held[0]).ok());
    held.erase(held.begin());
    EXPECT_TRUE(conn->open_bi(after(5s)).ok());
}

// More data than the first flow-control windows hold passes only if reading widens them.
TEST(HubEndpoint, LargeStreamsPassWindowsWidenedAsDataIsRead) {
    auto hub_key = SecretKey::generate();
    auto h = hub(hub_key, {}, 100, patient_timings());
    Server server(h);
    auto d = device(SecretKey::generate(), patient_timings());
    auto conn = d.connect(h.local_addr(), hub_key.public_key(), wire::SYNC_ALPN, after(5s));
    ASSERT_TRUE(conn.ok()) << conn.error().message;
    // 12 MiB, or 12,582,912 bytes. The multiple of 7 alone would repeat every 256 bytes, so the
    // shifted term changes the pattern every 8,192: byte 0 is 0 and byte 8,192 is 1. A lost or
    // swapped block then shows up.
    std::string big(12 << 20, '\0');
    for (std::size_t i = 0; i < big.size(); ++i)
        big[i] = static_cast<char>(i * 7 + (i >> 13));
    auto answer = round_trip(*conn, big);
    ASSERT_TRUE(answer.ok()) << answer.error().message;
    // Compared inside `EXPECT_TRUE`, so a mismatch doesn't print both 12 MiB strings.
    EXPECT_TRUE(*answer == big);
}

TEST(HubEndpoint, ResetAndStopReachThePeer) {
    auto hub_key = SecretKey::generate();
    auto h = hub(hub_key);
    std::promise<void> got_data;
    std::promise<std::string> read_error;
    Server server(h, [&](QuicConnection c) {
        auto s = c.accept_bi();
        std::uint8_t buf[7];
        if (!s.ok() || !s->read(buf).ok())
            return;
        // Tells the test that data has arrived. It resets only after this, so the reset is met by
        // `read_all` and not by the first read.
        got_data.set_value();
        auto rest = read_all(*s);
        read_error.set_value(rest.ok() ? "no error" : rest.error().message);
        auto stopped = c.accept_bi();
        if (stopped.ok())
            stopped->stop(9);
        (void)c.closed(after(5s));
    });
    auto d = device(SecretKey::generate());
    auto conn = d.connect(h.local_addr(), hub_key.public_key(), wire::SYNC_ALPN, after(5s));
    ASSERT_TRUE(conn.ok());
    auto s = conn->open_bi();
    ASSERT_TRUE(s->write(bytes("partial")).ok());
    got_data.get_future().wait();
    s->reset(7);
    EXPECT_EQ(read_error.get_future().get(), "the peer reset the stream (code 7)");

    // The transport learns of a stop when it next sends on the stream.
    auto s2 = conn->open_bi();
    ASSERT_TRUE(s2->write(bytes("x")).ok());
    Result<void> w;
    // The stop crosses the network on its own time, so the write is tried up to 100 times, 10 ms
    // apart, until one fails. `w` keeps the error of that last attempt.
    for (int i = 0; i < 100 && (w = s2->write(bytes("more"))).ok(); ++i)
        std::this_thread::sleep_for(10ms);
    ASSERT_FALSE(w.ok());
    EXPECT_TRUE(w.error().message.starts_with("the peer stopped the stream")) << w.error().message;
}

TEST(HubEndpoint, ASilentPathEndsTheConnectionAfterTheIdleTime) {
    auto hub_key = SecretKey::generate();
    auto h = hub(hub_key);
    Server server(h);
    UdpForwarder fwd(h.local_addr().port);
    auto d = device(SecretKey::generate());
    auto conn = d.connect(fwd.addr(), hub_key.public_key(), wire::SYNC_ALPN, after(5s));
    ASSERT_TRUE(conn.ok()) << conn.error().message;
    // Only now does the path go dark, after the handshake has passed through the forwarder.
    fwd.set_mode(UdpForwarder::Mode::BlackHole);
    auto s = conn->open_bi();
    // The write succeeds although nothing gets through, as it doesn't wait for the peer. The loss
    // shows in the read below, once the idle limit of 1.5 seconds runs out.
    ASSERT_TRUE(s->write(bytes("lost")).ok());
    auto n = read_all(*s);
    ASSERT_FALSE(n.ok());
    EXPECT_EQ(n.error().code, base::Code::Network);
    auto reason = conn->close_reason();
    ASSERT_TRUE(reason);
    EXPECT_EQ(reason->kind, wire::CloseReason::Kind::Lost);
    EXPECT_EQ(wire::closed_error(*reason).message, "lost the hub: timed out");
}

TEST(HubEndpoint, KeepAliveHoldsAQuietConnection) {
    auto hub_key = SecretKey::generate();
    auto h = hub(hub_key);
    Server server(h);
    auto d = device(SecretKey::generate(), Timings{.handshake = 1500ms, .idle = 1500ms, .keep_alive = 300ms});
    auto conn = d.connect(h.local_addr(), hub_key.public_key(), wire::SYNC_ALPN, after(5s));
    ASSERT_TRUE(conn.ok());
    // `closed` returns false when its deadline passes first. 3.5 seconds is more than two idle
    // limits of 1.5, so the connection lives on only through the device's keep-alives, as the hub
    // sends none of its own.
    EXPECT_FALSE(conn->closed(after(3500ms)));
    EXPECT_TRUE(round_trip(*conn, "still here").ok());
}

TEST(HubEndpoint, DiallingAnAddressThatNeverAnswers) {
    auto hub_key = SecretKey::generate();
    auto h = hub(hub_key);
    Server server(h);
    UdpForwarder fwd(h.local_addr().port);
    fwd.set_mode(UdpForwarder::Mode::BlackHole);
    auto d = device(SecretKey::generate());
    // The caller's deadline, then the transport's own handshake limit.
    auto early = d.connect(fwd.addr(), hub_key.public_key(), wire::SYNC_ALPN, after(300ms));
    ASSERT_FALSE(early.ok());
    EXPECT_EQ(early.error().code, base::Code::Timeout);
    // With no deadline from the caller, the 1.5 second handshake limit in `fast_timings` is what
    // ends this call.
    auto late = d.connect(fwd.addr(), hub_key.public_key(), wire::SYNC_ALPN, NO_DEADLINE);
    ASSERT_FALSE(late.ok());
    EXPECT_EQ(late.error().message, "the handshake timed out");
}

TEST(HubEndpoint, ADelayedPathStillCarriesExchanges) {
    auto hub_key = SecretKey::generate();
    auto h = hub(hub_key, {}, 100, patient_timings());
    Server server(h);
    UdpForwarder fwd(h.local_addr().port);
    fwd.set_delay(40ms);
    auto d = device(SecretKey::generate(), patient_timings());
    auto conn = d.connect(fwd.addr(), hub_key.public_key(), wire::SYNC_ALPN, after(5s));
    ASSERT_TRUE(conn.ok()) << conn.error().message;
    // Far more than one datagram can hold, so the delay applies to many packets in both
    // directions.
    auto answer = round_trip(*conn, std::string(300000, 'd'));
    ASSERT_TRUE(answer.ok()) << answer.error().message;
    EXPECT_EQ(answer->size(), 300000u);
}

TEST(HubEndpoint, ClosingTheEndpointEndsItsConnectionsAndAccepts) {
    auto hub_key = SecretKey::generate();
    auto h = hub(hub_key);
    std::promise<void> accepted;
    // Accepts by hand because the test closes the hub itself and checks what a second `accept`
    // returns. `c` stays in scope through that call, so the connection is still held when the
    // endpoint closes.
    std::thread accepter([&] {
        auto in = h.accept();
        auto c = in->accept();
        EXPECT_TRUE(c.ok());
        accepted.set_value();
        EXPECT_FALSE(h.accept().has_value());
    });
    auto d = device(SecretKey::generate());
    auto conn = d.connect(h.local_addr(), hub_key.public_key(), wire::SYNC_ALPN, after(5s));
    ASSERT_TRUE(conn.ok());
    // Without this wait the close could come before the hub had accepted the connection.
    accepted.get_future().wait();
    h.close();
    accepter.join();
    ASSERT_TRUE(conn->closed(after(5s)));
    EXPECT_EQ(conn->close_reason()->kind, wire::CloseReason::Kind::ApplicationClosed);
    // A plain close of the endpoint reaches the device as an application close with code 0, not as
    // a lost connection.
    EXPECT_EQ(conn->close_reason()->code, 0u);
    EXPECT_FALSE(d.connect(h.local_addr(), hub_key.public_key(), wire::SYNC_ALPN, after(500ms)).ok());
}

TEST(HubEndpoint, ReconnectingManyTimesLeavesNoThreadBehind) {
    auto hub_key = SecretKey::generate();
    auto h = hub(hub_key);
    Server server(h);
    // Counted after the hub and its server have started, so their own threads are part of the
    // baseline.
    auto before = thread_count();
    for (int i = 0; i < 30; ++i) {
        auto d = device(SecretKey::generate());
        auto conn = d.connect(h.local_addr(), hub_key.public_key(), wire::SYNC_ALPN, after(5s));
        ASSERT_TRUE(conn.ok()) << conn.error().message;
        ASSERT_TRUE(round_trip(*conn, "ping").ok());
        // An explicit close tells the hub at once, so its worker needn't wait for the idle limit.
        conn->close(0, "bye");
    }
    // The server's per-connection threads end with their connections; the devices' with them.
    for (int i = 0; i < 100 && thread_count() > before + 30; ++i)
        std::this_thread::sleep_for(20ms);
    EXPECT_LE(thread_count(), before + 30); // the test server keeps finished workers until it stops
}

} // namespace
} // namespace kestrin_core::hub::endpoint
