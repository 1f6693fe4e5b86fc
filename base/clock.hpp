#pragma once
// The wall clock of the core.

#include <cstdint>

namespace base {

// Milliseconds since the Unix epoch; 0 when the system clock reads earlier than the epoch.
std::int64_t now_ms();

// The millisecond value of a time given as whole seconds and nanoseconds since the epoch
// (the form the system clock reports), by the same rule as now_ms.
std::int64_t ms_from_timespec(std::int64_t seconds, std::int64_t nanoseconds);

} // namespace base
