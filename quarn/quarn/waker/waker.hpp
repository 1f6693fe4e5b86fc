#pragma once
// What the window layer hands the runtime to be woken from any thread: calling it makes the
// window's event loop run a frame for that window soon. (Stand-in until the window drivers.)

#include <functional>
#include <memory>

namespace quarn::window {

using WindowWaker = std::shared_ptr<const std::function<void()>>;

} // namespace quarn::window
