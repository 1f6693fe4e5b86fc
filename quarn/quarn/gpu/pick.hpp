#pragma once
// Adapter choice: a name from QUARN_GPU_ADAPTER, a preference from QUARN_GPU_POWER ("low",
// "high"), else the lowest-power adapter; the choice is logged at most once per process.

#include <memory>
#include <string>

#include "base/result.hpp"

namespace quarn::gpu {

class Instance;

inline constexpr const char* ADAPTER_VAR = "QUARN_GPU_ADAPTER";
inline constexpr const char* POWER_VAR = "QUARN_GPU_POWER";

enum class Reason { Name = 0, Power = 1, LowestPower = 3 };

struct Pick {
    void* adapter; // a VkPhysicalDevice
    Reason reason;
    std::string line; // the log line, without its line break
};

// With a window surface (a VkSurfaceKHR), only adapters that can present to it count.
base::Result<Pick> pick(const Instance& instance, void* surface = nullptr);
// Whether the adapter's graphics queue can present to the surface (always, without one).
bool can_present(void* adapter, void* surface);

// Prints the pick's line once per process when asked to (QUARN_GPU_LOG, or a name given
// with two or more adapters to choose from).
void log_pick(const Pick& pick, bool name_given, size_t adapters);

} // namespace quarn::gpu
