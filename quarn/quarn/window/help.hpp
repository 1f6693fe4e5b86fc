#pragma once
// Tool tips for the runtime's help regions: the regions snapped to the device pixel grid, and
// the tips a window shows kept in step with them frame by frame, changing only what changed.

#include <array>
#include <cstdint>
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

} // namespace quarn::window::help
