#pragma once
// The framework's handler of the one event loop: it makes the window drivers on the first
// resume, routes every event to its driver, reaps closed drivers after every call and decides
// how the loop waits and when it ends.

#include <memory>
#include <optional>
#include <vector>

#include "quarn/quarn/window/any_host.hpp"
#include "quarn/quarn/window/event_loop.hpp"
#include "quarn/quarn/window/factory.hpp"
#include "quarn/quarn/window/options.hpp"
#include "quarn/quarn/window/wake_proxy.hpp"

namespace quarn::window {

class Windows {
  public:
    Windows(RunOptions options, std::unique_ptr<Launcher> launcher, WakeProxy wake);

    // The loop's calls, all on the UI thread.
    void new_events(EventLoop& loop, const StartCause& cause);
    void resumed(EventLoop& loop);
    void window_event(EventLoop& loop, WindowId id, const WindowEvent& event);
    void user_event(EventLoop& loop, WakeEvent event);
    ControlFlow about_to_wait(EventLoop& loop);
    // The loop ended: an exit the loop wasn't asked for (the system's) closes every window
    // first; then every driver shuts down and is released.
    void loop_exiting(EventLoop& loop);

    // Slots in window-index order; reaped ones are empty.
    const std::vector<AnyHost>& drivers() const { return drivers_; }

  private:
    void reap(EventLoop& loop);
    void reopen(EventLoop& loop);

    RunOptions options_;
    WakeProxy wake_;
    std::vector<AnyHost> drivers_;
    SharedCounter counter_ = std::make_shared<Counter>();
    std::unique_ptr<Launcher> launcher_;
};

} // namespace quarn::window
