#pragma once
// What the core needs of the peer-to-peer hub and of the store's sync bookkeeping, as one
// small interface: the store's sign-in and hosting records, the device's link to its hub,
// pairing, and the hosting node. The heavy hub types stay behind it.

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/base.hpp"
#include "core/hub/hub.hpp"
#include "core/protocol.hpp"

namespace kestrin_core::store {
class Store;
}

namespace kestrin_core::hub::link {
class HubLink;
}

namespace kestrin_core::hub::host {
class Host;
}

namespace kestrin_core::server {
class Core;
struct SharedStore;
} // namespace kestrin_core::server

namespace kestrin_core::server::hub_seam {

// What the core uses of a library's sync configuration.
struct SyncConfig {
    std::string server; // "hub:" and the hub's endpoint id
    net::HubAddr hub;   // where the hub was when the library paired
};

// The caller holds the store lock for each of these.
Result<std::optional<SyncConfig>> sync_config(store::Store& store);
Result<void> clear_sync_config(store::Store& store);
// Sets or clears the hosting flag: `wrong_store` on a hub's store, `conflict` when turning it
// on for a library signed in to a hub; the value already stored changes nothing.
Result<void> set_hosting(store::Store& store, bool on);
// Whether local changes wait to be pushed.
Result<bool> has_pending(store::Store& store);

struct SyncCounts {
    std::uint64_t pushed = 0;
    std::uint64_t pulled = 0;
    std::uint64_t applied = 0; // pulled changes the store took
};

// A device's live link to its hub, shared by the core and its syncs. Dropping it stops the
// link's listener and closes its endpoint within about two seconds.
class Link {
  public:
    explicit Link(std::unique_ptr<hub::link::HubLink> link);
    ~Link();
    Link(const Link&) = delete;
    Link& operator=(const Link&) = delete;

    bool is_connected() const;
    // One sync exchange over this link, under the core's store lock where it touches the store.
    Result<SyncCounts> sync_once(SharedStore& store);
    hub::link::HubLink& hub_link() { return *link_; }

  private:
    std::unique_ptr<hub::link::HubLink> link_;
};

// Builds the link of a library signed in to the hub at `hub`, with the home's node key. When
// the hub announces a change, or the link (re)connects, the link calls Core::schedule_sync
// through `core` if the core still exists; it never keeps the core alive.
Result<std::shared_ptr<Link>> connect(const std::filesystem::path& home, const hub::Net& net,
                                      const net::HubAddr& hub, std::weak_ptr<Core> core);

// Pairing with a hub from its ticket: the hub's library id, and the step that stores the new
// sync configuration (run under the store lock).
struct Paired {
    std::string library_id;
    std::function<Result<void>(store::Store&)> save;
};
// Pairs over `link`'s endpoint when one is held, else over a fresh endpoint with the home's
// node key: `bad_ticket` for a ticket that doesn't parse, the hub's or network's errors
// otherwise.
Result<Paired> pair(const std::filesystem::path& home, const hub::Net& net, Link* link,
                    std::string_view ticket, const std::string& name);
// The name a device pairs under when none is given.
std::string default_device_name();

// How long a pairing ticket stays redeemable.
inline constexpr std::chrono::seconds TICKET_LIFETIME{600};

// A running hosting node. Dropping it shuts the node down: its endpoint closes and every
// connection ends within about two seconds.
class Hosting {
  public:
    Hosting(std::unique_ptr<hub::host::Host> host, std::string endpoint_id);
    ~Hosting();
    Hosting(const Hosting&) = delete;
    Hosting& operator=(const Hosting&) = delete;

    std::vector<protocol::DeviceInfo> devices();
    const std::string& endpoint_id() const { return endpoint_id_; }
    Result<protocol::PairTicket> pair_ticket();
    Result<protocol::Device> remove_device(std::string_view id_or_name);
    // Tells the connected devices that the library changed up to `cursor`; the origin is the
    // node itself, so every device hears of it.
    void changes(std::int64_t cursor);

  private:
    std::unique_ptr<hub::host::Host> host_;
    std::string endpoint_id_;
};

// Starts hosting this library for its paired devices with the home's node key (created on
// first use). Devices' pushes are served under the store lock; after one changed the library
// the node calls Core::notify_changed through `core` if the core still exists.
Result<std::unique_ptr<Hosting>> start_hosting(const std::filesystem::path& home, const hub::Net& net,
                                               std::weak_ptr<Core> core, std::shared_ptr<SharedStore> store,
                                               std::chrono::milliseconds ticket_lifetime = TICKET_LIFETIME);

// The paired-device file, used while no host runs.
Result<std::vector<protocol::Device>> load_devices(const std::filesystem::path& home);
// Removes the device named by id or name from the file: `not_found` naming "device".
Result<protocol::Device> remove_stored_device(const std::filesystem::path& home, std::string_view id_or_name);
// The public key of the node key file as text, when the file exists and holds a key. Never
// creates the file.
std::optional<std::string> stored_endpoint_id(const std::filesystem::path& home);

} // namespace kestrin_core::server::hub_seam
