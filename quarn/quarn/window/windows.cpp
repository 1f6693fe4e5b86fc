/*
 * Owns the application's windows and forwards each loop callback to them. The first resumed turns
 * the launcher into drivers, and later calls to it do nothing. A driver's position in drivers_ is
 * the address that wake events carry, so a closed window leaves an empty slot and nothing is
 * erased before loop_exiting; loops over the list must therefore test each slot. Most callbacks
 * finish in reap, which shuts down closed windows and ends the loop when no remaining one keeps it
 * alive.
 */
#include "quarn/quarn/window/windows.hpp"

#include <cstdio>
#include <cstdlib>
#include <set>
#include <string>

#include "quarn/quarn/window/reopen.hpp"

namespace quarn::window {

namespace {

// Appends a window before its descendants, depth first: A with children B and D, where B has child
// C, gives A, B, C, D. The children are taken out before f is moved away.
void flatten(std::vector<std::unique_ptr<WindowFactory>>& out, std::unique_ptr<WindowFactory> f) {
    auto children = f->take_children();
    out.push_back(std::move(f));
    for (auto& c : children)
        flatten(out, std::move(c));
}

[[noreturn]] void bad_key(const std::string& label) {
    std::fprintf(stderr, "window keys: empty or duplicate window key: %s\n", label.c_str());
    std::fflush(stderr);
    std::abort();
}

} // namespace

Windows::Windows(RunOptions options, std::unique_ptr<Launcher> launcher, WakeProxy wake)
    : options_(std::move(options)), wake_(std::move(wake)), launcher_(std::move(launcher)) {}

void Windows::new_events(EventLoop& loop, const StartCause& cause) {
    for (auto& d : drivers_)
        if (d)
            d.turn(loop, cause);
    // Before the first resume there are no drivers yet, and that must not end the loop.
    if (!launcher_)
        reap(loop);
}

void Windows::resumed(EventLoop& loop) {
    if (!launcher_)
        return;
    auto launcher = std::move(launcher_);
    auto made = launcher->into_factories(loop.displays());
    launcher.reset();

    std::vector<std::unique_ptr<WindowFactory>> factories;
    for (auto& f : made)
        flatten(factories, std::move(f));

    // Keys must be unique across the whole flattened list, so a child can't reuse the key of a
    // window in another branch.
    std::set<std::string> seen;
    for (auto& f : factories) {
        auto label = f->label();
        if (label.empty() || !seen.insert(label).second)
            bad_key(label);
    }

    // Without a requested key the first window is chosen. A requested key that matches no label
    // marks none of them.
    std::optional<std::string> focus = options_.window;
    if (!focus && !factories.empty())
        focus = factories.front()->label();

    std::vector<AnyHost> companions;
    std::vector<AnyHost> made_drivers;
    for (std::size_t i = 0; i < factories.size(); ++i) {
        CreateContext cx{wake_, counter_, i, focus && factories[i]->label() == *focus, &companions};
        AnyHost d = factories[i]->create_window(options_, cx, loop);
        if (d)
            d.resume(loop);
        // An index is kept even for a window that ran headless, so later indices don't shift.
        made_drivers.push_back(std::move(d));
    }
    drivers_ = std::move(made_drivers);

    // Companions collected during creation come after the factories' windows: with three factories
    // the first companion gets index 3. The index is read before the push, and attach comes before
    // resume so the wake callbacks are in place by then.
    for (auto& c : companions) {
        WakeProxy a = wake_, b = wake_;
        std::size_t index = drivers_.size();
        c.attach([a, index] { a.send(WakeEvent::to(index, WakeKind::Services)); },
                 [b, index] { b.send(WakeEvent::to(index, WakeKind::Draw)); }, counter_);
        c.resume(loop);
        drivers_.push_back(std::move(c));
    }
    reap(loop);
}

void Windows::window_event(EventLoop& loop, WindowId id, const WindowEvent& event) {
    for (auto& d : drivers_) {
        if (d && d.owns(id)) {
            d.window_event(loop, id, event);
            break;
        }
    }
    reap(loop);
}

void Windows::user_event(EventLoop& loop, WakeEvent event) {
    if (event.for_all()) {
        reopen(loop);
    } else if (event.index < drivers_.size() && drivers_[event.index]) {
        drivers_[event.index].wake(loop, std::move(event));
    }
    reap(loop);
}

ControlFlow Windows::about_to_wait(EventLoop& loop) {
    bool poll = false;
    for (auto& d : drivers_)
        if (d)
            poll = d.step(loop) || poll;
    if (poll)
        return {ControlFlow::Kind::Poll, {}};
    // Deadlines are read after all the steps, so they reflect what the steps changed; the earliest
    // one bounds the sleep.
    std::optional<Instant> earliest;
    for (auto& d : drivers_) {
        if (!d)
            continue;
        if (auto t = d.next_deadline(); t && (!earliest || *t < *earliest))
            earliest = t;
    }
    if (earliest)
        return {ControlFlow::Kind::WaitUntil, *earliest};
    return {ControlFlow::Kind::Wait, {}};
}

void Windows::loop_exiting(EventLoop& loop) {
    if (!loop.exiting())
        for (auto& d : drivers_)
            if (d)
                d.close_at_exit();
    for (auto& d : drivers_)
        if (d)
            d.shutdown();
    drivers_.clear();
}

void Windows::reopen(EventLoop& loop) {
    std::vector<HostStatus> statuses;
    bool some_shown = false;
    for (auto& d : drivers_) {
        // An empty slot adds a default status, keeping statuses in line with drivers_ so the index
        // from choose_reopen fits both.
        HostStatus s = d ? d.status() : HostStatus{};
        some_shown = some_shown || (s.app_window && s.shown);
        statuses.push_back(s);
    }
    bool handled = false;
    // Each hook runs even after one has handled the request; a single true is enough to skip the
    // default reopening.
    for (auto& d : drivers_)
        if (d && d.reopen_hook(loop, some_shown))
            handled = true;
    if (handled || loop.exiting())
        return;
    // Requests made by the hooks are carried out first, since one of them may end the loop.
    for (auto& d : drivers_)
        if (d)
            d.poll_requests(loop);
    if (loop.exiting())
        return;
    if (auto i = choose_reopen(statuses); i && drivers_[*i])
        drivers_[*i].reopen(loop);
}

// Empties the slots of closed windows, then decides whether the loop goes on. With no drivers at
// all it exits, which is why new_events holds it back until the launcher is used. Windows left
// that don't keep the loop alive get close_at_exit before exit is called.
void Windows::reap(EventLoop& loop) {
    for (auto& d : drivers_) {
        if (d && d.closed()) {
            d.shutdown();
            d = AnyHost{};
        }
    }
    if (loop.exiting())
        for (auto& d : drivers_)
            if (d)
                d.shutdown();
    for (auto& d : drivers_)
        if (d && d.keeps_alive())
            return;
    if (!loop.exiting())
        for (auto& d : drivers_)
            if (d)
                d.close_at_exit();
    loop.exit();
}

} // namespace quarn::window
