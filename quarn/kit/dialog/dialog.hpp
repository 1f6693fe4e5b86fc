#pragma once
// The modal dialog: a titled panel with an optional description, a close button and a body of
// the caller's elements, centred over a dimming scrim. It returns nothing: while open it
// appends the scrim and the layer holding the panel to the caller's overlay list. The panel
// carries the caller's dismiss handler, which makes it modal: while it is shown, it alone takes
// clicks and keyboard focus.

#include <optional>
#include <string>
#include <vector>

#include "quarn/kit/kit/interaction.hpp"
#include "quarn/kit/kit/kit.hpp"
#include "quarn/quarn/el/el.hpp"

namespace quarn_kit::dialog {

using quarn::el::El;
using Callback = quarn::el::HandlerFn<quarn::el::ClickSig>;

inline constexpr float DEFAULT_MAX_WIDTH = 480.0f;
// The panel's height unless it fits its content.
inline constexpr float FIXED_HEIGHT = 368.0f;

struct Dialog {
    std::string id;
    std::string title;
    std::vector<El> children;
    std::optional<std::string> description_;
    std::optional<Modifier> dismiss; // applied to the panel; the dialog shows only with it
    std::optional<Modifier> close;   // applied to the close button
    float max_width_ = DEFAULT_MAX_WIDTH;
    bool open_ = false;
    bool dismiss_on_click_outside_ = true;
    bool fit_ = false;

    Dialog(std::string id, std::string title) : id(std::move(id)), title(std::move(title)) {}

    Dialog child(El e) && {
        children.push_back(std::move(e));
        return std::move(*this);
    }
    // The close button's click and the panel's dismiss handler (a click outside, Escape).
    Dialog on_close(Callback handler) &&;
    Dialog description(std::string text) && {
        description_ = std::move(text);
        return std::move(*this);
    }
    Dialog max_width(float points) && {
        max_width_ = points;
        return std::move(*this);
    }
    Dialog open(bool on) && {
        open_ = on;
        return std::move(*this);
    }
    Dialog dismiss_on_click_outside(bool on) && {
        dismiss_on_click_outside_ = on;
        return std::move(*this);
    }
    Dialog fit(bool on) && {
        fit_ = on;
        return std::move(*this);
    }

    // While open and dismissable: the scrim "{id}-scrim", then the layer "{id}-layer" holding
    // the panel "{id}-dialog", go to `overlays`.
    void build(const kit::Kit& kit, std::vector<El>& overlays) &&;
};

} // namespace quarn_kit::dialog
