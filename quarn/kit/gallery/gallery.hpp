#pragma once
// kit-gallery's pages: each a page of kit controls over one state, with the log of what
// their handlers did in a text element keyed "log".

#include <array>
#include <string>
#include <string_view>
#include <vector>

#include "quarn/kit/kit/kit.hpp"
#include "quarn/kit/shell/pane.hpp"
#include "quarn/quarn/edit/text_edit.hpp"
#include "quarn/quarn/el/el.hpp"

namespace quarn_kit::gallery {

struct GalleryState {
    std::string page = "buttons";
    std::vector<std::string> log;
    // The toggles page's switches, by row.
    std::array<bool, 6> switches{true, false, true, false, true, false};
    // The fields page's edit states, by field.
    std::vector<quarn::edit::TextEdit> fields;
    // The rolling page: a counter and a saved flag.
    long count = 1234;
    bool saved = false;
    // The overlays page: what is open, the menu's checked row and the select's choice.
    bool popover_open = true;
    bool menu_open = true;
    bool submenu_open = true;
    bool legacy_menu_open = true;
    bool select_open = true;
    bool edge_popover_open = true;
    bool dialog_open = false;
    bool dialog_dismiss_outside = false;
    bool wrap_lines = true;
    std::string deck = "Greek";
    // The shell page: the sidebar's pane, the page the shell frames, whether the page is an
    // inset card; the sidebar page's rename field.
    quarn_kit::shell::pane::PaneState sidebar = quarn_kit::shell::pane::PaneState::make(232);
    std::string framed = "buttons";
    bool shell_inset = false;
    quarn::edit::TextEdit rename{"Italian"};

    GalleryState();
};

// The state a scene opens with: a page's name; "dialog", the overlays page with only its dialog
// open, or "dialog-outside", the same dialog closing on a click outside it; "menus", the
// overlays page with everything closed; "shell-closed", "shell-peek" and "shell-inset", the
// shell page with its sidebar closed, floating in, or beside an inset page.
GalleryState scene_state(std::string_view scene);

// The page names, in order.
std::vector<std::string_view> pages();

// The whole view: the state's page with its log under it, and the page's floating parts
// above it.
quarn::el::El view(const GalleryState& state, const kit::Kit& kit);

// The element tree as indented JSON: key, role, label, text and the children of each
// element; for reading pages back without a window.
std::string tree_json(const quarn::el::El& root);

} // namespace quarn_kit::gallery
