#pragma once
// Broken invariants of the motion engine: a programming error in the caller, never bad
// input. The program stops with the message on standard error.

namespace quarn_motion {

[[noreturn]] void fail(const char* message);

// Stops the program with `message` unless `cond` holds.
inline void check(bool cond, const char* message) {
    if (!cond) [[unlikely]]
        fail(message);
}

} // namespace quarn_motion
