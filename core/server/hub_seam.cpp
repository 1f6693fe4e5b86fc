// The hub seam while this build has no peer-to-peer hub: a library never counts as signed in,
// pairing and hosting say they aren't available, and the hosting flag is kept in meta so that
// the settings outlive the core as they do with the hub.

#include "core/server/hub_seam.hpp"

#include "core/hub/hub.hpp"
#include "core/hub/ticket.hpp"
#include "core/store/store.hpp"

namespace kestrin_core::server::hub_seam {

Result<std::optional<SyncConfig>> sync_config(store::Store&) { return std::optional<SyncConfig>(); }

Result<void> clear_sync_config(store::Store&) { return {}; }

Result<void> set_hosting(store::Store& store, bool on) {
    if (store.hub())
        return Error("wrong_store", "a hub's store always serves sync");
    if (store.hosting() == on)
        return {};
    if (on && TRY(sync_config(store)))
        return Error("conflict",
                     "this library syncs with a hub; sign out (kestrin sync logout) to host devices");
    TRY(store::meta_set(store.conn(), "hosting", on));
    store.set_hosting_flag(on);
    return {};
}

Result<bool> has_pending(store::Store&) { return false; }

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

Result<std::vector<protocol::Device>> load_devices(const std::filesystem::path&) {
    return std::vector<protocol::Device>();
}

Result<void> save_devices(const std::filesystem::path&, const std::vector<protocol::Device>&) { return {}; }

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
