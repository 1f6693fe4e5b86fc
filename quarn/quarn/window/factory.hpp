#pragma once
// What the event-loop handler asks of a program's launcher and of the window factories it
// makes: the boundary below which nothing knows the application's state type.

#include <cstddef>
#include <memory>
#include <string>
#include <vector>

#include "quarn/quarn/window/any_host.hpp"
#include "quarn/quarn/window/display.hpp"
#include "quarn/quarn/window/options.hpp"
#include "quarn/quarn/window/wake_proxy.hpp"

namespace quarn::window {

// Handed to each factory's create_window.
struct CreateContext {
    WakeProxy wake;
    SharedCounter counter;
    std::size_t index = 0;                      // the window's index in the handler's list
    bool focused = false;                       // the window named to start focused
    std::vector<AnyHost>* companions = nullptr; // start-up may append companion drivers
};

class WindowFactory {
  public:
    virtual ~WindowFactory() = default;
    virtual std::string label() const = 0;
    virtual std::vector<std::unique_ptr<WindowFactory>> take_children() = 0;
    // The run's options for this window: those given, or the factory's own when it carries them.
    virtual RunOptions run_options(RunOptions given) = 0;
    // Empty when the window was run headless instead.
    virtual AnyHost create_window(RunOptions options, CreateContext& context, EventLoop& loop) = 0;
};

class Launcher {
  public:
    virtual ~Launcher() = default;
    virtual std::vector<std::unique_ptr<WindowFactory>>
    into_factories(const std::vector<DisplayDescriptor>& displays) = 0;
};

} // namespace quarn::window
