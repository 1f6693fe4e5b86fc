#pragma once
// What the window layer hands the runtime to be woken from any thread: calling it makes the
// window's event loop run a frame for that window soon. Below the element tree, the runtime and
// the window layer, so that each can hold one without reaching the others.

#include <functional>
#include <memory>

namespace quarn::waker {

using Waker = std::shared_ptr<const std::function<void()>>;

} // namespace quarn::waker
