#pragma once
// Layout reads against a node list. Before a build every key a view read last time gets the
// rect the tree on screen gives it; after a build the reads are answered against the new tree,
// and a read that moved makes the measure step build again. Elements with a resize or a
// screen-rect handler are told their rect whenever it moves by more than half a point.

#include <cstddef>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "quarn/quarn/runtime/core/core.hpp"
#include "quarn/quarn/runtime/cx/layout_read.hpp"
#include "quarn/quarn/runtime/types/exit_mask.hpp"
#include "quarn/quarn/runtime/types/key_index.hpp"

namespace quarn::runtime::layout_read {

// The read key that stands for the selection's boxes; it names no element.
inline const std::string SELECTION_KEY = "\x01selection";
// What a window-form key starts with (`window_key`).
inline constexpr std::string_view WINDOW_PREFIX = "\x01window:";

// The key index's view of a node list.
class NodesView final : public key_index::NodeList {
  public:
    explicit NodesView(std::span<const Node> nodes) : nodes_(nodes) {}
    std::size_t size() const override { return nodes_.size(); }
    std::optional<std::string_view> key(std::size_t i) const override;
    std::string_view path(std::size_t i) const override { return nodes_[i].path.view(); }
    // A node's marks are the keys of its text's highlights.
    std::size_t mark_count(std::size_t i) const override;
    std::optional<std::string_view> mark(std::size_t i, std::size_t j) const override;
    const void* address() const override { return nodes_.data(); }

  private:
    std::span<const Node> nodes_;
};

// Node `i`'s laid-out rect in logical points; with `window`, less the scroll offsets of the
// containers it scrolls in and moved where sticking holds it. An anchored box's window form
// is where it was placed.
Rect screen_offset(const RuntimeCore& rt, std::span<const Node> nodes, std::size_t i, bool window);

// The current value of a read key against `nodes`: the first matching element's rect (window
// form: scrolled); else the box around the keyed text highlights the key selects, laid out
// where the first node holding one is (window form: scrolled with it); else absent. The
// selection key is always absent.
MaybeRect resolve_read_key(const RuntimeCore& rt, std::span<const Node> nodes,
                           const key_index::KeyIndex* index, std::string_view key);

// Before a full build: every seen key takes its value from the tree on screen.
void collect_layout_reads(RuntimeCore& rt);

// Answers `reads` against `nodes` (the runtime's own list when none): true when one of them
// moved against what the views saw. On a move, and always when `final`, the seen rects take
// every read's current value. The reads become the runtime's noted reads either way.
bool answer_layout_reads(RuntimeCore& rt, std::vector<LayoutRead> reads,
                         std::optional<std::span<const Node>> nodes, bool final);

// After a build settled: keys no read names leave the seen rects.
void forget_unread(RuntimeCore& rt);

// Queues resize reports (`screen` false, kind `Resize`) or screen-rect reports (`screen` true,
// kind `LayoutAnswer`, one waiting per key) for elements whose rect moved by more than half a
// point since their last report. `quiet` records without queueing. `mask` tells leaving nodes.
// True when something was queued.
bool refresh_reads(RuntimeCore& rt, const exit_mask::ExitMask& mask, bool quiet, bool screen);

// Tells elements with a rect handler their rect on the screen, as the last paint drew it,
// once it has settled (nothing on its chain animates and no scroller above it glides) and
// moved by more than half a point since the last report; the flag says that only scrolling
// moved it (its layout signature stayed). After four calm frames moves and new elements are
// recorded without a report. One report waits per key. True when something was queued.
bool report_rects(RuntimeCore& rt, const exit_mask::ExitMask& mask);

// A node's laid-out box scaled and shifted by its own and its ancestors' scales and offsets:
// x, y, width, height, with scrolling left out.
std::array<float, 4> layout_signature(std::span<const Node> nodes, std::size_t i);

// The window moved on the screen: screen-rect reports follow at once. True when one was queued.
bool set_screen_origin(RuntimeCore& rt, float x, float y);

} // namespace quarn::runtime::layout_read
