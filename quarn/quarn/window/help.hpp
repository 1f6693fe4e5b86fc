#pragma once
// Tool tips for the runtime's help regions: the regions snapped to the device pixel grid, the
// tips a window shows kept in step with them frame by frame, changing only what changed, and
// the pointer resting on one until its text is due in a window of its own.

#include <array>
#include <chrono>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace quarn::window::help {

// An element's help text over its rectangle (x0, y0, x1, y1, points).
struct Region {
    std::array<float, 4> rect{};
    std::string text;
    friend bool operator==(const Region&, const Region&) = default;
};

// Each region with every coordinate snapped to the pixel grid of `scale` (halves away from
// zero); regions left empty are dropped.
std::vector<Region> collect_regions(std::span<const Region> regions, float scale);

struct Tip {
    Region region;
    std::uint64_t tag = 0;
};

// What a sync changed: the tags of the tips taken down and the tips put up.
struct Change {
    std::vector<std::uint64_t> removed;
    std::vector<Tip> added;
    bool empty() const { return removed.empty() && added.empty(); }
};

class Tips {
  public:
    // Pairs the snapped regions with the tips shown (same rectangle and text, each tip at most
    // once); unpaired tips go, unpaired regions get new tips.
    Change sync(std::span<const Region> regions, float scale);
    const std::vector<Tip>& shown() const { return shown_; }

  private:
    std::vector<Tip> shown_;
    std::uint64_t next_tag_ = 1;
};

// A tip's picture as the window system shows it: opaque RGBA rows, device pixels.
struct Picture {
    std::uint32_t width = 0, height = 0;
    std::vector<std::uint8_t> rgba;
};

// The tip a window shows for the pointer: its text, and where the pointer rested (points of
// the window's content).
struct Showing {
    std::string text;
    float x = 0, y = 0;
    friend bool operator==(const Showing&, const Showing&) = default;
};

// The tips of one window and the pointer over them. A tip is due once the pointer has rested
// on it for the delay (moving within it doesn't restart the wait); it goes when the pointer
// leaves it, presses, or the tip itself is taken down. A tip taken down and put up again with
// the pointer still inside (the same element redrawn, or its text changed) keeps showing,
// with its new text.
class Resting {
  public:
    using Clock = std::chrono::steady_clock;
    explicit Resting(Clock::duration delay = std::chrono::milliseconds(500)) : delay_(delay) {}

    // Each answers whether what is shown changed.
    bool sync(std::span<const Region> regions, float scale, Clock::time_point now);
    bool pointer(float x, float y, Clock::time_point now);
    bool leave();
    // A press hides the tip until the pointer rests on another one.
    bool press();
    bool poll(Clock::time_point now);

    // When the tip the pointer waits on is due; none when nothing waits.
    std::optional<Clock::time_point> deadline() const;
    const std::optional<Showing>& showing() const { return showing_; }
    const Tips& tips() const { return tips_; }

  private:
    // The tip under a point: the last put up wins, as later elements lie above earlier ones.
    std::optional<std::uint64_t> tip_at(float x, float y) const;
    const Tip* find(std::uint64_t tag) const;
    bool hide();

    Clock::duration delay_;
    Tips tips_;
    std::optional<std::uint64_t> target_; // the tip under the pointer
    Clock::time_point since_{};
    bool muted_ = false; // pressed: nothing shows until the pointer reaches another tip
    std::optional<std::pair<float, float>> pointer_;
    std::optional<Showing> showing_;
};

} // namespace quarn::window::help
