#pragma once
// A modal dialog over the window: a scrim, and a raised panel with a title, an optional close
// button and a body whose height is capped unless the caller lifts the cap. The dialog is an
// overlay layer: the caller places what `build` returns among the window's overlay layers.

#include <string>
#include <vector>

#include "quarn/kit/kit/kit.hpp"
#include "quarn/quarn/el/el.hpp"

namespace quarn_kit::dialog {

using quarn::el::El;
using Action = quarn::el::HandlerFn<quarn::el::ClickSig>;

inline constexpr float DEFAULT_WIDTH = 480.0f;
inline constexpr float BODY_CAP = 368.0f;

struct Dialog {
    std::string key;
    std::string title;
    float width_ = DEFAULT_WIDTH;
    bool close_button_ = true;
    bool click_outside_ = true;
    bool uncapped_ = false;
    std::vector<El> body;
    Action on_close_;   // the close button
    Action on_outside_; // a click outside the panel

    static Dialog make(std::string key, std::string title) {
        Dialog d;
        d.key = std::move(key);
        d.title = std::move(title);
        return d;
    }
    Dialog&& width(float w) && {
        width_ = w;
        return std::move(*this);
    }
    Dialog&& close_button(bool on) && {
        close_button_ = on;
        return std::move(*this);
    }
    Dialog&& dismiss_outside(bool on) && {
        click_outside_ = on;
        return std::move(*this);
    }
    Dialog&& uncapped(bool on) && {
        uncapped_ = on;
        return std::move(*this);
    }
    Dialog&& child(El e) && {
        body.push_back(std::move(e));
        return std::move(*this);
    }
    Dialog&& on_close(Action a) && {
        on_close_ = std::move(a);
        return std::move(*this);
    }
    Dialog&& on_outside(Action a) && {
        on_outside_ = std::move(a);
        return std::move(*this);
    }

    // The layer keyed "{key}-layer": the scrim "{key}-scrim" and the panel keyed `key`.
    El build(const kit::Kit& kit) &&;
};

} // namespace quarn_kit::dialog
