#pragma once
// An on/off toggle with an optional label and description. It keeps no state: the caller
// owns the on flag, attaches its click handler as a modifier and builds the switch anew with
// the new flag; the thumb slides and the colours change through the springs on its parts.

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "quarn/kit/kit/interaction.hpp"
#include "quarn/kit/kit/kit.hpp"
#include "quarn/quarn/el/el.hpp"

namespace quarn_kit::switch_ {

using quarn::el::El;

// One size step of the standard look, in points.
struct SwitchSize {
    float track_width, track_height, thumb_width, thumb_height, inset;
};
inline constexpr std::array<SwitchSize, 5> SWITCH_SIZES = {{
    {36, 16, 21, 14, 1},
    {44, 20, 26, 16, 2},
    {54, 24, 32, 20, 2},
    {64, 28, 38, 24, 2},
    {80, 36, 48, 30, 3},
}};

struct Switch {
    Modifiers modifiers;
    std::optional<std::string> label_;       // also the accessible name
    std::optional<std::string> description_; // secondary text
    bool on = false;
    bool legacy_ = false;      // the older look, fixed in size
    bool label_hidden = false; // the label names the switch but is not shown
    std::uint8_t size_ = 0;    // 0 to 4, the standard look's step; larger reads as 4
    Interaction state_ = Interaction::Rest;

    explicit Switch(bool on) : on(on) {}

    Switch&& label(std::string_view text) &&;
    Switch&& description(std::string_view text) &&;
    Switch&& hide_label() &&;
    Switch&& size(std::uint8_t step) &&;
    Switch&& legacy() &&;
    Switch&& state(Interaction s) &&;
    Switch&& modify(Modifier m) &&;
    // A click handler on the state of type S, as a modifier.
    template <class S, class Body>
    Switch&& on_toggle(Body body) && {
        return std::move(*this).modify(
            [b = std::move(body)](El e) mutable { return std::move(e).template on_click<S>(std::move(b)); });
    }

    El build(const kit::Kit& kit) &&;
};

// The thumb's width and left offset in the standard look: widened by 0.15 or 0.35 of its
// height (rounded, halves away from zero) when hovered or pressed, flush with its end.
struct ThumbPlace {
    float width, left;
};
ThumbPlace thumb_place(const SwitchSize& s, bool on, Interaction state);

} // namespace quarn_kit::switch_
