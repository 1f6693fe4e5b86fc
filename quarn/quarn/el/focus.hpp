#pragma once
// An element's shared focus record: how it takes part in keyboard focus.

#include <cstdint>
#include <optional>
#include <string>

#include "quarn/quarn/color/color.hpp"
#include "quarn/quarn/el/handler.hpp"

namespace quarn::el {

using color::Color;

struct FocusRing {
    Color color;
    float width = 0.0f;
    float offset = 0.0f;
    bool operator==(const FocusRing&) const = default;
};

struct FocusProps {
    std::optional<std::string> origin; // the key of the element that hands focus over
    AnyHandler key_handler;
    AnyHandler key_up_handler;
    AnyHandler modifier_handler;
    AnyHandler step_handler;
    AnyHandler home_end_handler;
    std::optional<FocusRing> ring;
    std::optional<Color> highlight;
    std::int32_t tab_index = 0; // negative: out of the Tab order
    bool preserve_focus_on_press = false;
    bool block_press = false;
    bool focusable = false;
    bool focus_group = false;
    bool focus_selected = false;
    bool reveal_selected = false;
    bool no_focus_ring = false;
    bool default_button = false;
    bool focus_follows = false;
};

} // namespace quarn::el
