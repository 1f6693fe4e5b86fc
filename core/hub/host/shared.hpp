#pragma once
// The hub's shared state as far as membership goes: who is paired, the outstanding pairing
// tickets, the live sync connections of each device and when each last synced. The hosting
// node's accept loop, connection tasks and the core all reach it through one reference.

#include <array>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "core/base.hpp"
#include "core/hub/host/devices.hpp"
#include "core/hub/hub.hpp"
#include "core/hub/ticket.hpp"
#include "core/hub/wire.hpp"
#include "core/net/addr.hpp"
#include "core/protocol.hpp"

namespace kestrin_core::hub::host {

using Clock = std::chrono::steady_clock;

// Expired tickets are remembered this long, so that redeeming one says "expired" rather than
// "not from this hub".
inline constexpr std::chrono::seconds EXPIRED_TICKET_MEMORY{3600};

// A live sync connection as the connection table holds it (weakly). The QUIC layer implements it.
class SyncConnection {
  public:
    virtual ~SyncConnection() = default;
    // Whether the connection has a close reason.
    virtual bool is_closed() const = 0;
    virtual void close(std::uint64_t code, std::string_view reason) = 0;
};

struct OutstandingTicket {
    Clock::time_point expiry;
    std::array<std::uint8_t, ticket::SECRET_SIZE> secret{};
    bool used = false;
};

class Shared {
  public:
    // What the membership lock guards.
    struct Guarded {
        devices::Devices devices;
        // Endpoint id to the device's sync connections; ended ones are dropped lazily.
        std::map<net::EndpointId, std::vector<std::weak_ptr<SyncConnection>>> connections;
    };
    // The membership lock held, with the state it guards.
    struct Gate {
        std::unique_lock<std::mutex> lock;
        Guarded& state;
    };

    Shared(std::string library_id, devices::Devices devices, Clock::duration ticket_ttl,
           std::function<void()> change_hook);

    Gate gate();
    const std::string& library_id() const { return library_id_; }

    // Issues a ticket for the hub at `addr`: a new secret, remembered until an hour after it
    // expires. invalid_params when the address can't be written into a ticket.
    Result<protocol::PairTicket> issue_ticket(const net::HubAddr& addr, Clock::time_point now = Clock::now(),
                                              std::int64_t wall_ms = now_ms());
    // The hub's side of pairing: checks the name, then the secret, marks the ticket used, adds
    // the device and returns the library id. Checks run in that order, so a bad name is
    // reported before a bad secret and a used ticket before an expired one.
    Result<std::string> redeem(const wire::PairRequest& request, const net::EndpointId& peer,
                               Clock::time_point now = Clock::now());
    // Whether the endpoint belongs to a paired device.
    bool is_member(const net::EndpointId& peer);

    // Admits a sync connection at the handshake: false when the peer is not paired. Otherwise
    // drops the peer's ended connections, records this one and returns true.
    bool admit(const net::EndpointId& peer, std::weak_ptr<SyncConnection> connection);
    // The peer's recorded connections, this one included (the per-device limit counts these).
    std::size_t connection_count(const net::EndpointId& peer);

    // Records a served sync of the peer at `ms` (wall clock).
    void record_sync(const net::EndpointId& peer, std::int64_t ms);

    // The paired devices with their connection state and last sync, in list order.
    std::vector<protocol::DeviceInfo> devices();
    // Removes the device that `query` names (id, name, or id prefix), saves devices.json and
    // closes the device's live connections with 403 "device removed".
    Result<protocol::Device> remove_device(std::string_view query);

  private:
    const std::string library_id_;
    const Clock::duration ticket_ttl_;
    const std::function<void()> change_hook_;

    std::mutex guarded_mutex_;
    Guarded guarded_;
    std::mutex tickets_mutex_;
    std::vector<OutstandingTicket> tickets_;
    std::mutex last_sync_mutex_;
    std::map<net::EndpointId, std::int64_t> last_sync_;
};

// The hub's half of a pair exchange on an accepted stream: reads the device's request, redeems
// it and writes the answer (`Paired`, or the error answer of whichever step failed), then
// finishes the sending side. Returns the exchange's outcome. When the answer can't be written,
// that failure is returned and the stream is left unfinished.
Result<std::string> answer_pair(wire::RecvStream& recv, wire::SendStream& send, Shared& shared,
                                const net::EndpointId& peer);

// A device name is 1 to 64 Unicode scalar values, none of them a control character.
bool is_valid_device_name(std::string_view name);

} // namespace kestrin_core::hub::host
