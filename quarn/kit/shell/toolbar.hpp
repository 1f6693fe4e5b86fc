#pragma once
// The bar at the top of a window or pane: 48 points high, a leading group, a trailing group and
// a title or centre element centred on the whole bar, the whole of it a title-bar drag area.
// A plain builder: set it up by value, then build it into elements.

#include <optional>
#include <string>
#include <vector>

#include "quarn/kit/kit/kit.hpp"
#include "quarn/quarn/el/el.hpp"

namespace quarn_kit::shell::toolbar {

using quarn::el::El;

inline constexpr float HEIGHT = 48;

struct Toolbar {
    std::optional<El> center_;
    std::vector<El> leading_;
    std::vector<El> trailing_;
    std::optional<std::string> title_;
    std::optional<float> leading_padding_; // overrides leading_inset_
    float leading_inset_ = 0;              // room kept clear at the leading edge
    float trailing_padding_ = 12;
    bool group_marks_ = false;
    std::optional<bool> surface_;

    // A title drops any centre element, and a centre element any title.
    Toolbar&& title(std::string text) &&;
    Toolbar&& center(El e) &&;
    Toolbar&& leading(El e) &&;
    Toolbar&& trailing(El e) &&;
    Toolbar&& leading_padding(float points) &&;
    Toolbar&& leading_inset(float points) &&;
    // Room before the trailing edge (12 unless set): more where window buttons sit there.
    Toolbar&& trailing_padding(float points) &&;
    Toolbar&& group_marks(bool on) &&;
    // Set, the bar is filled with the page colour and its subtree sits on (or, false, off) a
    // surface.
    Toolbar&& surface(bool on) &&;

    El build(const kit::Kit& kit) &&;
};

} // namespace quarn_kit::shell::toolbar
