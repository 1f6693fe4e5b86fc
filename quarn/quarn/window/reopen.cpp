/*
 * Picks the window to bring back by trying ever weaker candidates, each in its own pass, and
 * carries reopen requests from any thread to the event loop through one shared proxy guarded by a
 * mutex.
 */
#include "quarn/quarn/window/reopen.hpp"

#include <mutex>

namespace quarn::window {

std::optional<std::size_t> choose_reopen(std::span<const HostStatus> st) {
    for (const auto& s : st)
        if (s.app_window && s.shown)
            return std::nullopt;
    for (std::size_t i = 0; i < st.size(); ++i)
        if (st[i].app_window && st[i].miniaturised)
            return i;
    std::optional<std::size_t> best;
    // `>=` lets the later entry win when two marks are equal.
    for (std::size_t i = 0; i < st.size(); ++i)
        if (st[i].app_window && st[i].last_activation &&
            (!best || *st[i].last_activation >= *st[*best].last_activation))
            best = i;
    if (best)
        return best;
    for (std::size_t i = 0; i < st.size(); ++i)
        if (st[i].app_window && st[i].keeps_alive)
            return i;
    return std::nullopt;
}

namespace {

std::mutex reopen_lock;
WakeProxy& reopen_slot() {
    static WakeProxy proxy;
    return proxy;
}

} // namespace

void install_reopen(WakeProxy proxy) {
    const std::lock_guard lock(reopen_lock);
    reopen_slot() = std::move(proxy);
}

void uninstall_reopen() { install_reopen(WakeProxy()); }

bool request_reopen() {
    WakeProxy proxy;
    {
        // The proxy is copied under the lock and used after it is released, so sending never holds
        // up an install or uninstall.
        const std::lock_guard lock(reopen_lock);
        proxy = reopen_slot();
    }
    return proxy.send(WakeEvent::reopen());
}

} // namespace quarn::window
