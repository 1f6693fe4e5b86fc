#pragma once
// The device's side of its hub: binding the device's endpoint, dialling the hub, pairing once
// with a ticket, and the link that carries sync rounds and listens for the hub's change events.
// Every call blocks its caller; the link's listener runs on a thread of its own.

#include <chrono>
#include <functional>
#include <memory>
#include <string_view>

#include "core/hub/endpoint/endpoint.hpp"
#include "core/hub/hub.hpp"
#include "core/hub/ticket.hpp"
#include "core/hub/wire.hpp"
#include "core/sync.hpp"

namespace kestrin_core::hub::link {

inline constexpr std::chrono::seconds DIAL_TIMEOUT{20};
inline constexpr std::chrono::seconds SYNC_ANSWER_TIMEOUT{300};
inline constexpr int SYNC_ATTEMPTS = 2;
inline constexpr std::chrono::seconds ENDPOINT_CLOSE_TIMEOUT{2};
inline constexpr std::chrono::seconds EVENT_RETRY_START{1};
inline constexpr std::chrono::seconds EVENT_RETRY_MAX{60};

// The link's durations; tests shorten them.
struct Timings {
    std::chrono::milliseconds dial = DIAL_TIMEOUT;
    std::chrono::milliseconds sync_answer = SYNC_ANSWER_TIMEOUT;
    std::chrono::milliseconds retry_start = EVENT_RETRY_START;
    std::chrono::milliseconds retry_max = EVENT_RETRY_MAX;
    // The kept sync connection pings the hub, so a quiet link stays up and a dead one is noticed.
    endpoint::Timings transport{.handshake = std::chrono::seconds(10),
                                .idle = std::chrono::seconds(30),
                                .keep_alive = std::chrono::seconds(10)};
};

// A bound endpoint for the network choice: loopback for Local, every interface otherwise. A
// relay URL is checked but not used: relays are not supported.
Result<endpoint::Endpoint> bind(const Net& net, const SecretKey& key, const endpoint::Timings& timings);

// One connection to the hub on `alpn`, tried at each direct address in turn.
Result<endpoint::QuicConnection> dial(const endpoint::Endpoint& ep, const net::EndpointAddr& hub,
                                      std::string_view alpn, std::chrono::milliseconds timeout);

// The pair exchange on an endpoint that is already bound.
Result<wire::Paired> pair_exchange(const endpoint::Endpoint& ep, const ticket::Ticket& ticket,
                                   std::string_view name, const Timings& timings = {});
// Pairs with the ticket's hub from an endpoint of its own, closed again before it returns.
Result<wire::Paired> pair(const SecretKey& key, const Net& net, const ticket::Ticket& ticket,
                          std::string_view name, const Timings& timings = {});

class HubLink final : public sync::Transport {
  public:
    // Binds the endpoint and starts the listener. `schedule_sync` is called on every
    // (re)connection and every "changed" event; it must not keep the core alive.
    static Result<std::unique_ptr<HubLink>> connect(const SecretKey& key, const Net& net,
                                                    const net::HubAddr& hub,
                                                    std::function<void()> schedule_sync,
                                                    Timings timings = {});
    // Stops the listener and closes the endpoint; returns within about 2 seconds.
    ~HubLink() override;
    HubLink(const HubLink&) = delete;
    HubLink& operator=(const HubLink&) = delete;

    // Whether the listener holds a live connection to the hub. Never blocks.
    bool is_connected() const;
    // One sync exchange, tried once more on a new connection after a network failure.
    Result<protocol::SyncResponse> sync(const protocol::SyncRequest& request) override;
    // The pair exchange from this link's endpoint.
    Result<wire::Paired> pair(const ticket::Ticket& ticket, std::string_view name);

    struct Inner;

  private:
    explicit HubLink(std::shared_ptr<Inner> inner);
    std::shared_ptr<Inner> inner_;
};

} // namespace kestrin_core::hub::link
