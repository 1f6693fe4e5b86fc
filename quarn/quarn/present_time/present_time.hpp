#pragma once
// When each drawn frame reached the screen: a per-window `Log` that numbers the surface's
// images and records their present times, `Presents`, which completes the frame trace's lines
// with those times, and the run's `Summary`.

#include <atomic>
#include <chrono>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "quarn/quarn/gpu/surface.hpp"

namespace quarn::present_time {

using Clock = std::chrono::steady_clock;
using Instant = Clock::time_point;

inline constexpr std::uint32_t MAX_WAITS = 32;
inline constexpr double BUNCHED_MS = 2.0;

using Record = std::pair<std::uint64_t, std::optional<Instant>>;

// Where finished (image number, present instant) pairs come from.
class Source {
  public:
    virtual ~Source() = default;
    virtual void take(std::vector<Record>& out) = 0;
};

// Monotonic seconds, the time base of present reports.
double media_now();
// A report's media time as an instant, given one reading of both clocks.
Instant media_to_instant(double media, Instant now, double media_at_now);
// Milliseconds from a to b, rounded to 3 decimals.
double ms_since(Instant a, Instant b);

class Log final : public Source, public gpu::PresentHook {
  public:
    // `wake` wakes the loop from any thread; a watermark-only log keeps no records.
    explicit Log(bool watermark_only, std::function<void()> wake = {});

    std::uint64_t acquired() override;
    void presented(std::uint64_t number, double media_time) override;
    void take(std::vector<Record>& out) override;

    // The number of the latest image handed out since the last call.
    std::optional<std::uint64_t> last_acquired();
    std::uint64_t handed_out() const { return handed_out_.load(std::memory_order_acquire); }
    std::uint64_t watermark() const { return watermark_.load(std::memory_order_acquire); }
    void set_wake_on_present(bool on) { wake_on_present_.store(on, std::memory_order_release); }
    bool wake_on_present() const { return wake_on_present_.load(std::memory_order_acquire); }

    // Appends the records to `out`, their times as instants; the caller holds the lock.
    void drain_into(std::vector<Record>& out, Instant now, double media_at_now) const;

  private:
    std::atomic<std::uint64_t> handed_out_{0};
    std::atomic<std::uint64_t> last_acquired_{0};
    std::mutex mutex_;
    std::vector<std::pair<std::uint64_t, double>> records_;
    std::atomic<std::uint64_t> watermark_{0};
    std::atomic<bool> wake_on_present_{false};
    bool watermark_only_;
    std::function<void()> wake_;
};

// Registers a log on a surface for as long as it lives.
class LayerHook {
  public:
    static LayerHook attach(gpu::Surface& surface, std::shared_ptr<Log> log);
    LayerHook(LayerHook&& other) noexcept : surface_(std::exchange(other.surface_, nullptr)) {}
    LayerHook& operator=(LayerHook&&) = delete;
    ~LayerHook();

  private:
    explicit LayerHook(gpu::Surface* surface) : surface_(surface) {}
    gpu::Surface* surface_;
};

struct PendingPresent {
    enum class State : std::uint8_t { Awaiting, Presented, NotPresented };
    std::optional<std::uint64_t> drawable;
    State state = State::Awaiting;
    double present_ms = 0;
    std::string line; // the frame's JSON object without its closing brace
    std::uint32_t waits = 0;
    bool continues = true;
};

class Presents {
  public:
    Presents(Instant anchor, std::unique_ptr<Source> source);

    // One frame: every pending line waited one more frame; the new one joins; reports are
    // matched and whatever is finished is written.
    void push(std::string line, std::optional<std::uint64_t> drawable, bool continues,
              const std::function<void(std::string_view)>& sink);
    void poll();
    // Writes finished lines, each with a newline; with `all`, every line.
    void drain(const std::function<void(std::string_view)>& sink, bool all);
    // Whether a line with an image still waits for its report.
    bool awaiting() const;
    std::string finish(PendingPresent& p);
    std::size_t pending() const { return pending_.size(); }

  private:
    std::optional<double> previous_;
    std::deque<PendingPresent> pending_;
    std::vector<Record> scratch_;
    Instant anchor_;
    std::unique_ptr<Source> source_;
};

struct Stats {
    double p50 = 0, p95 = 0, max = 0;
    friend bool operator==(const Stats&, const Stats&) = default;
};

// p50 and p95 by rank (⌈n·q⌉ − 1) and the largest; none for no values.
std::optional<Stats> percentiles(std::vector<double> values);

struct Summary {
    std::optional<Stats> interval, lag;
    double refresh_hz = 60;
    std::uint64_t frames = 0, presented = 0, skipped = 0, bunched = 0, missed = 0;
    // The one display line, with its leading tab.
    std::string text() const;
};

// A summary from a run's present intervals and lags (ms).
Summary summarize(const std::vector<double>& intervals, const std::vector<double>& lags, double refresh_hz,
                  std::uint64_t frames, std::uint64_t presented, std::uint64_t skipped);

// A number as the trace writes it: the shortest decimal that reads back the same.
std::string number(double v);

} // namespace quarn::present_time

namespace quarn::present_time {

// The summary of a frame trace's text: the first JSON line is the header ("hz", 60 when
// missing), every later JSON line with a "t" a frame. None when no frame line has
// "present_ms".
std::optional<Summary> trace_summary(std::string_view text);

} // namespace quarn::present_time
