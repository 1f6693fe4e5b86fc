// Starting and retargeting animations. A new request restarts a lane from its current value
// and velocity (so motion bends instead of jerking), or, for tweens, adds a curve on top of
// the running motion that animates only the change of target.

#include <algorithm>
#include <cmath>
#include <limits>

#include "base/check.hpp"
#include "quarn/motion/store/store.hpp"

namespace quarn_motion::store {

namespace {

using layer::Blend;
using layer::LayerKind;

// The neutral start for the min and max in refresh_times, so a track without requests waits until
// +INF and one without curves is busy until -INF.
constexpr double INF = std::numeric_limits<double>::infinity();
constexpr std::size_t MAX_OVERLAYS = 7;

// An explicit blend passes through unchanged. Automatic stacks tweens, so the running motion plays
// on underneath, and restarts every other layer from the sampled state.
Blend resolve_blend(const layer::MotionSpec& spec) {
    if (spec.blend != Blend::Automatic)
        return spec.blend;
    return spec.layer.is(LayerKind::Tween) ? Blend::Additive : Blend::Restart;
}

// How long the request nominally takes, for the track's due time.
double nominal_duration(const layer::Layer& l) {
    switch (l.behaviour()) {
    case LayerKind::Decay:
        // The time constant of the decay, not its full length: a rate of 4 gives 0.25 s. The floor
        // of 0.001 keeps a zero rate from dividing by zero and caps the result at 1000 s.
        return 1.0 / double(std::fmax(l.rate, 0.001f));
    case LayerKind::None:
        return 0.0;
    default:
        return double(l.duration);
    }
}

} // namespace

// Curves hold offsets from the target, so the value is the target plus the main curve and every
// overlay, and velocities add the same way. Writing target alone would therefore make the lane
// jump. On the short path, adding 0.0f turns a target of -0 into +0.
LaneState AnimationStore::sample_lane(std::uint32_t lane, double t) const {
    // A lane resting on its target, as most lanes a request starts or a read samples are.
    if (main[lane].is_empty() && overlay_head[lane] == NONE)
        return {target[lane] + 0.0f, 0.0f};
    const layer::Sample m = main[lane].sample(t);
    float v = target[lane] + m.offset;
    float vel = m.velocity;
    for (std::uint32_t o = overlay_head[lane]; o != NONE; o = overlays[o].next) {
        const layer::Sample s = overlays[o].curve.sample(t);
        v += s.offset;
        vel += s.velocity;
    }
    return {v, vel};
}

std::size_t AnimationStore::overlay_count(std::uint32_t lane) const {
    std::size_t n = 0;
    for (std::uint32_t o = overlay_head[lane]; o != NONE; o = overlays[o].next)
        ++n;
    return n;
}

void AnimationStore::start_lane(std::uint32_t lane, const layer::Layer& l, Blend blend, bool has_velocity,
                                double s, float requested, float w, float eps_pos, float eps_vel) {
    // Sampled before anything below changes the target or drops curves; the decay, additive and
    // restart paths all build on this state.
    const LaneState now = sample_lane(lane, s);
    lane_layer[lane] = l;
    // The w argument counts only when has_velocity is set; queued requests that inherit their
    // velocity pass NaN here.
    const float v0 = has_velocity ? w : now.velocity;

    switch (l.behaviour()) {
    case LayerKind::Decay: {
        // A decay ignores the requested target: the lane coasts to where its speed runs out.
        release_overlays(lane);
        const float k = std::fmax(l.rate, 0.001f);
        // The distance a speed v0 covers while decaying at rate k is v0 / k: from 10 at 200 per
        // second with rate 4, the lane rests at 10 + 50 = 60.
        target[lane] = now.value + v0 / k;
        main[lane] = l.start(s, 0.0f, v0, eps_pos, eps_vel);
        return;
    }
    case LayerKind::None:
        release_overlays(lane);
        main[lane] = layer::Curve::empty();
        target[lane] = requested;
        return;
    default:
        break;
    }

    if (blend == Blend::Additive) {
        const float old = target[lane];
        target[lane] = requested;
        // The new curve cancels the move of the target at time s. With old 100, requested 160 and
        // a running offset of -30, the lane stood at 70 and still does: 160 - 30 - 60. Running
        // curves keep supplying their own velocity, so a given velocity enters only as the
        // difference from the current one.
        const layer::Curve added =
            l.start(s, old - requested, has_velocity ? w - now.velocity : 0.0f, eps_pos, eps_vel);
        if (added.is_empty())
            return;
        const layer::Curve& m = main[lane];
        // Only a main curve still running at s needs an overlay; a finished or empty one gives up
        // its slot to the new curve, while any overlays stay linked.
        if (!m.is_empty() && s < m.end) {
            if (overlay_count(lane) >= MAX_OVERLAYS) {
                // Too many stacked curves: fold everything into one fresh main curve.
                const LaneState all = sample_lane(lane, s);
                // The added curve is not linked yet, so the sample above lacks it and its share is
                // summed in here. Both samples must come before the overlays are released.
                const layer::Sample extra = added.sample(s);
                release_overlays(lane);
                main[lane] = lane_layer[lane].start(s, all.value + extra.offset - requested,
                                                    all.velocity + extra.velocity, 1e-4f, 0.001f);
                return;
            }
            std::uint32_t o;
            // Reuses a freed slot before growing the pool. Links are indices, not pointers, so
            // they survive a reallocation.
            if (free_overlay != NONE) {
                o = free_overlay;
                free_overlay = overlays[o].next;
            } else {
                o = static_cast<std::uint32_t>(overlays.size());
                overlays.emplace_back();
            }
            overlays[o].curve = added;
            overlays[o].next = overlay_head[lane];
            overlay_head[lane] = o;
        } else {
            main[lane] = added;
        }
        return;
    }

    // Restart from the sampled value and velocity of every curve: the lane continues smoothly.
    if (overlay_head[lane] != NONE)
        release_overlays(lane);
    target[lane] = requested;
    // The displacement is measured from the new target: a lane at 70 sent to 160 starts at -90,
    // which keeps its value unchanged at s.
    l.start_into(main[lane], s, now.value - requested, v0, eps_pos, eps_vel);
}

// Inserts into the lane's list, sorted by start time. The request must not refer into the pool
// itself, because growing the pool may move its elements.
void AnimationStore::push_pending(std::uint32_t lane, const Pending& request) {
    std::uint32_t p;
    if (free_pending != NONE) {
        p = free_pending;
        free_pending = pending[p].next;
    } else {
        p = static_cast<std::uint32_t>(pending.size());
        pending.emplace_back();
    }
    pending[p] = request;
    // Requests with equal starts keep their order.
    std::uint32_t* link = &pending_head[lane];
    // Taking this pointer is valid only because the pool has already grown. Inserting start 2 into
    // 1, 2, 3 passes the equal entry and lands before 3.
    while (*link != NONE && pending[*link].start <= request.start)
        link = &pending[*link].next;
    pending[p].next = *link;
    *link = p;
}

void AnimationStore::refresh_times(std::uint32_t track) {
    double waiting = INF;
    double busy = -INF;
    const std::uint32_t first = first_lane[track];
    for (std::uint32_t lane = first; lane < first + lane_count[track]; ++lane) {
        // The list is sorted, so its head is the earliest start.
        if (pending_head[lane] != NONE)
            waiting = std::min(waiting, pending[pending_head[lane]].start);
        if (!main[lane].is_empty())
            busy = std::max(busy, main[lane].end);
        for (std::uint32_t o = overlay_head[lane]; o != NONE; o = overlays[o].next)
            busy = std::max(busy, overlays[o].curve.end);
    }
    track_waiting_until[track] = waiting;
    track_busy_until[track] = busy;
}

void AnimationStore::start_due(std::uint32_t track, double t) {
    const float ep = eps_pos(track);
    const float ev = 10.0f * ep;
    const std::uint32_t first = first_lane[track];
    for (std::uint32_t lane = first; lane < first + lane_count[track]; ++lane) {
        // Several requests may be due at once; each starts in order and samples the motion left by
        // the one before.
        while (pending_head[lane] != NONE && pending[pending_head[lane]].start <= t) {
            const std::uint32_t p = pending_head[lane];
            // A copy, since the slot goes back to the free list before the request is used.
            const Pending req = pending[p];
            pending_head[lane] = req.next;
            pending[p].next = free_pending;
            free_pending = p;
            // The request starts at its own time, not the tick's: late frames don't delay it.
            start_lane(lane, req.layer, req.blend, !std::isnan(req.velocity), req.start, req.target,
                       req.velocity, ep, ev);
        }
    }
    refresh_times(track);
}

void AnimationStore::commit_scheduled(std::uint32_t track, std::uint64_t token, double due) {
    TrackRecord& r = tracks[track];
    // The old token is reported as replaced before the new one overwrites it.
    if (r.token != 0) // most tracks carry none: spare the call
        report_completed(track, 0);
    r.token = token;
    r.due = due;
    r.epoch += 1;
    idle_reported[track] = 0;
    refresh_times(track);
    // A track is listed in active at most once, and its index must be taken before the push.
    if (!is_active(track)) {
        active_index[track] = static_cast<std::uint32_t>(active.size());
        active.push_back(track);
    }
}

bool AnimationStore::animate_raw(std::uint32_t track, std::span<const float> targets, layer::MotionSpec& spec,
                                 std::span<const float> velocities) {
    const bool given = !velocities.empty();
    const double now = clock_time(track);
    // Requests already due start first, so the new one continues from their motion instead of
    // discarding them unplayed.
    if (track_waiting_until[track] <= now)
        start_due(track, now);
    const std::uint8_t kind = tracks[track].lane_kind;
    // Must precede the blend and layer reads below, which have to see the reduced spec.
    if (reduced_motion)
        spec.reduce(kind);
    const float ep = eps_pos(track);
    const float ev = 10.0f * ep;
    const Blend blend = resolve_blend(spec);
    const layer::Layer& l = spec.layer;
    const bool decay = l.is(LayerKind::Decay);

    const std::size_t n = lane_count[track];
    KESTRIN_ASSERT(targets.size() >= n, "index out of bounds: fewer targets than lanes");
    if (given)
        KESTRIN_ASSERT(velocities.size() >= n, "index out of bounds: fewer velocities than targets");
    const bool measure = continuity && kind == 0 && l.is(LayerKind::Spring) &&
                         spec.velocity_mode == layer::VelocityMode::Inherit && !given;

    bool any = false;
    const std::uint32_t first = first_lane[track];
    for (std::size_t i = 0; i < n; ++i) {
        const std::uint32_t lane = first + static_cast<std::uint32_t>(i);
        const float want = targets[i];
        bool has_velocity = true;
        float v = 0.0f;
        if (given) {
            v = velocities[i];
        } else if (spec.velocity_mode == layer::VelocityMode::Given) {
            v = spec.velocity;
        } else if (spec.velocity_mode == layer::VelocityMode::Rest) {
            v = 0.0f;
        } else {
            // Only inherited velocity allows this skip; a given or rest velocity restarts the lane
            // even toward the same target. A decay ignores the target, so equality says nothing
            // about it.
            if (!decay && want == final_target(lane))
                continue; // already heading there
            has_velocity = false;
        }

        if (pending_head[lane] != NONE)
            release_pending(lane); // a new request replaces queued ones
        if (spec.delay > 0.0f) {
            // NaN marks an inherited velocity, to be sampled when start_due runs the request
            // rather than now.
            push_pending(lane, {l, now + double(spec.delay), want,
                                has_velocity ? v : std::numeric_limits<float>::quiet_NaN(), NONE, blend});
        } else if (measure && main[lane].end > now) {
            const float before = sample_lane(lane, now).velocity;
            start_lane(lane, l, blend, has_velocity, now, want, v, ep, ev);
            const float after = sample_lane(lane, now).velocity;
            continuity->count += 1;
            continuity->largest_jump = std::max(continuity->largest_jump, std::fabs(after - before));
        } else {
            start_lane(lane, l, blend, has_velocity, now, want, v, ep, ev);
        }
        any = true;
    }

    if (any) {
        // The due time for a request at 2.0 with delay 0.5 and duration 0.3 is 2.8.
        commit_scheduled(track, spec.token, now + double(spec.delay) + nominal_duration(l));
    } else if (spec.token != 0) {
        // No lane changed and nothing is running, so the token completes at once as finished.
        if (!is_active(track)) {
            StoreEvent e;
            e.kind = EventKind::Completed;
            e.finished = 1;
            e.prop = tracks[track].prop;
            e.token = spec.token;
            e.node = tracks[track].node;
            events.push_back(e);
        } else {
            // Nothing new to do: the token completes with the motion already running.
            report_completed(track, 0);
            // Set after the report, which clears the track's token.
            tracks[track].token = spec.token;
        }
    }
    return any;
}

} // namespace quarn_motion::store
