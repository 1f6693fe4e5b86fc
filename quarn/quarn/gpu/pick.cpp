/*
 * Chooses the Vulkan adapter the framework runs on. Adapters that can't present to the given
 * surface are dropped first; then a name from the environment is tried, and if it is unset or
 * matches nothing, the rest are sorted by device type. The result carries the reason and a ready
 * log line, which log_pick prints when it is wanted.
 */
#include "quarn/quarn/gpu/pick.hpp"

#include <unicode/unistr.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>

#include "quarn/quarn/gpu/vk.hpp"

namespace quarn::gpu {

namespace {

// Lowercases through ICU rather than byte by byte, so adapter names with letters outside ASCII
// also compare without regard to case.
std::string lower(const std::string& s) {
    std::string out;
    icu::UnicodeString::fromUTF8(s).toLower().toUTF8String(out);
    return out;
}

const char* type_name(VkPhysicalDeviceType t) {
    switch (t) {
    case VK_PHYSICAL_DEVICE_TYPE_INTEGRATED_GPU:
        return "IntegratedGpu";
    case VK_PHYSICAL_DEVICE_TYPE_DISCRETE_GPU:
        return "DiscreteGpu";
    case VK_PHYSICAL_DEVICE_TYPE_VIRTUAL_GPU:
        return "VirtualGpu";
    case VK_PHYSICAL_DEVICE_TYPE_CPU:
        return "Cpu";
    default:
        return "Other";
    }
}

// Vulkan has no power preference: low power means integrated first, high power discrete.
int rank(VkPhysicalDeviceType t, bool high) {
    switch (t) {
    case VK_PHYSICAL_DEVICE_TYPE_INTEGRATED_GPU:
        return high ? 1 : 0;
    case VK_PHYSICAL_DEVICE_TYPE_DISCRETE_GPU:
        return high ? 0 : 1;
    case VK_PHYSICAL_DEVICE_TYPE_VIRTUAL_GPU:
        return 2;
    case VK_PHYSICAL_DEVICE_TYPE_CPU:
        return 3;
    default:
        return 4;
    }
}

// The power variable's own parser: "low" or "high", anything else is no preference.
std::optional<bool> power_preference() {
    const char* v = std::getenv(POWER_VAR);
    if (!v)
        return std::nullopt;
    const std::string s = lower(v);
    if (s == "low")
        return false;
    if (s == "high")
        return true;
    return std::nullopt;
}

std::string describe(VkPhysicalDevice physical, Reason reason) {
    const AdapterInfo info = adapter_info(physical);
    std::string line = "quarn: GPU " + info.name + " (Vulkan, " + type_name(info.type);
    if (!info.driver.empty())
        line += ", " + info.driver;
    line += "): ";
    line += reason == Reason::Name ? ADAPTER_VAR : reason == Reason::Power ? POWER_VAR : "lowest power";
    return line;
}

} // namespace

void log_pick(const Pick& pick, bool name_given, size_t count) {
    const char* log = std::getenv("QUARN_GPU_LOG");
    // QUARN_GPU_LOG=0 turns off just the first condition: a name given with two or more adapters
    // still prints.
    const bool wanted = (log && std::strcmp(log, "0") != 0) || (name_given && count >= 2);
    if (!wanted)
        return;
    static std::once_flag once;
    // The flag is used up by the first pick that wants logging; unwanted ones return before it.
    std::call_once(once, [&] { std::fprintf(stderr, "%s\n", pick.line.c_str()); });
}

bool can_present(void* adapter, void* surface) {
    if (!surface)
        return true;
    const auto physical = static_cast<VkPhysicalDevice>(adapter);
    uint32_t n = 0;
    // The first call, with a null array, fetches the count that sizes the vector for the second.
    vkGetPhysicalDeviceQueueFamilyProperties(physical, &n, nullptr);
    std::vector<VkQueueFamilyProperties> families(n);
    vkGetPhysicalDeviceQueueFamilyProperties(physical, &n, families.data());
    for (uint32_t i = 0; i < n; ++i)
        if (families[i].queueFlags & VK_QUEUE_GRAPHICS_BIT) {
            VkBool32 ok = VK_FALSE;
            vkGetPhysicalDeviceSurfaceSupportKHR(physical, i, reinterpret_cast<VkSurfaceKHR>(surface), &ok);
            return ok == VK_TRUE; // the device opens its first graphics family
        }
    return false;
}

base::Result<Pick> pick(const Instance& instance, void* surface) {
    auto all = adapters(instance);
    // Filtering comes before both ways of choosing, so even an adapter asked for by name must be
    // able to present. The count given to log_pick is also of what remains here.
    std::erase_if(all, [surface](VkPhysicalDevice a) { return !can_present(a, surface); });
    const char* name = std::getenv(ADAPTER_VAR);
    std::optional<Pick> chosen;
    if (name) {
        const std::string want = lower(name);
        for (VkPhysicalDevice a : all) {
            // A match anywhere in the name is enough, and the first adapter in instance order
            // wins: "radeon" takes the first of two Radeon cards. An empty variable matches the
            // first adapter.
            if (lower(adapter_info(a).name).find(want) != std::string::npos) {
                chosen = Pick{a, Reason::Name, describe(a, Reason::Name)};
                break;
            }
        }
        if (!chosen)
            std::fprintf(stderr, "quarn: no GPU adapter matches %s=%s; choosing as usual\n", ADAPTER_VAR,
                         name);
    }
    if (!chosen) {
        const auto pref = power_preference();
        // An explicit "low" and no preference sort the same way, since high is false for both; the
        // reason alone tells them apart in the log line.
        const Reason reason = pref ? Reason::Power : Reason::LowestPower;
        const bool high = pref.value_or(false);
        std::vector<VkPhysicalDevice> order = all;
        // Stable, so adapters of one type keep the instance's order. With "high", a discrete GPU
        // ranks 0 and an integrated one 1; otherwise the two swap. Virtual, CPU and other devices
        // rank 2, 3 and 4 either way.
        std::stable_sort(order.begin(), order.end(), [high](VkPhysicalDevice a, VkPhysicalDevice b) {
            return rank(adapter_info(a).type, high) < rank(adapter_info(b).type, high);
        });
        // Also empty when adapters exist but the surface filter removed them all.
        if (order.empty())
            return base::Error::new_with(base::Code::NoGpu, "no GPU adapter: no Vulkan adapter found");
        chosen = Pick{order.front(), reason, describe(order.front(), reason)};
    }
    log_pick(*chosen, name != nullptr, all.size());
    return *chosen;
}

} // namespace quarn::gpu
