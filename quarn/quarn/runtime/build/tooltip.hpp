#pragma once
// The tooltip, drawn by the paint pass after everything else so it lies above all content:
// the last help region under the pointer that nothing painted later covers (its own
// descendants aside) shows its help text once the pointer has rested on it for the delay.

#include <array>
#include <cstddef>
#include <optional>
#include <string>
#include <vector>

#include "quarn/quarn/runtime/core/core.hpp"

namespace quarn::runtime::build {

// The node index of the tooltip target at a logical point, from this frame's regions and hits.
std::optional<std::size_t> tooltip_target(const RuntimeCore& rt, float x, float y);

// Where a box of `box` (logical width, height) opens for a target rect (min x, min y, max x,
// max y): centred below it, above when it would pass the bottom, 4 px from every edge; not
// shown when the viewport cannot hold it with those margins.
struct TooltipBox {
    bool shown = false;
    float x = 0, y = 0;
};
TooltipBox place_tooltip(std::array<float, 4> target, std::array<float, 2> box,
                         std::array<float, 2> viewport);

// Resolves the target, keeps its timer (asking for one wake when the tooltip is due) and
// appends the tooltip's instances when it shows. True when another frame is wanted. In help
// mode it draws nothing: the window system shows the help texts.
bool paint_tooltip(RuntimeCore& rt);

// An element's help text over the pieces of its rectangle (min x, min y, max x, max y, points)
// that nothing painted later covers, its own descendants aside.
struct HelpLabel {
    std::vector<std::array<float, 4>> pieces;
    std::string text;
    friend bool operator==(const HelpLabel&, const HelpLabel&) = default;
};

// The help labels of this frame's regions, in paint order; an element covered whole has none.
std::vector<HelpLabel> help_labels(const RuntimeCore& rt);

} // namespace quarn::runtime::build
