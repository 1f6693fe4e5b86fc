/*
 * Decides, draw by draw, whether to aim at a coming vertical blank, draw at once or skip. A link
 * is created stopped but already bound to its display; next_frame starts it on demand, takes the
 * stored blank and weighs it against the last frame and the last present. Creation results go into
 * one process-wide failure record, which retry reads to space its attempts and pacing reads to
 * report a failed mode.
 */
#include "quarn/quarn/display_link/display_link.hpp"

#include <atomic>
#include <cstdio>
#include <mutex>

namespace quarn::display_link {

namespace {

// `code` counts only while `at` is set: a successful creation clears `at` and leaves the old code
// behind. Both are read and written under the mutex.
struct Failure {
    std::mutex mutex;
    int code = 0;
    std::optional<Instant> at;
};

Failure& failure() {
    static Failure f;
    return f;
}

std::atomic<bool> g_reported{false};

} // namespace

std::string Pacing::text() const {
    switch (mode) {
    case Mode::Idle:
        return "idle";
    case Mode::DisplayLink:
        return "display link";
    case Mode::Unpaced:
        return "unpaced";
    case Mode::Failed:
        return "display link failed (" + std::to_string(code) + ")";
    }
    return {};
}

DisplayLink::DisplayLink(std::unique_ptr<Source> source, LowPower low_power)
    : source_(std::move(source)), low_power_(std::move(low_power)) {}

DisplayLink::~DisplayLink() {
    // A moved-from link has a null source but keeps its running_ value, so the pointer has to be
    // checked as well.
    if (source_ && running_)
        source_->stop();
}

std::optional<DisplayLink> DisplayLink::create(const Opener& open, LowPower low_power, Instant now) {
    auto opened = open();
    if (auto* code = std::get_if<int>(&opened)) {
        // exchange returns the old value, so only the first failure of a run prints; the next
        // success sets the flag back.
        if (!g_reported.exchange(true))
            std::fprintf(stderr, "display link creation failed: %d\n", *code);
        std::lock_guard lock(failure().mutex);
        failure().code = *code;
        failure().at = now;
        return std::nullopt;
    }
    if (g_reported.exchange(false))
        std::fprintf(stderr, "display link created once a display woke\n");
    {
        std::lock_guard lock(failure().mutex);
        failure().at.reset();
    }
    DisplayLink link(std::move(std::get<std::unique_ptr<Source>>(opened)), std::move(low_power));
    link.update_display();
    return link;
}

std::optional<DisplayLink> DisplayLink::retry(const Opener& open, LowPower low_power, Instant now) {
    {
        // The lock must end with this block: create takes the same non-recursive mutex and would
        // deadlock under it.
        std::lock_guard lock(failure().mutex);
        if (failure().at && now - *failure().at < RETRY_SPACING)
            return std::nullopt;
    }
    return create(open, std::move(low_power), now);
}

bool DisplayLink::start() {
    if (running_)
        return true;
    int error = 0;
    if (!source_->start(&error)) {
        std::fprintf(stderr, "display link start failed: %d\n", error);
        return false;
    }
    running_ = true;
    recompute_cap();
    return true;
}

void DisplayLink::stop() {
    if (running_)
        source_->stop();
    // Emptying the slot keeps a blank stored before the stop from becoming a target after a later
    // start.
    running_ = false;
    (void)source_->take();
}

void DisplayLink::update_display() {
    auto now_on = source_->current_display();
    // With no display the source keeps its old binding, but display_ is emptied, so coming back to
    // the same display binds again.
    if (now_on && now_on != display_)
        source_->bind(*now_on);
    display_ = now_on;
    recompute_cap();
}

// An empty LowPower is tested before the call, since calling an empty std::function throws.
void DisplayLink::recompute_cap() { cap_ = display_ && low_power_ && low_power_(*display_); }

std::uint64_t DisplayLink::period_ns() const {
    const std::uint64_t p = source_->period_ns();
    return cap_ && p <= CAP_PERIOD_NS ? CAP_PERIOD_NS : p;
}

double DisplayLink::refresh_hz() const { return 1.0 / (double(period_ns()) / 1e9); }

NextFrame DisplayLink::next_frame(Instant now) {
    // A failed start leaves the frame history alone, and the next call tries to start again.
    if (!running_ && !start())
        return {NextFrame::Kind::Now, {}};
    const std::uint64_t v = source_->take();
    // The source counts on the monotonic clock itself, so its host time is already an instant.
    std::optional<Instant> vsync;
    if (v)
        vsync = Instant(std::chrono::nanoseconds(v));
    const auto p = std::chrono::nanoseconds(period_ns());
    // At a period of 16,666,666 ns a new target must lie at least 12,499,999 ns after the last
    // frame, which drops a second report of nearly the same blank.
    const bool spaced = !last_frame_ || (vsync && *vsync >= *last_frame_ + p * 3 / 4);
    const bool rested = !last_present_ || now - *last_present_ >= p / 2;
    if (vsync && *vsync > now && spaced && rested) {
        last_frame_ = vsync;
        return {NextFrame::Kind::Target, *vsync};
    }
    // The last target is still ahead, so a frame is already meant for it and another would be
    // surplus.
    if (last_frame_ && *last_frame_ > now)
        return {NextFrame::Kind::Skip, {}};
    if (last_present_ && now - *last_present_ < p * 3 / 2)
        return {NextFrame::Kind::Skip, {}};
    // An unpaced frame is recorded too, so the next target is spaced from it.
    last_frame_ = now;
    return {NextFrame::Kind::Now, {}};
}

Pacing pacing(const DisplayLink* link, bool frames_wanted) {
    using M = Pacing::Mode;
    // An existing link settles the mode by itself; the failure record matters only when there is
    // none.
    if (link)
        return {link->running() ? M::DisplayLink : frames_wanted ? M::Unpaced : M::Idle, 0};
    {
        std::lock_guard lock(failure().mutex);
        if (failure().at)
            return {M::Failed, failure().code};
    }
    return {frames_wanted ? M::Unpaced : M::Idle, 0};
}

void reset_failures() {
    std::lock_guard lock(failure().mutex);
    failure().at.reset();
    failure().code = 0;
    g_reported.store(false);
}

} // namespace quarn::display_link
