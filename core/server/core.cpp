/*
 * Announces library changes and decides when the next sync runs. A change marks each subscribed
 * connection and sends a message to each web stream, and neither step waits for a client to read.
 * The sync loop sleeps on one condition variable until the earlier of a requested time and its
 * regular period, syncs if the library is signed in, and ends once a stop is requested. The
 * functions here hold only one of Core's mutexes at a time.
 */
#include "core/server/core.hpp"

#include "core/server/connection.hpp"

namespace kestrin_core::server {

std::shared_ptr<Core> Core::create(std::filesystem::path home, store::Store store, hub::Net net) {
    auto core = std::make_shared<Core>(Private{}, std::move(home), std::move(store), std::move(net));
    core->reset_link(); // a signed-in library has its link before the first client arrives
    return core;
}

Core::Core(Private, std::filesystem::path home, store::Store store, hub::Net net)
    : home_(std::move(home)), net_(std::move(net)), store_(std::make_shared<SharedStore>(std::move(store))) {}

void Core::notify_changed() {
    {
        std::lock_guard lock(subscribers_mutex_);
        for (auto& c : subscribers_)
            c->mark_changed();
    }
    std::lock_guard lock(listeners_mutex_);
    // Web streams have no unsubscribe: a sender whose Receiver is gone stays listed until the next
    // change, when send() answers false and it is erased here.
    std::erase_if(listeners_, [](changes::Sender& s) { return !s.send(); });
}

void Core::schedule_sync(Clock::time_point when) {
    {
        std::lock_guard lock(sync_due_mutex_);
        // The new time replaces an earlier one, so a burst of changes keeps pushing the step back,
        // but the loop's own period still caps the wait.
        sync_due_ = when;
    }
    sync_wake_.notify_all();
}

void Core::sync_soon() { schedule_sync(Clock::now() + std::chrono::seconds(2)); }

void Core::request_stop() {
    stop_.store(true, std::memory_order_release);
    // Taking the loop's mutex between the store and the notify keeps the wake-up from
    // slipping in between the loop's check of the flag and its wait.
    { std::lock_guard lock(sync_due_mutex_); }
    sync_wake_.notify_all();
}

void Core::sync_loop() {
    constexpr auto period = std::chrono::seconds(60);
    auto last = Clock::now();
    for (;;) {
        {
            std::unique_lock lock(sync_due_mutex_);
            for (;;) {
                if (stopping())
                    return;
                auto due = last + period;
                if (sync_due_ && *sync_due_ < due)
                    due = *sync_due_;
                if (Clock::now() >= due)
                    break;
                sync_wake_.wait_until(lock, due);
            }
            // Cleared before the sync starts, so a change made while it runs sets a fresh time
            // that the next round still sees.
            sync_due_.reset();
        }
        if (signed_in())
            (void)sync_now(); // records its failure and announces what changed by itself
        // The period counts from the end of a step: with a sync that takes 10 s, regular steps
        // start 70 s apart.
        last = Clock::now();
    }
}

void Core::reset_link() {
    {
        std::lock_guard lock(link_mutex_);
        link_.reset();
    }
    (void)hub_link();
}

void Core::subscribe(std::shared_ptr<Connection> connection) {
    std::lock_guard lock(subscribers_mutex_);
    subscribers_.push_back(std::move(connection));
}

void Core::unsubscribe(const Connection* connection) {
    std::lock_guard lock(subscribers_mutex_);
    std::erase_if(subscribers_, [&](const std::shared_ptr<Connection>& c) { return c.get() == connection; });
}

void Core::listen(changes::Sender sender) {
    std::lock_guard lock(listeners_mutex_);
    listeners_.push_back(std::move(sender));
}

std::optional<std::string> Core::sync_error() const {
    std::lock_guard lock(sync_error_mutex_);
    return sync_error_;
}

void Core::set_sync_error(std::optional<std::string> text) {
    std::lock_guard lock(sync_error_mutex_);
    sync_error_ = std::move(text);
}

} // namespace kestrin_core::server
