// The hub seam: the store's sync bookkeeping, the device link and pairing over QUIC, and the
// hosting node, each reached with the home's node key and the core's network choice.

#include "core/server/hub_seam.hpp"

#include <system_error>
#include <thread>

#include "core/base.hpp"
#include "core/hub/host/devices.hpp"
#include "core/hub/host/host.hpp"
#include "core/hub/link.hpp"
#include "core/hub/ticket.hpp"
#include "core/server/core.hpp"
#include "core/store/store.hpp"
#include "core/store/syncing.hpp"
#include "core/sync.hpp"

namespace kestrin_core::server::hub_seam {

namespace {

// True while this thread runs a callback of a link or a node on the core's behalf. The strong
// reference such a callback holds can turn out to be the core's last; the core's services
// then end on a thread that the link or node itself owns, and must not wait for that thread.
thread_local bool in_hub_callback = false;

// Runs `f` with the core, if it still exists, marked as a hub callback.
template <class F>
void with_core(const std::weak_ptr<Core>& weak, F&& f) {
    in_hub_callback = true;
    if (auto core = weak.lock())
        f(*core);
    in_hub_callback = false;
}

// Drops `owned` here, or on a thread of its own when this thread belongs to it.
template <class T>
void drop(std::unique_ptr<T> owned) {
    if (!owned)
        return;
    if (!in_hub_callback)
        return;
    T* raw = owned.release();
    try {
        std::thread([raw] { delete raw; }).detach();
    } catch (const std::system_error&) {
        // No thread to spare: leaving it running beats waiting for ourselves for ever.
    }
}

} // namespace

Result<std::optional<SyncConfig>> sync_config(store::Store& store) {
    auto config = TRY(store::syncing::sync_config(store));
    if (!config)
        return std::optional<SyncConfig>();
    return std::optional<SyncConfig>(SyncConfig{config->server, config->hub});
}

Result<void> clear_sync_config(store::Store& store) { return store::syncing::clear_sync_config(store); }

Result<void> set_hosting(store::Store& store, bool on) { return store::syncing::set_hosting(store, on); }

Result<bool> has_pending(store::Store& store) {
    auto pending = TRY(store::syncing::pending(store));
    return !pending.changes.empty();
}

Link::Link(std::unique_ptr<hub::link::HubLink> link) : link_(std::move(link)) {}
Link::~Link() { drop(std::move(link_)); }

bool Link::is_connected() const { return link_->is_connected(); }

Result<SyncCounts> Link::sync_once(SharedStore& store) {
    auto outcome = TRY(sync::sync_once(store.mutex, store.store, *link_));
    return SyncCounts{outcome.result.pushed, outcome.result.pulled, outcome.applied};
}

Result<std::shared_ptr<Link>> connect(const std::filesystem::path& home, const hub::Net& net,
                                      const net::HubAddr& hub, std::weak_ptr<Core> core) {
    auto key = TRY(hub::load_or_create_key(hub::node_key_path(home)));
    auto link = TRY(hub::link::HubLink::connect(key, net, hub, [core = std::move(core)] {
        with_core(core, [](Core& c) { c.schedule_sync(Core::Clock::now()); });
    }));
    return std::make_shared<Link>(std::move(link));
}

Result<Paired> pair(const std::filesystem::path& home, const hub::Net& net, Link* link, std::string_view text,
                    const std::string& name) {
    auto ticket = TRY(hub::ticket::Ticket::from_str(text));
    auto exchange = [&]() -> Result<hub::wire::Paired> {
        if (link)
            return link->hub_link().pair(ticket, name);
        auto key = TRY(hub::load_or_create_key(hub::node_key_path(home)));
        return hub::link::pair(key, net, ticket, name);
    };
    auto paired = TRY(exchange());
    auto config = store::syncing::SyncConfig::for_hub(ticket.addr, paired.library_id);
    return Paired{paired.library_id,
                  [config](store::Store& store) { return store::syncing::set_sync_config(store, config); }};
}

std::string default_device_name() { return hub::default_device_name(); }

Hosting::Hosting(std::unique_ptr<hub::host::Host> host, std::string endpoint_id)
    : host_(std::move(host)), endpoint_id_(std::move(endpoint_id)) {}
Hosting::~Hosting() { drop(std::move(host_)); }

std::vector<protocol::DeviceInfo> Hosting::devices() { return host_->devices(); }
Result<protocol::PairTicket> Hosting::pair_ticket() { return host_->pair(); }
Result<protocol::Device> Hosting::remove_device(std::string_view id_or_name) {
    return host_->remove_device(id_or_name);
}
void Hosting::changes(std::int64_t cursor) { host_->notify_change(cursor); }

Result<std::unique_ptr<Hosting>> start_hosting(const std::filesystem::path& home, const hub::Net& net,
                                               std::weak_ptr<Core> core, std::shared_ptr<SharedStore> store,
                                               std::chrono::milliseconds ticket_lifetime) {
    auto key = TRY(hub::load_or_create_key(hub::node_key_path(home)));
    std::string library_id;
    {
        std::lock_guard lock(store->mutex);
        library_id = TRY(hub::host::hosting_library_id(store->store));
    }
    auto endpoint_id = encode_hex(key.public_key());
    hub::host::HostConfig config{
        .home = home,
        .net = net,
        .key = std::move(key),
        .library_id = std::move(library_id),
        .serve =
            [store](const protocol::SyncRequest& request) {
                auto guard = sync::lock(store->mutex);
                return store::syncing::serve_sync(store->store, request);
            },
        .change_seq =
            [store] {
                auto guard = sync::lock(store->mutex);
                auto seq = store::meta_i64(store->store.conn(), "change_seq");
                return seq && *seq ? **seq : std::int64_t{0};
            },
        .change_hook = [core = std::move(core)] { with_core(core, [](Core& c) { c.notify_changed(); }); },
        .ticket_ttl = ticket_lifetime,
        .timings = {},
    };
    auto host = TRY(hub::host::Host::start(std::move(config)));
    return std::make_unique<Hosting>(std::move(host), std::move(endpoint_id));
}

Result<std::vector<protocol::Device>> load_devices(const std::filesystem::path& home) {
    auto devices = TRY(hub::host::devices::Devices::load(home));
    return devices.list();
}

Result<protocol::Device> remove_stored_device(const std::filesystem::path& home,
                                              std::string_view id_or_name) {
    auto devices = TRY(hub::host::devices::Devices::load(home));
    auto found = TRY(devices.find(id_or_name));
    auto list = devices.list();
    std::erase_if(list, [&](const protocol::Device& d) { return d.id == found.id; });
    TRY(devices.save(std::move(list)));
    return found;
}

std::optional<std::string> stored_endpoint_id(const std::filesystem::path& home) {
    // load_key never creates the file: a status must not mint an identity.
    auto key = hub::load_key(hub::node_key_path(home));
    if (!key || !*key)
        return std::nullopt;
    return encode_hex((*key)->public_key());
}

} // namespace kestrin_core::server::hub_seam
