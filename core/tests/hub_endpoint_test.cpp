// The endpoint's socket as its owner sees it: closing the endpoint gives the port back at once,
// however long handles to its connections and streams live on in other threads.

#include <gtest/gtest.h>

#include <thread>

#include "core/hub/endpoint/endpoint.hpp"
#include "core/hub/wire.hpp"

namespace kestrin_core::hub::endpoint {
namespace {

using namespace std::chrono_literals;

Result<Endpoint> bind_at(const SecretKey& key, std::uint16_t port, std::vector<std::string> alpns) {
    return Endpoint::bind(Config{.key = key,
                                 .bind = SocketAddr::v4({127, 0, 0, 1}, port),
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
    std::vector<Connection> kept;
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

} // namespace
} // namespace kestrin_core::hub::endpoint
