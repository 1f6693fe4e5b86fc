/*
 * Turns a desktop sRGB colour into linear accent colours and keeps the latest one under a mutex,
 * so one thread can store it while others read.
 */
#include "quarn/quarn/accent/accent.hpp"

#include <algorithm>
#include <cmath>
#include <mutex>

namespace quarn::accent {

namespace {

std::mutex cache_mutex;
std::optional<Accent> cache;

} // namespace

float linear(double srgb) {
    const float c = std::clamp(static_cast<float>(srgb), 0.0f, 1.0f);
    return c <= 0.04045f ? c / 12.92f : std::pow((c + 0.055f) / 1.055f, 2.4f);
}

Accent from_srgb(const std::array<double, 3>& rgb) {
    const Colour c{linear(rgb[0]), linear(rgb[1]), linear(rgb[2]), 1.0f};
    Colour ring = c;
    ring[3] = c[3] / 2;
    return {c, c, ring, ring};
}

Accent system_accent() {
    const std::lock_guard lock(cache_mutex);
    // The whole accent is copied while the lock is held, so a reader cannot see half of a new one.
    return cache.value_or(DEFAULTS);
}

void store(std::optional<Accent> accent) {
    const std::lock_guard lock(cache_mutex);
    cache = accent;
}

} // namespace quarn::accent
