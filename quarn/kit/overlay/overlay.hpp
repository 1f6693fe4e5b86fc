#pragma once
// What every floating surface of the kit shares: the raised look, anchoring to another element
// by key with a presence transition, the scrolling body of a floating list; and the popover, a
// small dialog anchored to its trigger.
//
// Builders never keep floating parts in the page: they append them to the caller's overlay
// list, which the caller draws in a layer above the page, and return only what stays in the
// flow. Placement beside the target (flips, clamps) is the runtime's.

#include <cstdint>
#include <iosfwd>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "quarn/kit/kit/interaction.hpp"
#include "quarn/kit/kit/kit.hpp"
#include "quarn/quarn/el/el.hpp"

namespace quarn_kit::overlay {

using kit::Kit;
using quarn::el::El;
using Callback = quarn::el::HandlerFn<quarn::el::ClickSig>;

// Where a floating element goes relative to its target: a side and an alignment along it.
enum class Placement : std::uint8_t {
    Top = 0,
    TopStart = 1,
    TopEnd = 2,
    Bottom = 3,
    BottomStart = 4,
    BottomEnd = 5,
    Left = 6,
    Right = 7,
    RightStart = 8,
};

using Side = quarn::el::AnchorSide;
using Align = quarn::el::AnchorAlign;

// The anchoring's side and alignment along it.
struct SideAlign {
    Side side = Side::Below;
    Align align = Align::Centre;
    bool operator==(const SideAlign&) const = default;
};
std::ostream& operator<<(std::ostream& out, const SideAlign& at);
SideAlign side_align(Placement p);

// Fill, hairline border and medium shadow of a raised surface, with `radius` corners.
El raised(const Kit& kit, El e, float radius);

// Anchored to the element keyed `target`; scales from 0.96 and fades in from the edge nearest
// the target, and back out when it goes.
El anchor_at(const Kit& kit, El e, std::string_view target, Side side, Align align, float gap);

// Anchored by a placement; shows at once and fades out when it goes (lists that open under a
// click).
El anchor_fade(const Kit& kit, El e, std::string_view target, Placement placement, float gap);

// A column "scroll" that scrolls `e` vertically when the floating list is taller than its room.
El scroll_body(El e);

// A list row's "indicator": a 16-point slot holding a check mark in `color`, drawn only when
// `checked`; unchecked rows keep the room, so labels line up.
El check_slot(const Kit& kit, quarn::color::Color color, bool checked);

// A small dialog anchored to a trigger: the caller's trigger stays in the page; while open, a
// raised panel with an optional title (and close button), description and body floats beside
// it, over an invisible scrim when it can be closed by a click outside.
struct Popover {
    std::optional<El> trigger_;
    std::optional<El> scrim;
    std::string id;
    std::vector<El> children;
    Modifiers close_modifiers;
    std::optional<std::string> title_;
    std::optional<std::string> description_;
    float gap_ = 4.0f;
    float padding_ = 12.0f;
    bool open_ = false;
    Placement placement_ = Placement::Bottom;

    explicit Popover(std::string id) : id(std::move(id)) {}

    Popover trigger(El e) && {
        trigger_ = std::move(e);
        return std::move(*this);
    }
    Popover child(El e) && {
        children.push_back(std::move(e));
        return std::move(*this);
    }
    Popover title(std::string text) && {
        title_ = std::move(text);
        return std::move(*this);
    }
    Popover description(std::string text) && {
        description_ = std::move(text);
        return std::move(*this);
    }
    Popover open(bool on) && {
        open_ = on;
        return std::move(*this);
    }
    Popover placement(Placement p) && {
        placement_ = p;
        return std::move(*this);
    }
    Popover gap(float points) && {
        gap_ = points;
        return std::move(*this);
    }
    Popover padding(float points) && {
        padding_ = points;
        return std::move(*this);
    }
    // One callback, shared by the scrim (a click outside) and the close button.
    Popover on_close(Callback close) &&;

    // The trigger wrapper "{id}-trigger" for the page; while open, the scrim "{id}-scrim" (with
    // `on_close`) and the panel "{id}-content" go to `overlays`, in that order.
    El build(const Kit& kit, std::vector<El>& overlays) &&;
};

} // namespace quarn_kit::overlay
