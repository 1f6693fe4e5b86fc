#pragma once
// The hosting node: the library's endpoint that devices pair with and sync against. It admits
// connections under fixed limits, serves pair and sync exchanges, and pushes an event to every
// connected device when the library changes. Runs on threads of its own; every call here is
// safe from any thread.

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <string_view>

#include "core/base.hpp"
#include "core/hub/endpoint/endpoint.hpp"
#include "core/hub/host/shared.hpp"
#include "core/hub/hub.hpp"
#include "core/protocol.hpp"
#include "core/store/syncing.hpp"

namespace kestrin_core::hub::host {

inline constexpr std::size_t HANDSHAKE_PERMITS = 64;
inline constexpr std::size_t SYNC_PERMITS = 64;
inline constexpr std::size_t PAIR_PERMITS = 4;
inline constexpr std::size_t DEVICE_CONNECTION_LIMIT = 4;
inline constexpr std::uint64_t MAX_BIDI_STREAMS = 4;
inline constexpr std::size_t CHANGE_CHANNEL_CAPACITY = 256;
inline constexpr std::chrono::seconds HANDSHAKE_TIMEOUT{10};
inline constexpr std::chrono::seconds PAIR_TIMEOUT{30};
inline constexpr std::chrono::seconds SYNC_TIMEOUT{300};
inline constexpr std::chrono::seconds EVENT_PUSH_TIMEOUT{10};
inline constexpr std::chrono::seconds SHUTDOWN_TIMEOUT{2};
inline constexpr std::chrono::seconds TICKET_TTL{600};

// The hub's UDP port, remembered in the home so that paired devices find a restarted hub at the
// addresses their ticket gave.
inline constexpr std::string_view PORT_FILE = "hub.port";

// The node's durations; tests shorten them.
struct HostTimings {
    std::chrono::milliseconds pair = PAIR_TIMEOUT;
    std::chrono::milliseconds sync = SYNC_TIMEOUT;
    std::chrono::milliseconds event_push = EVENT_PUSH_TIMEOUT;
    endpoint::Timings transport{.handshake = HANDSHAKE_TIMEOUT,
                                .idle = std::chrono::seconds(30),
                                .keep_alive = std::chrono::seconds(0)};
};

// What the core hands to the node. The store is reached only through these callbacks, which
// take the store's lock themselves.
struct HostConfig {
    std::filesystem::path home;
    Net net;
    SecretKey key;
    std::string library_id;
    // The store's serve step for one device's push.
    std::function<Result<store::syncing::Served>(const protocol::SyncRequest&)> serve;
    // The store's change_seq now (0 when unreadable), for an event after lost notices.
    std::function<std::int64_t()> change_seq;
    // Tells the core's own clients that the library changed.
    std::function<void()> change_hook;
    std::chrono::milliseconds ticket_ttl = TICKET_TTL;
    HostTimings timings;
};

// The library id of a store that may host: a hub's store or a hosting device's; `wrong_store`
// for any other.
Result<std::string> hosting_library_id(store::Store& store);

class Host {
  public:
    // Loads devices.json, binds the endpoint (at the remembered port when it is free) and
    // starts accepting.
    static Result<std::unique_ptr<Host>> start(HostConfig config);
    // Shuts down: the endpoint closes and every connection ends, within about 2 seconds.
    ~Host();
    Host(const Host&) = delete;
    Host& operator=(const Host&) = delete;

    // Issues a pairing ticket for this node's address.
    Result<protocol::PairTicket> pair();
    std::vector<protocol::DeviceInfo> devices();
    Result<protocol::Device> remove_device(std::string_view query);
    // A change made through the core: every connected device gets an event.
    void notify_change(std::int64_t cursor);
    // Where devices reach this node.
    net::HubAddr addr() const;

    struct Node;

  private:
    explicit Host(std::shared_ptr<Node> node);
    std::shared_ptr<Node> node_;
};

} // namespace kestrin_core::hub::host
