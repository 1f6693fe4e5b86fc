/*
 * Ties each drawn image to the moment it was shown and turns those moments into trace fields and
 * statistics. Log hands out image numbers and stores the reports that come back under them;
 * Presents collects these through Source, finds the queued line with the same number and writes
 * lines strictly in push order. Because a report can arrive frames after its line, a line waits in
 * the queue until it is settled or has waited MAX_WAITS frames. percentiles, summarize and
 * Summary::text reduce a run's intervals and lags to one display line.
 */
#include "quarn/quarn/present_time/present_time.hpp"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <ctime>

namespace quarn::present_time {

namespace {

double round3(double v) { return std::round(v * 1000.0) / 1000.0; }

std::string fixed2(double v) {
    char buf[64];
    std::snprintf(buf, sizeof buf, "%.2f", v);
    return buf;
}

std::string stats_text(const std::optional<Stats>& s) {
    if (!s)
        return "none";
    return "p50 " + fixed2(s->p50) + " p95 " + fixed2(s->p95) + " max " + fixed2(s->max) + " ms";
}

} // namespace

std::string number(double v) {
    char buf[64];
    auto r = std::to_chars(buf, buf + sizeof buf, v);
    // to_chars writes no terminating zero, so the end of the text comes from r.ptr.
    return std::string(buf, r.ptr);
}

double media_now() {
    timespec ts{};
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return double(ts.tv_sec) + double(ts.tv_nsec) / 1e9;
}

Instant media_to_instant(double media, Instant now, double media_at_now) {
    if (media >= media_at_now)
        return now + std::chrono::duration_cast<Clock::duration>(
                         std::chrono::duration<double>(media - media_at_now));
    const auto back =
        std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(media_at_now - media));
    // Checked before subtracting, so the result can't precede the clock's origin: with now at 5 s,
    // a report 1 s back gives 4 s, while one 9 s back would give -4 s and yields now instead.
    if (back > now.time_since_epoch())
        return now; // before the clock's origin
    return now - back;
}

double ms_since(Instant a, Instant b) {
    const auto ns = std::chrono::duration_cast<std::chrono::nanoseconds>(b - a).count();
    return round3(double(ns) / 1e6);
}

Log::Log(bool watermark_only, std::function<void()> wake)
    : watermark_only_(watermark_only), wake_(std::move(wake)) {}

std::uint64_t Log::acquired() {
    // fetch_add returns the old count, so the first image is 1. That leaves 0 free to mean "none"
    // in last_acquired_ and in the starting watermark.
    const std::uint64_t number = handed_out_.fetch_add(1, std::memory_order_acq_rel) + 1;
    last_acquired_.store(number, std::memory_order_release);
    return number;
}

void Log::presented(std::uint64_t number, double media_time) {
    // The record is stored before the wake below, so a loop that wakes and calls take finds it
    // there.
    if (!watermark_only_) {
        std::lock_guard lock(mutex_);
        records_.emplace_back(number, media_time);
    }
    // A time of 0 or less marks an image that was not shown: its record is kept, but it neither
    // raises the watermark nor wakes the loop.
    if (media_time > 0) {
        std::uint64_t seen = watermark_.load(std::memory_order_acquire);
        // Keeps the highest number shown even when reports arrive out of order: after 2, a late 1
        // changes nothing. A failed exchange reloads `seen`, so the loop also ends once another
        // thread has stored an equal or higher number.
        while (seen < number && !watermark_.compare_exchange_weak(seen, number, std::memory_order_acq_rel))
            ;
        if (wake_on_present_.load(std::memory_order_acquire) && wake_)
            wake_();
    }
}

std::optional<std::uint64_t> Log::last_acquired() {
    // Reading and clearing in one step means an image number is returned to one caller at most,
    // even if acquired runs at the same time.
    const std::uint64_t n = last_acquired_.exchange(0, std::memory_order_acq_rel);
    return n ? std::optional(n) : std::nullopt;
}

void Log::drain_into(std::vector<Record>& out, Instant now, double media_at_now) const {
    for (const auto& [number, time] : records_)
        out.emplace_back(number,
                         time > 0 ? std::optional(media_to_instant(time, now, media_at_now)) : std::nullopt);
}

void Log::take(std::vector<Record>& out) {
    std::lock_guard lock(mutex_);
    if (records_.empty())
        return;
    // Both clocks are read once for the whole batch, so every record is shifted by the same offset
    // and the intervals between them survive the conversion.
    drain_into(out, Clock::now(), media_now());
    records_.clear();
}

// The returned object keeps only a raw pointer, so the surface must outlive it.
LayerHook LayerHook::attach(gpu::Surface& surface, std::shared_ptr<Log> log) {
    surface.set_hook(std::move(log));
    return LayerHook(&surface);
}

LayerHook::~LayerHook() {
    // A moved-from LayerHook holds null here, so only the object that took over the surface
    // unregisters the log.
    if (surface_)
        surface_->set_hook(nullptr);
}

Presents::Presents(Instant anchor, std::unique_ptr<Source> source)
    : anchor_(anchor), source_(std::move(source)) {}

void Presents::push(std::string line, std::optional<std::uint64_t> drawable, bool continues,
                    const std::function<void(std::string_view)>& sink) {
    // Counts before the new line joins, so that line starts at 0 waits. Polling then comes before
    // draining, which lets a report already queued finish its line in this same push.
    for (auto& p : pending_)
        ++p.waits;
    PendingPresent p;
    p.drawable = drawable;
    p.line = std::move(line);
    p.continues = continues;
    pending_.push_back(std::move(p));
    poll();
    drain(sink, false);
}

void Presents::poll() {
    scratch_.clear();
    source_->take(scratch_);
    for (const auto& [number, at] : scratch_) {
        // An empty drawable never equals a number, so lines without an image are passed over. A
        // report whose line has already been written finds no match and is dropped.
        auto it = std::find_if(pending_.begin(), pending_.end(),
                               [n = number](const PendingPresent& p) { return p.drawable == n; });
        if (it == pending_.end())
            continue;
        if (!at) {
            it->state = PendingPresent::State::NotPresented;
        } else {
            it->state = PendingPresent::State::Presented;
            it->present_ms = ms_since(anchor_, *at);
        }
    }
}

std::string Presents::finish(PendingPresent& p) {
    std::string out = std::move(p.line);
    if (!p.continues)
        previous_.reset();
    // The line is closed without "present_ms" when it has no image or its report never came.
    // Clearing previous_ keeps the next line from measuring an interval across the gap.
    if (!p.drawable || p.state == PendingPresent::State::Awaiting) {
        previous_.reset();
    } else if (p.state == PendingPresent::State::NotPresented) {
        out += ",\"present_ms\":null";
        previous_.reset();
    } else {
        out += ",\"present_ms\":" + number(p.present_ms);
        // With 16.667 before and 33.334 now, the interval is 16.667; rounding again removes the
        // noise of the subtraction.
        if (previous_)
            out += ",\"present_dt_ms\":" + number(round3(p.present_ms - *previous_));
        previous_ = p.present_ms;
    }
    out += '}';
    return out;
}

void Presents::drain(const std::function<void(std::string_view)>& sink, bool all) {
    while (!pending_.empty()) {
        PendingPresent& front = pending_.front();
        // Only the front line is tested, so finished lines behind an unsettled one stay queued and
        // the output order holds.
        if (!all && front.drawable && front.state == PendingPresent::State::Awaiting &&
            front.waits < MAX_WAITS)
            return;
        // finish must run before pop_front, which destroys the line that `front` refers to.
        std::string line = finish(front);
        pending_.pop_front();
        line += '\n';
        sink(line);
    }
}

bool Presents::awaiting() const {
    return std::any_of(pending_.begin(), pending_.end(), [](const PendingPresent& p) {
        return p.drawable && p.state == PendingPresent::State::Awaiting;
    });
}

std::optional<Stats> percentiles(std::vector<double> v) {
    if (v.empty())
        return std::nullopt;
    std::sort(v.begin(), v.end());
    const auto n = double(v.size());
    auto at = [&](double q) {
        // For 20 values, 0.95 gives ceil(19) - 1 = 18, the 19th smallest; the clamp keeps the
        // index inside the vector.
        const auto i =
            std::clamp<long long>(static_cast<long long>(std::ceil(n * q)) - 1, 0, (long long)v.size() - 1);
        return v[std::size_t(i)];
    };
    return Stats{at(0.5), at(0.95), v.back()};
}

Summary summarize(const std::vector<double>& intervals, const std::vector<double>& lags, double refresh_hz,
                  std::uint64_t frames, std::uint64_t presented, std::uint64_t skipped) {
    Summary s;
    s.refresh_hz = refresh_hz;
    s.frames = frames;
    s.presented = presented;
    s.skipped = skipped;
    // One and a half refresh periods, 25 ms at 60 Hz. Summary::text repeats this formula for the
    // limit it prints, so the two must change together.
    const double missed_ms = 1500.0 / refresh_hz;
    for (double dt : intervals) {
        s.bunched += dt < BUNCHED_MS;
        s.missed += dt > missed_ms;
    }
    s.interval = percentiles(intervals);
    s.lag = percentiles(lags);
    return s;
}

std::string Summary::text() const {
    return "\tpresent: " + std::to_string(frames) + " frames, " + std::to_string(presented) + " presented, " +
           std::to_string(skipped) + " skipped at " + std::to_string(std::llround(refresh_hz)) +
           " Hz; interval " + stats_text(interval) + "; " + std::to_string(bunched) + " bunched (<2 ms), " +
           std::to_string(missed) + " missed (>" + fixed2(1500.0 / refresh_hz) + " ms); lag " +
           stats_text(lag);
}

} // namespace quarn::present_time
