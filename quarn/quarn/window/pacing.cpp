/*
 * Turns each attempt to get a surface image into either the image or a kind of miss, and turns
 * that miss into the time of the next attempt. Occlusion is settled before the surface is touched,
 * and only a stale surface is asked again within one call. Hidden windows are paced separately,
 * from the time the caller keeps in `last`, which the methods here only read.
 */
#include "quarn/quarn/window/pacing.hpp"

#include <algorithm>

namespace quarn::window::pacing {

Acquired acquire_checked(gpu::Surface& surface, bool check_occlusion, bool occluded, unsigned retries,
                         surface_stats::SurfaceMeter& meter, Instant now) {
    if (check_occlusion && occluded) {
        meter.skipped(now);
        return Missed::Occluded;
    }
    for (;;) {
        gpu::SurfaceImage image;
        Missed missed = Missed::TimedOut;
        if (surface.acquire(image, missed))
            return image;
        switch (missed) {
        case Missed::Occluded:
            meter.count(surface_stats::FailedOccluded, now);
            return missed;
        case Missed::TimedOut:
            meter.count(surface_stats::FailedTimeout, now);
            return missed;
        case Missed::Stale:
            meter.count(surface_stats::FailedOutdated, now);
            // Rebuilt even when no retry remains, so that the next call starts from a configured
            // surface.
            surface.configure(surface.config());
            if (retries == 0)
                return missed;
            --retries;
            break;
        }
    }
}

std::optional<Instant> retry(Missed kind, bool suppress, Instant now, Duration& backoff) {
    switch (kind) {
    case Missed::Stale:
        return now + STALE_RETRY;
    case Missed::TimedOut:
        if (suppress)
            return std::nullopt;
        return now + TIMED_OUT_RETRY;
    case Missed::Occluded: {
        // The wait uses the backoff as it was before doubling: from 250 ms, successive misses wait
        // 250, 500, 1000, then 2000 ms each.
        const Duration wait = std::clamp<Duration>(backoff, OCCLUDED_MIN, BACKOFF_MAX);
        backoff = std::min<Duration>(backoff * 2, BACKOFF_MAX);
        return now + wait;
    }
    }
    return std::nullopt;
}

bool HiddenPace::changed(Instant now) {
    const bool draw = !last || now >= *last + HIDDEN_SPACING;
    // A refused change stays pending until `take_due` claims it or a later change is allowed to
    // draw.
    pending = !draw;
    return draw;
}

std::optional<Instant> HiddenPace::deadline() const {
    if (pending && last)
        return *last + HIDDEN_SPACING;
    return std::nullopt;
}

bool HiddenPace::take_due(Instant now) {
    if (pending && last && now >= *last + HIDDEN_SPACING) {
        pending = false;
        return true;
    }
    return false;
}

} // namespace quarn::window::pacing
