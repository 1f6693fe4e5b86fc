// The hub seam: the store's sync bookkeeping is the store's own; the live link to a hub and
// hosting devices aren't part of this build yet, and say so.

#include "core/server/hub_seam.hpp"

#include "core/hub/host/devices.hpp"
#include "core/hub/hub.hpp"
#include "core/hub/ticket.hpp"
#include "core/store/store.hpp"
#include "core/store/syncing.hpp"

namespace kestrin_core::server::hub_seam {

Result<std::optional<SyncConfig>> sync_config(store::Store& store) {
    auto config = TRY(store::syncing::sync_config(store));
    if (!config)
        return std::optional<SyncConfig>();
    return std::optional<SyncConfig>(SyncConfig{config->server});
}

Result<void> clear_sync_config(store::Store& store) { return store::syncing::clear_sync_config(store); }

Result<void> set_hosting(store::Store& store, bool on) { return store::syncing::set_hosting(store, on); }

Result<bool> has_pending(store::Store& store) {
    auto pending = TRY(store::syncing::pending(store));
    return !pending.changes.empty();
}

Result<std::shared_ptr<Link>> connect(const std::filesystem::path&, const hub::Net&, std::weak_ptr<Core>) {
    return Error("network", "sync with a hub isn't available in this build");
}

Result<Paired> pair(const std::filesystem::path&, const hub::Net&, Link*, std::string_view ticket,
                    const std::string&) {
    TRY(hub::ticket::Ticket::from_str(ticket));
    return Error("network", "pairing with a hub isn't available in this build");
}

std::string default_device_name() { return hub::default_device_name(); }

Result<std::unique_ptr<Hosting>> start_hosting(const std::filesystem::path&, const hub::Net&,
                                               std::weak_ptr<Core>, std::shared_ptr<SharedStore>) {
    return Error("host_failed", "hosting devices isn't available in this build");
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
    auto path = home / hub::NODE_KEY_FILE;
    std::error_code ec;
    if (!std::filesystem::exists(path, ec))
        return std::nullopt; // the status never creates the key
    auto key = hub::load_or_create_key(path);
    if (!key)
        return std::nullopt;
    auto id = key->public_key();
    return hub::encode_hex(id);
}

} // namespace kestrin_core::server::hub_seam
