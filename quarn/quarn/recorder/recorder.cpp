/*
 * Turns clock readings into recorded seconds, and those into meter levels and a WAV file. Each
 * frame moves the clock, then either feeds the meter the whole blocks that became due or, at the
 * cutoff, writes the file and ends the recording; one still recording or paused is written by the
 * destructor. The recording's state changes under `mutex_`, while `publish` and `publish_levels`
 * run after it is released, so that a callback may call back into the recording.
 */
#include "quarn/quarn/recorder/recorder.hpp"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdio>

#include "quarn/quarn/recorder/wav.hpp"

namespace quarn::recorder {

namespace {

// A hair of slack where recorded seconds turn into samples or meet the cutoff.
constexpr double EPSILON = 1e-9;
// Only the last 10 s are metered, so a long jump of the clock costs no more than that.
constexpr double METERED_SECONDS = 10;

// Both levels share one atomic word, average in the low half, so a reader can't pair one
// metering's average with another's peak.
std::uint64_t pack(float average, float peak) {
    return std::uint64_t(std::bit_cast<std::uint32_t>(average)) |
           std::uint64_t(std::bit_cast<std::uint32_t>(peak)) << 32;
}

} // namespace

std::shared_ptr<Shared> Shared::record_headless(HeadlessCapture capture) {
    std::shared_ptr<Shared> s(new Shared());
    s->capture_ = std::move(capture);
    // All-zero bits would read as 0 dB, full scale, so silence goes in before frames can reach the
    // recording.
    s->levels_ = pack(float(SILENT_DB), float(SILENT_DB));
    headless_add(s);
    return s;
}

Shared::~Shared() {
    std::optional<HeadlessCapture> capture;
    double seconds = 0;
    {
        std::lock_guard lock(mutex_);
        if (status_.kind == Status::Kind::Recording)
            if (auto now = headless_time())
                apply_clock(*now);
        const bool holds_audio =
            status_.kind == Status::Kind::Recording || status_.kind == Status::Kind::Paused;
        if (capture_ && holds_audio) {
            // Taken out under the lock and written after it. The cutoff caps the length when the
            // clock passed it with no frame in between.
            capture = std::move(capture_);
            seconds = capture->cutoff ? std::min(elapsed_, *capture->cutoff) : elapsed_;
        }
    }
    if (!capture)
        return;
    // No one is left to show a failure: it goes to the error stream rather than nowhere.
    if (auto r = write_wav(capture->path, capture->input, samples_in(seconds, capture->input.rate)); !r)
        std::fprintf(stderr, "quarn: %s\n", r.error().message.c_str());
}

// Needs `mutex_` held. The first reading after a stop, or one before the anchor, adds no time and
// only sets a new anchor: with 1 s recorded, readings of 4 and 4.5 give 1 and 1.5.
void Shared::apply_clock(double now) {
    if (running_ && now >= anchor_) {
        elapsed_ = now - anchor_ + base_;
        return;
    }
    base_ = elapsed_;
    anchor_ = now;
    running_ = true;
}

void Shared::set_status(Status s) {
    if (status_ == s)
        return;
    status_ = std::move(s);
    ++changes_;
}

void Shared::pause() {
    {
        std::lock_guard lock(mutex_);
        if (status_.kind != Status::Kind::Recording)
            return;
        if (auto now = headless_time())
            apply_clock(*now);
        // Must follow `apply_clock`, which can set it again.
        running_ = false;
        set_status({Status::Kind::Paused, {}});
    }
    publish();
}

void Shared::resume() {
    {
        std::lock_guard lock(mutex_);
        if (status_.kind != Status::Kind::Paused)
            return;
        // The clock starts afresh at the next reading, from the time recorded so far.
        running_ = false;
        set_status({Status::Kind::Recording, {}});
    }
    publish();
}

Status Shared::status() const {
    std::lock_guard lock(mutex_);
    return status_;
}

std::uint64_t Shared::changes() const {
    std::lock_guard lock(mutex_);
    return changes_;
}

double Shared::elapsed() const {
    std::lock_guard lock(mutex_);
    return elapsed_;
}

std::optional<Clip> Shared::last_clip() const {
    std::lock_guard lock(mutex_);
    return last_clip_;
}

Levels Shared::levels() const {
    const std::uint64_t w = levels_.load(std::memory_order_acquire);
    return {std::bit_cast<float>(std::uint32_t(w)), std::bit_cast<float>(std::uint32_t(w >> 32))};
}

void Shared::on_change(std::function<void(std::uint64_t)> callback) {
    // Changes made before this call count as told. Read before taking `callback_mutex_`, since
    // `changes` locks `mutex_`.
    const std::uint64_t now = changes();
    std::lock_guard lock(callback_mutex_);
    callback_ = std::move(callback);
    told_ = now;
}

void Shared::reset() {
    std::lock_guard lock(mutex_);
    if (status_.kind != Status::Kind::Recording)
        return;
    // Up to date with the run that ends, then on the new run's clock from its 0.
    if (auto now = headless_time())
        apply_clock(*now);
    // Left running with its anchor at 0, so a first frame at 0.1 s already counts 0.1 s.
    running_ = true;
    anchor_ = 0;
    base_ = elapsed_;
}

void Shared::frame(double now) {
    double average = 0, peak = 0;
    {
        std::lock_guard lock(mutex_);
        if (status_.kind != Status::Kind::Recording)
            return;
        apply_clock(now);
        if (!capture_)
            return;
        const HeadlessInput& input = capture_->input;
        if (capture_->cutoff && *capture_->cutoff <= elapsed_ + EPSILON) {
            elapsed_ = *capture_->cutoff;
            running_ = false;
            // `input` refers into `capture_`, so from here on only the moved-out capture may be
            // read. With `capture_` empty, the destructor won't write the file again.
            const HeadlessCapture capture = std::move(*capture_);
            capture_.reset();
            const std::uint64_t samples = samples_in(elapsed_, capture.input.rate);
            if (auto r = write_wav(capture.path, capture.input, samples)) {
                last_clip_ = Clip{capture.path, double(samples) / double(capture.input.rate)};
                set_status({Status::Kind::Interrupted, std::string(MICROPHONE_GONE)});
            } else {
                set_status({Status::Kind::Failed, r.error().message});
            }
            average = peak = SILENT_DB;
        } else {
            const std::uint64_t block = meter_block(input.rate);
            const std::uint64_t target = samples_in(elapsed_, input.rate);
            const std::uint64_t window = samples_in(METERED_SECONDS, input.rate);
            const std::uint64_t recent = target > window ? target - window : 0;
            // Only whole blocks are fed and the rest waits. At 48000 Hz and 60 frames a second the
            // first 800 samples give one block of 480, and the next frame's 1600 give two more.
            // After a jump the start is rounded down to a block boundary.
            std::uint64_t start = std::max(consumed_, block * (recent / block));
            for (; start + block <= target; start += block)
                meter_.feed(input, start, start + block);
            consumed_ = start;
            average = std::clamp(meter_.average_db(), SILENT_DB, 0.0);
            peak = std::clamp(meter_.peak, SILENT_DB, 0.0);
        }
    }
    publish_levels(average, peak);
    publish();
}

void Shared::publish_levels(double average, double peak) {
    levels_.store(pack(float(average), float(peak)), std::memory_order_release);
    const double level = std::clamp((average + 60) / 60, 0.0, 1.0);
    if (std::isnan(level))
        return;
    // Frames that leave the level unchanged, as in a long silence, stop here without another
    // notify.
    if (shown_level_.exchange(float(level), std::memory_order_acq_rel) == float(level))
        return;
    level_->publish({float(level), 0, 0, 0});
    level_->notify();
}

void Shared::publish() {
    const std::uint64_t now = changes();
    std::function<void(std::uint64_t)> callback;
    {
        std::lock_guard lock(callback_mutex_);
        if (!callback_ || now == told_)
            return;
        told_ = now;
        // Called from a copy with no lock held, so the callback can query the recording or replace
        // itself.
        callback = callback_;
    }
    callback(now);
}

} // namespace quarn::recorder
