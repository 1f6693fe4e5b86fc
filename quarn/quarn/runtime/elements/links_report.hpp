#pragma once
// The element listing the tooling prints, with the links and marks of texts as entries of
// their own after the elements: a script can then find, click and read a link like any other
// element. A link's entry takes over the focus flags its element would otherwise report.

#include <array>
#include <optional>
#include <string>
#include <vector>

#include "quarn/quarn/runtime/core/core.hpp"

namespace quarn::runtime::elements {

struct ReportEntry {
    std::string key;                 // an element's key path; a link's "<path>#link-<n>"
    std::optional<std::string> name; // an element's own key; a link's target; a mark's key
    std::string role;
    std::optional<std::string> label;
    std::optional<std::string> text; // never the text of an input or a secret
    // Window points, x, y, width, height: where it was drawn, where layout put it, and the
    // drawn part left inside the clips.
    std::array<float, 4> rect{}, layout{}, visible{};
    float opacity = 1;
    float scale = 1;
    float hover = 0, press = 0;
    bool focusable = false, focused = false, focus_visible = false;
    bool inert = false;
};

// One entry per node in tree order, one per text flight's departing text, then one per link
// and one per mark of each text.
std::vector<ReportEntry> links_report(const RuntimeCore& rt);

} // namespace quarn::runtime::elements
