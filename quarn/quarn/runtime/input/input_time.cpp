/*
 * Holds one input time per thread; nested guards must end in reverse order, each restoring the
 * time it replaced.
 */
#include "quarn/quarn/runtime/input/input_time.hpp"

namespace quarn::input_time {

namespace {
thread_local std::optional<Instant> now;
}

Scope::~Scope() { now = previous_; }

Scope scope(std::optional<Instant> time) {
    auto previous = now;
    now = time;
    return Scope(previous);
}

std::optional<Instant> current() { return now; }

} // namespace quarn::input_time
