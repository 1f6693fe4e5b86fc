/*
 * The meter's event methods bump running counters that it alone holds, then call publish, which
 * copies the totals into the shared record under its mutex. Once a whole second has passed since
 * the window opened, publish also turns the growth since the last window into rates, rebuilds the
 * text line and judges whether the loop is spinning. A window closes only when an event arrives,
 * so an idle loop leaves its old rates behind, and read blanks those by age in the copy it
 * returns.
 */
#include "quarn/quarn/surface_stats/surface_stats.hpp"

#include <chrono>
#include <cmath>
#include <cstdio>

namespace quarn::surface_stats {

namespace {

constexpr auto STALE = std::chrono::seconds(2);

std::string n(std::uint64_t v) { return std::to_string(v); }

} // namespace

std::string stats_line(const std::string& name, const Counts& r, const Counts& t, const Pacing& pacing) {
    const std::uint64_t failed_rate = r[FailedOccluded] + r[FailedTimeout] + r[FailedOutdated];
    const std::uint64_t failed = t[FailedOccluded] + t[FailedTimeout] + t[FailedOutdated];
    return name + ": " + n(r[Redraws]) + " redraws/s (" + n(r[Unpaced]) + " unpaced), " + n(r[Presents]) +
           " presents/s, " + n(failed_rate) + " failed acquires/s (occluded " + n(r[FailedOccluded]) +
           ", timeout " + n(r[FailedTimeout]) + ", outdated " + n(r[FailedOutdated]) + "), " + n(r[Skipped]) +
           " skipped/s, " + n(r[Turns]) + " loop turns/s (" + n(r[Wakes]) + " wakes); totals " +
           n(t[Presents]) + " presents, " + n(failed) + " failed, " + n(t[Skipped]) +
           " skipped; pacing: " + pacing.text();
}

Snapshot read(SurfaceStats& stats, Instant now) {
    std::lock_guard lock(stats.mutex);
    Snapshot out = stats.s;
    // Only the copy's rates are blanked, and an age of exactly 2 s still counts as fresh.
    if (!out.last_update || now - *out.last_update > STALE)
        out.rates = {};
    return out;
}

SurfaceMeter::SurfaceMeter(std::string name, std::shared_ptr<SurfaceStats> shared, Instant now)
    : window_start_(now), shared_(std::move(shared)) {
    std::lock_guard lock(shared_->mutex);
    shared_->s.name = std::move(name);
}

void SurfaceMeter::set_pacing(Pacing pacing) {
    pacing_ = pacing;
    std::lock_guard lock(shared_->mutex);
    shared_->s.pacing = pacing;
}

void SurfaceMeter::turn(bool woken, bool redraw_requested, Instant now) {
    ++counts_[Turns];
    if (woken)
        ++counts_[Wakes];
    if (redraw_requested)
        requested_ = true;
    publish(now);
}

void SurfaceMeter::redraw(bool paced, Instant now) {
    ++counts_[Redraws];
    // A request stays pending across turns until the next redraw uses it up, so two requests
    // before one redraw excuse that redraw only.
    if (!paced && !requested_)
        ++counts_[Unpaced];
    requested_ = false;
    publish(now);
}

void SurfaceMeter::skipped(Instant now) {
    ++counts_[Skipped];
    publish(now);
}

void SurfaceMeter::presented(Instant now) {
    ++counts_[Presents];
    publish(now);
}

void SurfaceMeter::count(Counter counter, Instant now) {
    ++counts_[counter];
    publish(now);
}

void SurfaceMeter::publish(Instant now) {
    std::string report;
    {
        std::lock_guard lock(shared_->mutex);
        Snapshot& s = shared_->s;
        s.totals = counts_;
        const auto elapsed = now - window_start_;
        // The cast truncates: at 999 ms the window stays open with only the totals refreshed.
        if (std::chrono::duration_cast<std::chrono::seconds>(elapsed).count() < 1)
            return;
        // Dividing by the real length keeps late windows right: 5 counts over 2.5 s give a rate of
        // 2.
        const double seconds = std::chrono::duration<double>(elapsed).count();
        for (std::size_t i = 0; i < CounterCount; ++i)
            s.rates[i] = std::uint64_t(std::llround(double(counts_[i] - snapshot_[i]) / seconds));
        s.last_update = now;
        const std::uint64_t failed =
            s.rates[FailedOccluded] + s.rates[FailedTimeout] + s.rates[FailedOutdated];
        // Exactly 400 is not a spin and resets the run.
        if (failed > SPIN_THRESHOLD || s.rates[Unpaced] > SPIN_THRESHOLD)
            ++spin_count_;
        else
            spin_count_ = 0;
        s.line = stats_line(s.name, s.rates, s.totals, pacing_);
        report = s.line;
    }
    snapshot_ = counts_;
    window_start_ = now;
    // This runs after the lock is released, so writing to stderr never holds up a reader.
    if (spin_count_ >= 2 && !spin_reported_) {
        spin_reported_ = true;
        std::fprintf(stderr, "quarn: surface has spun for %u s, a bug in Quarn: %s\n", spin_count_,
                     report.c_str());
    }
}

} // namespace quarn::surface_stats
