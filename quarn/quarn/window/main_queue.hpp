#pragma once
// Work any thread wants done on the UI thread: posted closures run one at a time, in posting
// order, while the event loop runs; never inside the call that posts them.

#include <cstddef>

#include "base/once.hpp"

namespace quarn::window {

void on_main(base::Once<void()> work);

// Runs the closures posted so far, oldest first; closures they post wait for the next call.
// The event loop calls it every turn. A closure that fails ends the process here, with a
// "quarn: " line, so no failure unwinds into the windowing library.
std::size_t run_main_queue();

} // namespace quarn::window
