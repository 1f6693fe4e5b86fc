#pragma once
// The in-window menu, drawn by the framework: the caller's trigger stays in the page; while
// open, a raised list of rows (icon, label, shortcut text, badge, check, submenu chevron, with
// section labels and separators between them) floats beside the trigger, or at a point, with
// open submenus to the right of their rows. The floating parts go to the caller's overlay
// list. Arrow keys move among the rows through the runtime's focus group.
//
// Nothing is kept between frames: open flags, highlights and checks come from the caller.

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

#include "quarn/geometry/geometry.hpp"
#include "quarn/kit/kit/interaction.hpp"
#include "quarn/kit/kit/kit.hpp"
#include "quarn/kit/overlay/overlay.hpp"
#include "quarn/quarn/el/el.hpp"

namespace quarn_kit::menu {

using quarn::el::El;
using quarn::text::icon::IconGlyph;
using Callback = quarn::el::HandlerFn<quarn::el::ClickSig>;
using overlay::Placement;

struct MenuItem;

struct MenuLabel {
    std::string text;
};
struct MenuSeparator {};
using MenuEntry = std::variant<MenuLabel, std::unique_ptr<MenuItem>, MenuSeparator>;

namespace indicator {
inline constexpr std::uint8_t UNCHECKED = 0, CHECKED = 1, NONE = 2;
}

struct MenuItem {
    std::optional<El> leading;
    std::string label;
    Modifiers modifiers; // run on the row unless it is disabled
    std::optional<std::string> shortcut_;
    std::optional<std::string> badge_;
    std::optional<std::vector<MenuEntry>> submenu;
    bool submenu_open = false;
    const IconGlyph* icon_ = nullptr;
    std::uint8_t indicator = indicator::NONE;
    Interaction state = Interaction::Rest;

    explicit MenuItem(std::string label) : label(std::move(label)) {}

    MenuItem shortcut(std::string_view text) && {
        shortcut_ = std::string(text);
        return std::move(*this);
    }
    MenuItem badge(std::string_view text) && {
        badge_ = std::string(text);
        return std::move(*this);
    }
    MenuItem icon(const IconGlyph& glyph) && {
        icon_ = &glyph;
        return std::move(*this);
    }
    // A check indicator, shown or kept as room.
    MenuItem checked(bool on) && {
        indicator = on ? indicator::CHECKED : indicator::UNCHECKED;
        return std::move(*this);
    }
    MenuItem disabled(bool on) && {
        if (on)
            state = Interaction::Disabled;
        else if (state == Interaction::Disabled)
            state = Interaction::Rest;
        return std::move(*this);
    }
    // The row's click runs `choose`.
    MenuItem on_select(Callback choose) && {
        modifiers.emplace_back([choose = std::move(choose)](El e) { return std::move(e).on_click(choose); });
        return std::move(*this);
    }
    MenuItem entries(std::vector<MenuEntry> list, bool open) && {
        submenu = std::move(list);
        submenu_open = open;
        return std::move(*this);
    }
};

using Point = quarn::geometry::Point;

struct Menu {
    std::optional<El> trigger_;
    // The outside-click catcher and the modifier giving the list the same dismiss handler.
    std::optional<std::pair<El, Modifier>> scrim;
    std::string id;
    std::vector<MenuEntry> entries;
    std::optional<Point> at;
    float gap = 4.0f;
    float min_width = 200.0f;
    bool open = false;
    bool legacy = false;
    Placement placement = Placement::BottomStart;
    Callback toggle; // given to the trigger

    explicit Menu(std::string id) : id(std::move(id)) {}

    Menu trigger(El e) && {
        trigger_ = std::move(e);
        return std::move(*this);
    }
    // A click on the trigger runs `toggle` (typically flipping the caller's open flag).
    Menu toggle_trigger(Callback on_toggle) && {
        toggle = std::move(on_toggle);
        return std::move(*this);
    }
    Menu item(MenuItem i) && {
        entries.emplace_back(std::make_unique<MenuItem>(std::move(i)));
        return std::move(*this);
    }
    Menu push_text(std::string_view text) && {
        entries.emplace_back(MenuLabel{std::string(text)});
        return std::move(*this);
    }
    Menu separator() && {
        entries.emplace_back(MenuSeparator{});
        return std::move(*this);
    }
    // One handler for a click on the scrim, a click outside the list and Escape.
    Menu on_dismiss(Callback dismiss) &&;

    // The trigger wrapper "{id}-trigger"; while open the scrim, the point anchor (with `at`),
    // the list "{id}-menu" and the open submenus' lists go to `overlays`, in that order.
    El build(const kit::Kit& kit, std::vector<El>& overlays) &&;
};

// The list element "{id}-menu"; open submenus' lists go to `submenus`.
El build_list(Menu menu, const kit::Kit& kit, std::vector<El>& submenus);

} // namespace quarn_kit::menu
