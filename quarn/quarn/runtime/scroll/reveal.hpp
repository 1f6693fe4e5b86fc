#pragma once
// Scrolling an element into view: its nearest vertical scroller moves the least that shows it
// whole with the container's margin (or centres it), jumping or gliding from at most two
// viewports away; a virtual list's row that is not mounted is found through the list's row
// heights. Its nearest horizontal scroller moves the least that shows it. Also the requests
// handlers make of the frame: scroll to the end, scroll by pages, scroll to an offset.

#include <array>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "quarn/quarn/el/el_tx.hpp"
#include "quarn/quarn/runtime/core/core.hpp"

namespace quarn::runtime::scroll {

// The glide's start velocity toward its goal is at most this many times the distance a second.
inline constexpr float VELOCITY_CAP = 19.634954f; // 2π / 0.32
inline constexpr int MAX_PASSES = 9;

struct RevealRequest {
    std::string key;
    std::optional<std::string> scroll_key;
    std::uint8_t align = 0; // bit 0: centre; otherwise the least move that shows it
    bool animate = true;
};

// Measures the runtime again (a virtual list must mount other rows).
using Remeasure = std::function<void()>;

// The row of a virtual list, at node path `list_path`, that a reveal key names: the key itself
// when it is a row key; else a row key after a "/" whose part before matches the end of the list
// path (its positional "#" segments skipped), the last such "/" first; else a row key before a
// "/", the first such "/" first (a key under a row, like "row/inner/label").
std::optional<std::size_t> row_for_key(const virtual_list::VirtualList& list, std::string_view list_path,
                                       std::string_view key);

// Where a virtual list's row lies inside its viewport's scrolled content, mounted or not.
struct RowTarget {
    std::string viewport_key;
    double top = 0;
    float height = 0; // the measured height, else the list's estimate
    float viewport = 0;
    double span_top = 0;
    float span_height = 0;
    float content_bottom = 0;
    friend bool operator==(const RowTarget&, const RowTarget&) = default;
};
std::optional<RowTarget>
virtual_row_target(const std::unordered_map<std::string, scroll::VirtualListEntry>& lists,
                   std::string_view key, std::string_view list_path);

// The first node, in tree order, whose key path is `key` or that `key` selects, not leaving.
std::optional<std::size_t> find_element(const RuntimeCore& rt, std::string_view key);

// The nearest scroll container of node `i` (itself included) scrolling on a requested axis.
std::optional<std::size_t> scroll_container_of(const RuntimeCore& rt, std::size_t i, bool horizontal,
                                               bool vertical);

// Reveals the element; `instant` forbids a glide.
void run_reveal_request(RuntimeCore& rt, const RevealRequest& request, bool instant,
                        const Remeasure& remeasure);

// The frame's scroll requests, in the order handlers made them.
void scroll_to_end(RuntimeCore& rt, const std::vector<el_tx::ScrollRequest>& requests, bool instant,
                   const Remeasure& remeasure);
void page_scroll(RuntimeCore& rt, const std::vector<el_tx::ScrollRequest>& requests,
                 const Remeasure& remeasure);
// Puts each request's element `amount` points below its vertical container's top.
void scroll_to(RuntimeCore& rt, const std::vector<el_tx::ScrollRequest>& requests, bool instant,
               const Remeasure& remeasure);

// After paint, with the geometry as drawn: every stored scroll-to request puts its element
// back at its offset in its container, and every stored reveal shows its element again (or
// retargets a running glide, without repainting). A pass that moved an offset paints again
// through `repaint`, at most three times. Then requests whose element no longer moves are
// dropped. True when a repaint asked for another frame.
bool settle_after_paint(RuntimeCore& rt, const std::function<bool()>& repaint);

// Whether a scroll-to request waits on: its element is not there yet, or its container does
// not follow its bottom, or, following it, the element still sits within half a point of its
// offset. An element without a vertical scroll container above it ends the request.
bool request_pinned(const RuntimeCore& rt, const scroll::ScrollToRequest& r);
// Whether a stored reveal waits on: its element is still moving into place and can still be
// found where it is drawn.
bool reveal_waiting(const RuntimeCore& rt, const scroll::RevealRecord& r);

// Scrolls the nearest vertical, then horizontal, container of node `at` the least that shows
// `caret` (layout space, before scrolling) with the container's caret margin; a caret that
// fills the view moves nothing. Measures again when a list's rows must change.
void keep_caret_in_view(RuntimeCore& rt, std::size_t at, const std::array<float, 4>& caret,
                        const Remeasure& remeasure);

} // namespace quarn::runtime::scroll
