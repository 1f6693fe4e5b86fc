// The per-frame tick: brings every active track up to date, starts delayed requests whose
// time has come, retires finished overlays, settles tracks whose motion has ended (exactly
// onto their targets) and reports what happened. Tracks merely waiting for a delayed
// request are skipped, so an idle scene costs almost nothing.

#include <algorithm>

#include "quarn/motion/store/store.hpp"

namespace quarn_motion::store {

namespace {
constexpr double INF = std::numeric_limits<double>::infinity();
} // namespace

void AnimationStore::tick() {
    // Events stay visible for exactly one frame.
    const std::size_t seen = std::min(reported, events.size()); // the scene may have cleared the list
    events.erase(events.begin(), events.begin() + static_cast<std::ptrdiff_t>(seen));

    changed.clear();
    for (const TrackHandle h : touched)
        if (is_valid(h))
            changed.push_back(h);
    touched.clear();

    std::size_t i = 0;
    while (i < active.size()) {
        const std::uint32_t x = active[i];
        const std::uint32_t c = clock_of[x];
        const double t = clock_index_time(c);
        const bool frozen = c != 0 && clocks[c].scale == 0.0f;
        const bool idle = frozen || (t >= track_busy_until[x] && t < track_waiting_until[x]);
        if (idle && idle_reported[x]) {
            ++i;
            continue;
        }
        idle_reported[x] = idle ? 1 : 0;
        changed.push_back(handle(x));

        if (track_waiting_until[x] <= t)
            start_due(x, t);

        const std::uint32_t first = first_lane[x];
        const std::uint32_t end = first + lane_count[x];
        bool overlaid = false;
        for (std::uint32_t lane = first; lane < end; ++lane) {
            const layer::Sample s = main[lane].sample(t);
            value[lane] = target[lane] + s.offset;
            velocity[lane] = s.velocity;
            overlaid |= overlay_head[lane] != NONE;
        }
        if (overlaid) {
            for (std::uint32_t lane = first; lane < end; ++lane) {
                std::uint32_t* link = &overlay_head[lane];
                while (*link != NONE) {
                    const std::uint32_t o = *link;
                    if (overlays[o].curve.end <= t) {
                        // Finished overlays end at offset 0: dropping them moves nothing.
                        *link = overlays[o].next;
                        overlays[o].next = free_overlay;
                        free_overlay = o;
                        continue;
                    }
                    const layer::Sample s = overlays[o].curve.sample(t);
                    value[lane] += s.offset;
                    velocity[lane] += s.velocity;
                    link = &overlays[o].next;
                }
            }
        }

        if (t >= track_busy_until[x] && track_waiting_until[x] == INF) {
            for (std::uint32_t lane = first; lane < end; ++lane) {
                release_overlays(lane);
                main[lane] = layer::Curve::empty();
                value[lane] = target[lane];
                velocity[lane] = 0.0f;
            }
            TrackRecord& r = tracks[x];
            StoreEvent settled;
            settled.kind = EventKind::Settled;
            settled.prop = r.prop;
            settled.track = x;
            settled.generation = r.generation;
            settled.node = r.node;
            events.push_back(settled);
            report_completed(x, 1);
            deactivate(x); // the last active track moves to position i and is processed next
            continue;
        }
        ++i;
    }

    reported = events.size();
}

} // namespace quarn_motion::store
