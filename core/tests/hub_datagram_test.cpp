// Datagram sizes on the wire between two endpoints: handshakes keep to the size every network
// path carries, and afterwards peers on this machine exchange loopback-sized datagrams unless
// told not to. Either way a large stream arrives whole.

#include <gtest/gtest.h>

#include <thread>

#include "core/hub/endpoint/endpoint.hpp"
#include "core/hub/wire.hpp"
#include "core/tests/udp_forwarder.hpp"

namespace kestrin_core::hub::endpoint {
namespace {

using namespace std::chrono_literals;
using testing::UdpForwarder;

Endpoint bind_or_die(const SecretKey& key, std::vector<std::string> alpns, bool loopback_datagrams) {
    auto ep = Endpoint::bind(Config{.key = key,
                                    .bind = net::SocketAddr::v4({127, 0, 0, 1}, 0),
                                    .alpns = std::move(alpns),
                                    .timings = {},
                                    .gate = {},
                                    .loopback_datagrams = loopback_datagrams});
    KESTRIN_ASSERT(ep.ok(), "a loopback endpoint binds");
    return std::move(ep).value();
}

Result<std::string> read_all(Stream& s) {
    std::string out;
    std::vector<std::uint8_t> buf(1 << 16);
    for (;;) {
        auto n = TRY(s.read(buf));
        if (n == 0)
            return out;
        out.append(reinterpret_cast<char*>(buf.data()), n);
    }
}

TEST(HubDatagrams, HandshakesKeepToPathSizeAndLoopbackPeersGoLarger) {
    struct Case {
        bool loopback_datagrams;
        std::size_t least, most; // bounds on the largest datagram after the handshake
    };
    const Case cases[] = {
        {true, 16384, 65000},
        {false, 1000, 1452},
    };
    std::string data(4 << 20, '\0');
    for (std::size_t i = 0; i < data.size(); ++i)
        data[i] = static_cast<char>(i * 31 + (i >> 11));

    for (const auto& c : cases) {
        auto hub_key = SecretKey::generate();
        auto hub = bind_or_die(hub_key, {std::string(wire::SYNC_ALPN)}, c.loopback_datagrams);
        // Echoes one stream back.
        std::thread server([&] {
            auto incoming = hub.accept();
            if (!incoming)
                return;
            auto conn = incoming->accept();
            if (!conn.ok())
                return;
            auto s = conn->accept_bi();
            if (!s.ok())
                return;
            auto got = read_all(*s);
            if (got.ok() &&
                s->write(std::span(reinterpret_cast<const std::uint8_t*>(got->data()), got->size())).ok() &&
                s->finish().ok())
                (void)s->stopped(after(10s));
        });
        UdpForwarder fwd(hub.local_addr().port);
        auto device = bind_or_die(SecretKey::generate(), {}, c.loopback_datagrams);
        auto conn = device.connect(fwd.addr(), hub_key.public_key(), wire::SYNC_ALPN, after(5s));
        ASSERT_TRUE(conn.ok()) << conn.error().message;
        auto s = conn->open_bi(after(5s));
        ASSERT_TRUE(s.ok()) << s.error().message;
        s->set_deadline(after(60s));
        ASSERT_TRUE(
            s->write(std::span(reinterpret_cast<const std::uint8_t*>(data.data()), data.size())).ok());
        ASSERT_TRUE(s->finish().ok());
        auto echoed = read_all(*s);
        ASSERT_TRUE(echoed.ok()) << echoed.error().message;
        EXPECT_TRUE(*echoed == data) << "loopback datagrams " << c.loopback_datagrams;

        // Padded handshake datagrams at the loopback size would fill the first congestion
        // window and stall the handshake's last flight.
        EXPECT_LE(fwd.largest_initial(), 1200u) << "loopback datagrams " << c.loopback_datagrams;
        EXPECT_GE(fwd.largest_short(), c.least) << "loopback datagrams " << c.loopback_datagrams;
        EXPECT_LE(fwd.largest_short(), c.most) << "loopback datagrams " << c.loopback_datagrams;
        conn->close(0, "");
        hub.close();
        server.join();
    }
}

} // namespace
} // namespace kestrin_core::hub::endpoint
