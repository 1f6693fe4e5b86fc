#pragma once
// What the core needs of the peer-to-peer hub and of the store's sync bookkeeping, as one
// small interface. The hub module fills it in; until then a library can't pair, sync or host,
// and every such step reports why instead of failing the core.

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/hub/hub.hpp"
#include "core/protocol.hpp"
#include "core/result.hpp"

namespace kestrin_core::store {
class Store;
}

namespace kestrin_core::server {
class Core;
struct SharedStore;
} // namespace kestrin_core::server

namespace kestrin_core::server::hub_seam {

// What the core shows of a library's sync configuration.
struct SyncConfig {
    std::string server; // "hub:" and the hub's endpoint id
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

// A device's live link to its hub, shared by the core and its syncs.
class Link {
  public:
    virtual ~Link() = default;
    virtual bool is_connected() const = 0;
    // One sync exchange over this link.
    virtual Result<SyncCounts> sync_once(SharedStore& store) = 0;
};

// Builds the link of a signed-in library. When the hub announces a change the link calls
// Core::schedule_sync through `core`, if the core still exists.
Result<std::shared_ptr<Link>> connect(const std::filesystem::path& home, const hub::Net& net,
                                      std::weak_ptr<Core> core);

// Pairing with a hub from its ticket: the hub's library id, and the step that stores the new
// sync configuration (run under the store lock).
struct Paired {
    std::string library_id;
    std::function<Result<void>(store::Store&)> save;
};
// Pairs over `link` when one is held, else over a fresh endpoint: `bad_ticket` for a ticket
// that doesn't parse, the hub's or network's errors otherwise.
Result<Paired> pair(const std::filesystem::path& home, const hub::Net& net, Link* link,
                    std::string_view ticket, const std::string& name);
// The name a device pairs under when none is given.
std::string default_device_name();

// A running hub host with its own runtime; dropping it stops the host, waiting at most two
// seconds for its shutdown step.
class Hosting {
  public:
    virtual ~Hosting() = default;
    virtual std::vector<protocol::DeviceInfo> devices() = 0;
    virtual std::string endpoint_id() const = 0;
    virtual Result<protocol::PairTicket> pair_ticket() = 0;
    virtual Result<protocol::Device> remove_device(std::string_view id_or_name) = 0;
    // Tells the connected devices that the library changed up to `cursor`.
    virtual void changes(std::int64_t cursor) = 0;
};

// Starts hosting this library for its paired devices. After a device's sync changed the
// library the host calls Core::notify_changed through `core`, if the core still exists.
Result<std::unique_ptr<Hosting>> start_hosting(const std::filesystem::path& home, const hub::Net& net,
                                               std::weak_ptr<Core> core, std::shared_ptr<SharedStore> store);

// The paired-device file, used while no host runs.
Result<std::vector<protocol::Device>> load_devices(const std::filesystem::path& home);
// Removes the device named by id or name from the file: `not_found` naming "device".
Result<protocol::Device> remove_stored_device(const std::filesystem::path& home, std::string_view id_or_name);
// The public key of the node key file as text, when the file exists and holds a key. Never
// creates the file.
std::optional<std::string> stored_endpoint_id(const std::filesystem::path& home);

} // namespace kestrin_core::server::hub_seam
