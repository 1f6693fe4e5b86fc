#pragma once
// How a window's draw gets its surface image, and when a failed or skipped frame is tried
// again: the acquisition with its occlusion check and one rebuild of a stale surface, the
// retry rules per kind of miss, and the spacing of a hidden window's redraws.

#include <chrono>
#include <optional>
#include <variant>

#include "quarn/quarn/gpu/surface.hpp"
#include "quarn/quarn/surface_stats/surface_stats.hpp"

namespace quarn::window::pacing {

using Clock = std::chrono::steady_clock;
using Instant = Clock::time_point;
using Duration = Clock::duration;
using gpu::Missed;

inline constexpr auto TIMED_OUT_RETRY = std::chrono::milliseconds(16);
inline constexpr auto STALE_RETRY = std::chrono::milliseconds(250);
inline constexpr auto OCCLUDED_MIN = std::chrono::milliseconds(250);
inline constexpr auto BACKOFF_MAX = std::chrono::seconds(2);
inline constexpr auto HIDDEN_SPACING = std::chrono::milliseconds(250);

using Acquired = std::variant<gpu::SurfaceImage, Missed>;

// An image of the surface, unless the window is occluded (then the surface isn't even asked,
// and a skipped frame is counted). A stale surface is rebuilt and asked again while retries
// remain.
Acquired acquire_checked(gpu::Surface& surface, bool check_occlusion, bool occluded, unsigned retries,
                         surface_stats::SurfaceMeter& meter, Instant now = Clock::now());
inline Acquired acquire(gpu::Surface& surface, bool occluded, surface_stats::SurfaceMeter& meter,
                        Instant now = Clock::now()) {
    return acquire_checked(surface, true, occluded, 1, meter, now);
}

// When to try again after a miss. `suppress` (a window with a display link, which wakes it)
// drops the timed-out retry; an occluded miss waits the backoff, which then doubles.
std::optional<Instant> retry(Missed kind, bool suppress, Instant now, Duration& backoff);

// A hidden window redraws at most once per 250 ms.
struct HiddenPace {
    std::optional<Instant> last;
    bool pending = false;
    // Whether to draw now; otherwise the change waits for `deadline`.
    bool changed(Instant now);
    std::optional<Instant> deadline() const;
    bool take_due(Instant now);
};

} // namespace quarn::window::pacing
