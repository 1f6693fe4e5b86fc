#pragma once
// The pickers' pieces: the pop-up list, rows of options drawn inline or as an overlay anchored
// to another element with the highlighted row filled, which keeps no state (the owner decides
// the highlight and whether it is open on every frame); and the combobox, a trigger opening a
// popover with a search field over the filtered options, whose state the owner keeps.

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "app/state/app.hpp"
#include "quarn/kit/combobox/combobox.hpp"
#include "quarn/kit/kit/kit.hpp"
#include "quarn/kit/overlay/overlay.hpp"
#include "quarn/quarn/el/el.hpp"

namespace kestrin_desktop::view::pickers {

using quarn::el::El;
using quarn_kit::kit::Kit;
using Pick = std::function<void(state::App&, const std::string& id)>;
using Dismiss = std::function<void(state::App&)>;
using Hover = std::function<void(state::App&, std::size_t row)>;

struct PopupItem {
    std::optional<El> leading;
    std::optional<El> trailing;
    std::string id;
    std::string label;
    std::optional<std::string> description; // a muted second line; never empty
    bool disabled = false;

    PopupItem(std::string id, std::string label) : id(std::move(id)), label(std::move(label)) {}
    PopupItem&& with_trailing(El e) && {
        trailing = std::move(e);
        return std::move(*this);
    }
    PopupItem&& with_description(std::string text) && {
        if (!text.empty())
            description = std::move(text);
        return std::move(*this);
    }
};

struct PopupList {
    std::optional<std::size_t> highlighted;
    std::string id;     // the rows are keyed "{id}-option-{item id}"
    std::string anchor; // the element an overlay is placed against
    std::vector<PopupItem> items;
    std::string empty_text = "No results";
    std::optional<std::string> label;
    Hover on_hover; // the pointer came onto an enabled row
    Pick on_pick;
    Dismiss on_dismiss;
    float gap = 4, width = 260, max_height = 240, padding = 4, radius = 4;
    bool open = true;
    quarn::el::AnchorAlign align = quarn::el::AnchorAlign::Start;
    quarn::el::AnchorSide side = quarn::el::AnchorSide::Above;

    PopupList(std::string id, std::string anchor) : id(std::move(id)), anchor(std::move(anchor)) {}
};

// A combobox over a state the owner keeps: a trigger (the caller's, or a select-styled one
// "{id}-value" showing the current option's label) toggling a popover "{id}" that holds the
// "search" field, a "divider" and the "results" list of the options the query matches, keyed
// "{id}-option-{value}". Typing filters and ranks; Down/Up (and Ctrl+N/Ctrl+P) step over the
// enabled matches, wrapping; Return or a click picks; Escape or a click outside closes.
struct Combobox {
    using Access = std::function<quarn_kit::combobox::ComboboxState*(state::App&)>;
    using Options = std::shared_ptr<const std::vector<quarn_kit::combobox::ComboboxOption>>;

    std::optional<El> trigger;
    const quarn_kit::combobox::ComboboxState* state; // as the view is built
    Access access;                                   // the live state from a handler; may be null
    std::string id;
    std::string placeholder;          // the select-styled trigger's text when no option is current
    std::optional<std::string> value; // the current option, checked in the list
    Options options;
    Pick on_pick;
    std::string search_placeholder = "Search";
    std::string empty_text = "No results";
    float width = 280;
    float list_max_height = 192;
    bool inline_only = false; // the trigger alone, never opening
    bool animate_edit = false;
    quarn_kit::overlay::Placement placement = quarn_kit::overlay::Placement::BottomStart;

    Combobox(std::string id, const quarn_kit::combobox::ComboboxState& state, Access access, Options options)
        : state(&state), access(std::move(access)), id(std::move(id)), options(std::move(options)) {}
};

// The trigger for the page; while open, the popover's scrim and panel go to `overlays`.
El build_combobox(const Combobox& combobox, const Kit& kit, std::vector<El>& overlays);

// The list as a column keyed "list": a viewport "viewport" at most `max_height` high that
// scrolls, then the "empty" row, 28 high with `empty_text` when there are no items.
El build_inline(const PopupList& list, const Kit& kit);
// The list in a raised panel "{id}-content" anchored to `anchor`, after a scrim "{id}-scrim"
// when it can be dismissed; nothing when closed.
void build_overlay(const PopupList& list, const Kit& kit, std::vector<El>& overlays);

} // namespace kestrin_desktop::view::pickers
