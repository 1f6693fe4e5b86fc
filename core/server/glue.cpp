// The glue between the core and its optional services: the hub link and sync, pairing with a
// hub, hosting devices, and web access. A service that fails to start leaves its message
// behind for the status methods instead of failing the core.

#include "core/model/content.hpp"
#include "core/server/core.hpp"

namespace kestrin_core::server {

namespace {

// Replaces any stored error in the status when the setting is on but this core may not act on it;
// the enable call then returns that status as a success.
constexpr std::string_view ONLY_DESKTOP_HOSTS = "only the desktop app hosts devices; open it to start";
constexpr std::string_view ONLY_DESKTOP_SERVES = "only the desktop app serves web access; open it to start";

} // namespace

void Core::announce_change() {
    notify_changed();
    // Locks go host_mutex_ first, then the store lock, as in apply_hosting(); a caller already
    // holding the store lock would reverse that order and could deadlock.
    std::lock_guard host_lock(host_mutex_);
    if (!host_)
        return;
    std::int64_t cursor = 0;
    {
        std::lock_guard lock(store_->mutex);
        auto seq = store::meta_i64(store_->store.conn(), "change_seq");
        if (seq && *seq)
            cursor = **seq;
    }
    host_->changes(cursor);
}

bool Core::signed_in() {
    std::lock_guard lock(store_->mutex);
    auto config = hub_seam::sync_config(store_->store);
    return config && config->has_value();
}

std::shared_ptr<hub_seam::Link> Core::hub_link() {
    net::HubAddr hub;
    {
        std::lock_guard lock(store_->mutex);
        auto config = hub_seam::sync_config(store_->store);
        if (!config || !config->has_value())
            return nullptr;
        hub = std::move((*config)->hub);
    }
    // Held through connect(), so two callers at once can't each build a link. Null means signed
    // out, an unreadable configuration or a failed connect, and only the last records a sync
    // error.
    std::lock_guard lock(link_mutex_);
    if (link_)
        return link_;
    auto link = hub_seam::connect(home_, net_, hub, weak_from_this());
    if (!link) {
        set_sync_error(link.error().message);
        return nullptr;
    }
    link_ = std::move(*link);
    return link_;
}

Result<protocol::SyncResult> Core::sync_now() {
    std::lock_guard gate(sync_gate_);
    {
        std::lock_guard lock(store_->mutex);
        auto config = TRY(hub_seam::sync_config(store_->store));
        // Signed out gets its own error here, since hub_link() returns null for that and for a
        // failed connect alike.
        if (!config)
            return Error(Code::NotSignedIn, "run sync.login first");
    }
    auto link = hub_link();
    Result<hub_seam::SyncCounts> outcome = Error(Code::Network, "couldn't start the connection to the hub");
    if (link)
        outcome = link->sync_once(*store_);
    std::optional<std::string> text;
    if (!outcome)
        text = outcome.error().message;
    bool unchanged;
    {
        std::lock_guard lock(sync_error_mutex_);
        unchanged = sync_error_ == text;
        sync_error_ = text;
    }
    // Announces when the stored error text changed or pulled changes were applied. A success with
    // applied 0 after another success is silent; after a failure it turns the text to none and is
    // announced.
    if (!(unchanged && (!outcome || outcome->applied == 0)))
        announce_change();
    if (!outcome)
        return std::move(outcome).error();
    return protocol::SyncResult{outcome->pushed, outcome->pulled};
}

Result<std::string> Core::login(std::string_view ticket, const std::optional<std::string>& name) {
    {
        std::lock_guard lock(store_->mutex);
        if (store_->store.hosting())
            return Error(
                Code::Conflict,
                "this library hosts other devices; turn hosting off (kestrin host off) to sync it elsewhere");
    }
    std::string device = name ? std::string(model::trim_whitespace(*name)) : std::string();
    // A name of only spaces trims to nothing and falls back to the default, like a missing one.
    if (device.empty())
        device = hub_seam::default_device_name();
    std::shared_ptr<hub_seam::Link> link;
    {
        std::lock_guard lock(link_mutex_);
        // The copy keeps the link alive through the pairing without holding link_mutex_ meanwhile;
        // when it is null, pair() uses a fresh endpoint.
        link = link_;
    }
    auto paired = TRY(hub_seam::pair(home_, net_, link.get(), ticket, device));
    {
        std::lock_guard lock(store_->mutex);
        TRY(paired.save(store_->store));
    }
    set_sync_error(std::nullopt);
    // Must come before the sync: hub_link() hands back link_ while it is set, and that link was
    // built for the earlier hub address.
    reset_link();
    (void)sync_now(); // its outcome shows in sync_error
    return paired.library_id;
}

void Core::apply_hosting() {
    std::lock_guard slot(host_mutex_);
    host_.reset(); // stops a running host
    std::optional<std::string> error;
    bool start = false;
    // A core that is stopping starts nothing: its services may already have been stopped.
    if (hosting_allowed_.is_set() && !stopping()) {
        std::lock_guard lock(store_->mutex);
        start = store_->store.hosting();
    }
    // The store lock is released by now, as start_hosting() takes it itself to read the library
    // id.
    if (start) {
        auto hosting = hub_seam::start_hosting(home_, net_, weak_from_this(), store_);
        if (hosting)
            host_ = std::move(*hosting);
        else
            error = hosting.error().message;
    }
    // Written on each path, so a good start or a switch to off erases an earlier failure's
    // message.
    std::lock_guard lock(host_error_mutex_);
    host_error_ = std::move(error);
}

Result<protocol::HostStatus> Core::host_enable() {
    {
        std::lock_guard lock(store_->mutex);
        // The flag is stored before apply_hosting() reads it back, and stays on if the host then
        // fails to start.
        TRY(hub_seam::set_hosting(store_->store, true));
    }
    bool running;
    {
        std::lock_guard slot(host_mutex_);
        running = host_ != nullptr;
    }
    // A running host is left alone, because apply_hosting() would stop it and cut off its devices.
    if (!running)
        apply_hosting();
    notify_changed();
    auto status = TRY(host_status());
    if (status.error && hosting_allowed_.is_set())
        return Error::new_with(Code::HostFailed, *status.error);
    return status;
}

Result<protocol::HostStatus> Core::host_status() {
    protocol::HostStatus status;
    {
        std::lock_guard lock(store_->mutex);
        status.enabled = store_->store.hosting();
    }
    std::lock_guard slot(host_mutex_);
    if (host_) {
        status.devices = host_->devices();
        status.endpoint_id = host_->endpoint_id();
    } else {
        // Without a running host, devices and endpoint id come from files in the home; a device
        // file that fails to load fails the whole call.
        for (auto& d : TRY(hub_seam::load_devices(home_)))
            status.devices.push_back(protocol::DeviceInfo{std::move(d), false, std::nullopt});
        status.endpoint_id = hub_seam::stored_endpoint_id(home_);
    }
    {
        std::lock_guard lock(host_error_mutex_);
        status.error = host_error_;
    }
    if (status.enabled && !hosting_allowed_.is_set())
        status.error = std::string(ONLY_DESKTOP_HOSTS);
    status.running = host_ != nullptr;
    return status;
}

Result<protocol::Device> Core::host_remove(std::string_view device) {
    protocol::Device removed;
    {
        // Held over both branches: apply_hosting() needs this mutex to start a host, so none can
        // start while the device file is being rewritten.
        std::lock_guard slot(host_mutex_);
        if (host_) {
            removed = TRY(host_->remove_device(device));
        } else {
            removed = TRY(hub_seam::remove_stored_device(home_, device));
        }
    }
    notify_changed();
    return removed;
}

void Core::apply_web() {
    std::lock_guard slot(web_mutex_);
    web_.reset(); // stops running web access
    auto config = web::load_config(home_);
    if (config && !config->enabled)
        config.reset();
    auto me = weak_from_this().lock();
    auto dir = web_dir_.get();
    std::optional<std::string> error;
    if (config && me && dir && !stopping()) { // a stopping core starts nothing
        auto running = web::start(std::move(me), *config, *dir);
        if (running)
            web_ = std::move(*running);
        else
            error = running.error().message;
    }
    std::lock_guard lock(web_error_mutex_);
    web_error_ = std::move(error);
}

Result<protocol::WebStatus> Core::web_enable(const protocol::WebEnable& params) {
    auto stored = web::load_config(home_);
    web::Config config;
    config.enabled = true;
    // Bind and port each come from the request, else the stored configuration, else the default:
    // with port 9000 stored and only bind given, the port stays 9000.
    config.bind = params.bind ? *params.bind : stored ? stored->bind : std::string(web::DEFAULT_BIND);
    config.port = params.port ? *params.port : stored ? stored->port : web::DEFAULT_PORT;
    // Port 0 would listen on a port nobody knows: every URL in the status would be wrong.
    if (config.port == 0)
        return Error::invalid_params("the port must be from 1 to 65535");
    // Enabling again keeps the stored token; a new one is made only when no configuration loads.
    config.token = stored ? stored->token : TRY(web::new_token());
    // Saved first, since apply_web() loads the configuration from the home; a failed start leaves
    // it enabled there.
    TRY(web::save_config(home_, config));
    apply_web();
    auto status = web_status();
    if (status.error && web_dir_.is_set())
        return Error::new_with(Code::WebFailed, *status.error);
    return status;
}

Result<protocol::WebStatus> Core::web_disable() {
    if (auto stored = web::load_config(home_)) {
        stored->enabled = false;
        TRY(web::save_config(home_, *stored));
    }
    apply_web();
    return web_status();
}

protocol::WebStatus Core::web_status() {
    bool running;
    {
        std::lock_guard slot(web_mutex_);
        running = web_ != nullptr;
    }
    std::optional<std::string> error;
    {
        std::lock_guard lock(web_error_mutex_);
        error = web_error_;
    }
    auto config = web::load_config(home_);
    if (config && config->enabled && !web_dir_.is_set())
        error = std::string(ONLY_DESKTOP_SERVES);
    return web::status(config, running, std::move(error));
}

// Ends web access, then hosting, then the link, which goes last because the final sync needs it.
// Unless stopping() is already true, a later apply_web() or apply_hosting() could start a service
// again.
void Core::stop_services() {
    {
        std::unique_ptr<web::Running> web;
        {
            std::lock_guard slot(web_mutex_);
            // Moved out under the lock and destroyed after it is released, so calls needing
            // web_mutex_ don't wait for the shutdown.
            web = std::move(web_);
        }
    }
    {
        std::unique_ptr<hub_seam::Hosting> host;
        {
            std::lock_guard slot(host_mutex_);
            host = std::move(host_);
        }
    }
    bool pending = false;
    {
        std::lock_guard lock(store_->mutex);
        auto p = hub_seam::has_pending(store_->store);
        pending = p && *p;
    }
    // Both calls take the store lock themselves, so the block above must have released it. The
    // sync may build a link if none was up, so link_ is emptied only afterwards.
    if (pending && signed_in())
        (void)sync_now(); // local changes reach the hub before the core goes away
    std::shared_ptr<hub_seam::Link> link;
    {
        std::lock_guard lock(link_mutex_);
        link = std::move(link_);
    }
}

} // namespace kestrin_core::server
