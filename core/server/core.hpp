#pragma once
// The shared state of one running core: the store behind its lock, the open connections that
// hear change events, the sync loop's deadline, and the optional services (hub link, hub
// host, web access) with the texts of their last failures.

#include <atomic>
#include <chrono>
#include <condition_variable>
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
#include "core/protocol.hpp"
#include "core/server/changes.hpp"
#include "core/server/hub_seam.hpp"
#include "core/server/web.hpp"
#include "core/store/store.hpp"

#include "core/json/value.hpp"

namespace kestrin_core::server {

class Connection;

// The library store behind the store lock; shared with the hub link's syncs and the host.
struct SharedStore {
    explicit SharedStore(store::Store s) : store(std::move(s)) {}
    std::mutex mutex;
    store::Store store;
};

// A value written once from any thread; later writers' values are dropped.
template <class T>
class SetOnce {
  public:
    // True when this call set the value.
    bool set(T value) {
        std::lock_guard lock(mutex_);
        if (value_)
            return false;
        value_.emplace(std::move(value));
        return true;
    }
    std::optional<T> get() const {
        std::lock_guard lock(mutex_);
        return value_;
    }
    bool is_set() const {
        std::lock_guard lock(mutex_);
        return value_.has_value();
    }

  private:
    mutable std::mutex mutex_;
    std::optional<T> value_;
};

class Core : public std::enable_shared_from_this<Core> {
    struct Private {};

  public:
    using Clock = std::chrono::steady_clock;

    // The shared state over an opened store; a signed-in library has its hub link built first.
    static std::shared_ptr<Core> create(std::filesystem::path home, store::Store store, hub::Net net);
    Core(Private, std::filesystem::path home, store::Store store, hub::Net net);

    // Runs one method of the contract; any number of threads may call it at once.
    Result<json::Value> dispatch(std::string_view method, const json::Value& params);

    // Change events: every connection gets one merged event line, every web stream a message.
    void notify_changed();
    // Tells local clients and, while hosting, the paired devices.
    void announce_change();
    // The sync loop runs its next step at `when` at the latest.
    void schedule_sync(Clock::time_point when);
    // ... about two seconds from now.
    void sync_soon();
    // Drops the held hub link and builds a new one when the library is signed in.
    void reset_link();
    // The sync loop's body; returns once the core stops.
    void sync_loop();

    // Glue of the optional services.
    bool signed_in();
    std::shared_ptr<hub_seam::Link> hub_link();
    Result<protocol::SyncResult> sync_now();
    Result<std::string> login(std::string_view ticket, const std::optional<std::string>& name);
    void apply_hosting();
    Result<protocol::HostStatus> host_enable();
    Result<protocol::HostStatus> host_status();
    Result<protocol::Device> host_remove(std::string_view device);
    void apply_web();
    Result<protocol::WebStatus> web_enable(const protocol::WebEnable& params);
    Result<protocol::WebStatus> web_disable();
    protocol::WebStatus web_status();
    void stop_services();

    // Stopping: set once, never cleared; wakes the sync loop without losing the wake-up.
    void request_stop();
    bool stopping() const { return stop_.load(std::memory_order_acquire); }

    // Connections register here to hear change events.
    void subscribe(std::shared_ptr<Connection> connection);
    void unsubscribe(const Connection* connection);
    // Open socket connections, counted by their readers from accept to close.
    std::size_t open_connections() const { return open_connections_.load(std::memory_order_acquire); }
    void connection_opened() { open_connections_.fetch_add(1, std::memory_order_acq_rel); }
    void connection_closed() { open_connections_.fetch_sub(1, std::memory_order_acq_rel); }
    // Web event streams register here.
    void listen(changes::Sender sender);

    const std::filesystem::path& home() const { return home_; }
    std::shared_ptr<SharedStore> store() const { return store_; }

    // Set once by the desktop program, which marks a core running inside it.
    void set_open_hook(std::function<void()> hook) { open_hook_.set(std::move(hook)); }
    // True on the first call only.
    bool set_web_dir(std::optional<std::filesystem::path> dir) { return web_dir_.set(std::move(dir)); }
    bool allow_hosting() { return hosting_allowed_.set(true); }

    std::optional<std::string> sync_error() const;

    // Runs `f` on the store under the store lock.
    template <class F>
    auto locked(F&& f) {
        std::lock_guard lock(store_->mutex);
        return f(store_->store);
    }

  private:
    Result<protocol::Status> status();
    Result<protocol::Settings> settings();
    Result<protocol::Imported> import_mochi(const protocol::ImportFile& file);
    Result<protocol::PairTicket> host_pair();
    Result<protocol::HostStatus> host_disable();
    Result<protocol::Ack> logout();
    void set_sync_error(std::optional<std::string> text);

    const std::filesystem::path home_;
    const hub::Net net_; // read when the server was bound; the hub link and hosting use it
    const std::shared_ptr<SharedStore> store_;

    std::mutex subscribers_mutex_;
    std::vector<std::shared_ptr<Connection>> subscribers_;

    std::mutex sync_due_mutex_;
    std::optional<Clock::time_point> sync_due_;
    std::condition_variable sync_wake_;
    std::mutex sync_gate_;
    mutable std::mutex sync_error_mutex_;
    std::optional<std::string> sync_error_;

    SetOnce<std::function<void()>> open_hook_;

    std::mutex link_mutex_;
    std::shared_ptr<hub_seam::Link> link_;

    SetOnce<bool> hosting_allowed_;
    std::mutex host_mutex_;
    std::unique_ptr<hub_seam::Hosting> host_;
    std::mutex host_error_mutex_;
    std::optional<std::string> host_error_;

    SetOnce<std::optional<std::filesystem::path>> web_dir_;
    std::mutex web_mutex_;
    std::unique_ptr<web::Running> web_;
    std::mutex web_error_mutex_;
    std::optional<std::string> web_error_;

    std::mutex listeners_mutex_;
    std::vector<changes::Sender> listeners_;

    std::atomic<bool> stop_{false};
    std::atomic<std::size_t> open_connections_{0};
};

// The core's version text, as `status` answers it.
inline constexpr std::string_view CORE_VERSION = "0.0.0-dev-6";

} // namespace kestrin_core::server
