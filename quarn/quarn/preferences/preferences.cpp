/*
 * Turns the portal's raw settings into the Desktop that windows use, and shares one follower of it
 * across the process. The first `listen` starts the portal watch and the last Listening to go ends
 * it. Each report arrives on the bus thread in `Follower::update`, which stores it, wakes
 * `wait_for_answer` and then calls the listeners, who fetch the new state with `current`.
 */
#include "quarn/quarn/preferences/preferences.hpp"

#include <condition_variable>
#include <map>
#include <memory>
#include <mutex>
#include <utility>
#include <vector>

#include "quarn/quarn/portal/bus.hpp"
#include "quarn/quarn/portal/settings.hpp"

namespace quarn::preferences {

Desktop from_portal(const portal::Appearance& a) {
    Desktop d;
    if (a.color_scheme == 1u)
        d.dark = true;
    else if (a.color_scheme == 2u)
        d.dark = false;
    if (a.accent)
        d.accent = accent::from_srgb(*a.accent);
    // An unset optional doesn't equal false, so animations count as reduced only when the desktop
    // says they are off.
    d.reduced_motion = a.enable_animations == false;
    d.higher_contrast = a.contrast == 1u;
    if (const std::optional<std::string>& action = a.titlebar_double_click) {
        // A prefix, so "toggle-maximize-vertically" also maximizes.
        if (action->starts_with("toggle-maximize"))
            d.title_bar = TitleBarAction::ToggleMaximize;
        else if (*action == "minimize")
            d.title_bar = TitleBarAction::Minimize;
        else if (*action == "lower")
            d.title_bar = TitleBarAction::Lower;
        else
            d.title_bar = TitleBarAction::Nothing;
    }
    d.answered = a.answered;
    return d;
}

// The forced choice wins, then the desktop's, then `unstated`. Other forced text is ignored:
// "auto" with a desktop of false gives false.
bool window_dark(std::optional<std::string_view> forced, std::optional<bool> desktop, bool unstated) {
    if (forced == "dark")
        return true;
    if (forced == "light")
        return false;
    return desktop.value_or(unstated);
}

namespace {

// The process's one follower of the desktop. Listeners are called under `calling`, so once a
// listener's hold is gone it is never called again.
struct Follower {
    // Guards `desktop`, `known` and `watch`; `calling` guards the listeners and `next_id`. Where
    // both are held, `calling` is taken first.
    std::mutex mutex;
    std::condition_variable told;
    Desktop desktop;
    bool known = true; // no watch is waiting for its first answer
    std::unique_ptr<portal::SettingsWatch> watch;
    std::mutex calling;
    std::map<std::uint64_t, std::function<void()>> listeners;
    std::uint64_t next_id = 1;

    // `mutex` is released before the listeners run, so they may call `current`. They must not add
    // or drop a Listening, which would lock `calling` again on the same thread.
    void update(const portal::Appearance& a) {
        const Desktop d = from_portal(a);
        accent::store(d.accent);
        {
            const std::lock_guard lock(mutex);
            desktop = d;
            known = true;
        }
        told.notify_all();
        const std::lock_guard lock(calling);
        for (auto& [id, f] : listeners)
            f();
    }
};

// Never destroyed: a window may still hold a listener while the process ends.
Follower& follower() {
    static Follower* f = new Follower;
    return *f;
}

} // namespace

Listening listen(std::function<void()> changed) {
    Follower& f = follower();
    std::uint64_t id = 0;
    bool first = false;
    {
        const std::lock_guard lock(f.calling);
        id = f.next_id++;
        first = f.listeners.empty();
        f.listeners.emplace(id, std::move(changed));
    }
    if (first && portal::Bus::session_configured()) {
        {
            // Cleared before the watch starts: its answer may come before `start` returns, and
            // clearing it afterwards would wipe that out.
            const std::lock_guard lock(f.mutex);
            f.known = false;
        }
        auto watch = portal::SettingsWatch::start(portal::Bus::session(),
                                                  [&f](const portal::Appearance& a) { f.update(a); });
        const std::lock_guard lock(f.mutex);
        f.watch = std::move(watch);
    }
    return Listening(id);
}

Listening::~Listening() {
    if (!id_)
        return;
    Follower& f = follower();
    std::unique_ptr<portal::SettingsWatch> ended;
    {
        const std::lock_guard lock(f.calling);
        // Waits for a round of calls in progress, as `update` holds `calling` throughout.
        f.listeners.erase(id_);
        if (f.listeners.empty()) {
            const std::lock_guard inner(f.mutex);
            ended = std::move(f.watch);
            f.known = true;
        }
    }
    // Outside the locks: ending the watch waits for the bus thread, which may be calling in.
    ended.reset();
}

Listening& Listening::operator=(Listening&& o) noexcept {
    if (this != &o) {
        // With ids 3 here and 5 in `o`, this keeps 5, leaves `o` with 0, and `gone` drops 3. The
        // new hold is still registered then, so the watch isn't stopped in between.
        Listening gone(std::exchange(id_, std::exchange(o.id_, 0)));
    }
    return *this;
}

Desktop current() {
    Follower& f = follower();
    const std::lock_guard lock(f.mutex);
    return f.desktop;
}

// True at once when no first answer is pending, false on timeout. True doesn't mean a portal
// replied; `answered` in the Desktop tells that.
bool wait_for_answer(std::chrono::milliseconds wait) {
    Follower& f = follower();
    std::unique_lock lock(f.mutex);
    return f.told.wait_for(lock, wait, [&] { return f.known; });
}

} // namespace quarn::preferences
