#pragma once
// The time stamp of the platform event being handled on this thread. Every action queued
// while an event is handled carries it, so handlers see when the user acted, not when the
// frame ran.

#include <cstdint>
#include <optional>

namespace quarn::input_time {

// A monotonic instant.
struct Instant {
    std::int64_t secs = 0;
    std::uint32_t nanos = 0;
    friend bool operator==(const Instant&, const Instant&) = default;
    friend auto operator<=>(const Instant&, const Instant&) = default;
};

// Puts the previous input time back when released, also when handling ends early.
class Scope {
  public:
    explicit Scope(std::optional<Instant> previous) : previous_(previous) {}
    ~Scope();
    Scope(const Scope&) = delete;
    Scope& operator=(const Scope&) = delete;

  private:
    std::optional<Instant> previous_;
};

// Sets this thread's input time for as long as the returned guard lives.
[[nodiscard]] Scope scope(std::optional<Instant> time);

std::optional<Instant> current();

} // namespace quarn::input_time
