#pragma once
// Starting the core's threads where the system may refuse one: a refusal is a value for the
// caller to handle, so it fails one connection, never the whole core.

#include <functional>
#include <optional>
#include <string>
#include <thread>

namespace kestrin_core::server {

// A thread running `body`, or the system's description of why none could start.
struct Started {
    std::optional<std::thread> thread;
    std::string failure;
};
Started start_thread(std::function<void()> body);

// Tests: the `nth` start from now (1 for the next one) fails as if the system had no threads
// to give; 0 cancels.
void fail_thread_start(int nth);

} // namespace kestrin_core::server
