// The endpoint's socket as its owner sees it: closing the endpoint gives the port back at once,
// however long handles to its connections and streams live on in other threads. And what the
// endpoint answers to a packet for a connection it doesn't know: a stateless reset keyed by the
// node key, smaller than the packet, and only a few each second.

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <thread>

#include "core/hub/endpoint/endpoint.hpp"
#include "core/hub/wire.hpp"

namespace kestrin_core::hub::endpoint {
namespace {

using namespace std::chrono_literals;

Result<Endpoint> bind_at(const SecretKey& key, std::uint16_t port, std::vector<std::string> alpns) {
    return Endpoint::bind(Config{.key = key,
                                 .bind = net::SocketAddr::v4({127, 0, 0, 1}, port),
                                 .alpns = std::move(alpns),
                                 .timings = {},
                                 .gate = {}});
}

TEST(HubEndpoint, ClosingFreesThePortWhileHandlesLiveOn) {
    auto hub_key = SecretKey::generate();
    auto device = bind_at(SecretKey::generate(), 0, {});
    ASSERT_TRUE(device.ok()) << device.error().message;
    auto hub = bind_at(hub_key, 0, {std::string(wire::SYNC_ALPN)});
    ASSERT_TRUE(hub.ok()) << hub.error().message;
    const auto port = hub->local_addr().port;
    // The accepting side's connections and streams outlive their endpoints, as they do in a
    // host's task threads that are still ending.
    std::vector<QuicConnection> kept;
    std::vector<Stream> kept_streams;
    for (int round = 0; round < 20; ++round) {
        std::thread server([&] {
            auto incoming = hub->accept();
            if (!incoming)
                return;
            auto conn = incoming->accept();
            if (!conn.ok())
                return;
            if (auto s = conn->accept_bi(after(5s)); s.ok())
                kept_streams.push_back(std::move(*s));
            kept.push_back(std::move(*conn));
        });
        auto conn = device->connect(hub->local_addr(), hub_key.public_key(), wire::SYNC_ALPN, after(5s));
        ASSERT_TRUE(conn.ok()) << conn.error().message;
        auto s = conn->open_bi(after(5s));
        ASSERT_TRUE(s.ok()) << s.error().message;
        const std::uint8_t byte = 1;
        ASSERT_TRUE(s->write(std::span(&byte, 1)).ok());
        server.join();
        ASSERT_EQ(kept_streams.size(), static_cast<std::size_t>(round + 1));

        hub->close();
        // The handles still answer, with failures rather than hangs.
        EXPECT_TRUE(kept.back().close_reason().has_value());
        EXPECT_FALSE(kept.back().open_bi(after(1s)).ok());
        hub = bind_at(hub_key, port, {std::string(wire::SYNC_ALPN)});
        ASSERT_TRUE(hub.ok()) << "round " << round << ": " << hub.error().message;
    }
}

// A plain UDP socket on loopback that sends raw datagrams to one port.
class RawPeer {
  public:
    explicit RawPeer(std::uint16_t port) {
        fd_ = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
        sockaddr_in to{};
        to.sin_family = AF_INET;
        to.sin_port = htons(port);
        to.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        KESTRIN_ASSERT(::connect(fd_, reinterpret_cast<sockaddr*>(&to), sizeof to) == 0, "connects");
    }
    ~RawPeer() { ::close(fd_); }
    void send(const std::vector<std::uint8_t>& d) { (void)::send(fd_, d.data(), d.size(), 0); }
    // The next datagram, or nothing within `wait`.
    std::optional<std::vector<std::uint8_t>> receive(std::chrono::milliseconds wait) {
        pollfd p{fd_, POLLIN, 0};
        if (::poll(&p, 1, static_cast<int>(wait.count())) <= 0)
            return std::nullopt;
        std::vector<std::uint8_t> buf(2048);
        auto n = ::recv(fd_, buf.data(), buf.size(), 0);
        if (n < 0)
            return std::nullopt;
        buf.resize(static_cast<std::size_t>(n));
        return buf;
    }

  private:
    int fd_ = -1;
};

// A short-header packet of `size` bytes for connection id `cid`, as a peer that lost track of
// the endpoint's restart would send.
std::vector<std::uint8_t> stray_packet(std::size_t size, std::uint8_t cid) {
    std::vector<std::uint8_t> p(size, 0x5a);
    p[0] = 0x41;
    for (std::size_t i = 1; i < std::min<std::size_t>(size, 19); ++i)
        p[i] = static_cast<std::uint8_t>(cid + i);
    return p;
}

std::vector<std::uint8_t> token_of(const std::vector<std::uint8_t>& reset) {
    return {reset.end() - 16, reset.end()};
}

TEST(HubEndpoint, AStrayPacketGetsASmallerStatelessResetKeyedByTheNodeKey) {
    auto key = SecretKey::generate();
    auto ep = bind_at(key, 0, {std::string(wire::SYNC_ALPN)});
    ASSERT_TRUE(ep.ok()) << ep.error().message;
    const auto port = ep->local_addr().port;
    RawPeer peer(port);

    struct Case {
        std::size_t size;
        std::optional<std::size_t> reset; // the answer's size; none for a packet too small
    };
    // clang-format off
    const Case cases[] = {
        {1200, 43}, // a full packet: the answer is the size of a small one
        {44, 43},
        {30, 29},   // small packets: one byte less
        {22, 21},   // the smallest answer there is
        {21, {}},   // no smaller reset exists: no answer
        {19, {}},
    };
    // clang-format on
    std::vector<std::uint8_t> first_token;
    for (const auto& c : cases) {
        peer.send(stray_packet(c.size, 7));
        auto got = peer.receive(c.reset ? 2000ms : 200ms);
        if (!c.reset) {
            EXPECT_FALSE(got) << c.size << "-byte packet";
            continue;
        }
        ASSERT_TRUE(got) << c.size << "-byte packet got no reset";
        EXPECT_EQ(got->size(), *c.reset) << c.size << "-byte packet";
        EXPECT_EQ((*got)[0] & 0xc0, 0x40) << "a reset looks like a short-header packet";
        // The token depends on the connection id only, never on the packet's size.
        if (first_token.empty())
            first_token = token_of(*got);
        EXPECT_EQ(token_of(*got), first_token) << c.size << "-byte packet";
    }

    // The same key after a restart gives the same token for the same connection id, which is
    // what lets a restarted node end its previous run's connections; another key does not.
    ep->close();
    auto again = bind_at(key, port, {std::string(wire::SYNC_ALPN)});
    ASSERT_TRUE(again.ok()) << again.error().message;
    peer.send(stray_packet(100, 7));
    auto same = peer.receive(2000ms);
    ASSERT_TRUE(same);
    EXPECT_EQ(token_of(*same), first_token);
    peer.send(stray_packet(100, 8));
    auto other_cid = peer.receive(2000ms);
    ASSERT_TRUE(other_cid);
    EXPECT_NE(token_of(*other_cid), first_token);
    again->close();
    auto other = bind_at(SecretKey::generate(), port, {std::string(wire::SYNC_ALPN)});
    ASSERT_TRUE(other.ok()) << other.error().message;
    peer.send(stray_packet(100, 7));
    auto foreign = peer.receive(2000ms);
    ASSERT_TRUE(foreign);
    EXPECT_NE(token_of(*foreign), first_token);
}

TEST(HubEndpoint, StatelessResetsAreRateLimited) {
    auto ep = bind_at(SecretKey::generate(), 0, {std::string(wire::SYNC_ALPN)});
    ASSERT_TRUE(ep.ok()) << ep.error().message;
    RawPeer peer(ep->local_addr().port);
    auto start = std::chrono::steady_clock::now();
    for (int i = 0; i < 500; ++i)
        peer.send(stray_packet(100, static_cast<std::uint8_t>(i)));
    int answers = 0;
    while (peer.receive(300ms))
        ++answers;
    auto seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    EXPECT_GE(answers, 1);
    // A burst of twenty, then twenty a second.
    EXPECT_LE(answers, 20 + static_cast<int>(20 * seconds) + 1) << "in " << seconds << " s";
}

} // namespace
} // namespace kestrin_core::hub::endpoint
