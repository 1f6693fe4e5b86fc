#pragma once
// Counts what a window's draw loop does (turns, wakes, redraws, presents, skipped frames and
// failed acquisitions) and publishes the totals, and once a second the rates, into a record
// the tooling reads. A loop that spins (over 400 failed acquisitions or unpaced redraws a
// second, two seconds running) is reported once on standard error.

#include <array>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include "quarn/quarn/display_link/display_link.hpp"

namespace quarn::surface_stats {

using display_link::Clock;
using display_link::Instant;
using display_link::Pacing;

enum Counter : std::size_t {
    Redraws,
    Unpaced,
    Presents,
    Skipped,
    FailedOccluded,
    FailedTimeout,
    FailedOutdated,
    Turns,
    Wakes,
    CounterCount,
};
using Counts = std::array<std::uint64_t, CounterCount>;

inline constexpr std::uint64_t SPIN_THRESHOLD = 400;

struct Snapshot {
    std::string name;
    Pacing pacing;
    std::optional<Instant> last_update;
    Counts totals{};
    Counts rates{};
    std::string line; // the stats line of the last rate window
};

// The record shared with the tooling.
struct SurfaceStats {
    std::mutex mutex;
    Snapshot s;
};

// A copy; rates read 0 when none were computed or they are over 2 s old.
Snapshot read(SurfaceStats& stats, Instant now = Clock::now());
// The one-line form of a window's rates and totals.
std::string stats_line(const std::string& name, const Counts& rates, const Counts& totals,
                       const Pacing& pacing);

class SurfaceMeter {
  public:
    SurfaceMeter(std::string name, std::shared_ptr<SurfaceStats> shared, Instant now = Clock::now());

    void set_pacing(Pacing pacing);
    void turn(bool woken, bool redraw_requested, Instant now = Clock::now());
    void redraw(bool paced, Instant now = Clock::now());
    void skipped(Instant now = Clock::now());
    void presented(Instant now = Clock::now());
    // What acquisition counts: an occlusion skip, or a failed acquire of one kind.
    void count(Counter counter, Instant now = Clock::now());

    const Counts& counts() const { return counts_; }
    bool spin_reported() const { return spin_reported_; }
    const std::shared_ptr<SurfaceStats>& shared() const { return shared_; }

  private:
    void publish(Instant now);

    Pacing pacing_;
    Instant window_start_;
    std::shared_ptr<SurfaceStats> shared_;
    Counts counts_{};
    Counts snapshot_{};
    std::uint32_t spin_count_ = 0;
    bool requested_ = false;
    bool spin_reported_ = false;
};

} // namespace quarn::surface_stats
