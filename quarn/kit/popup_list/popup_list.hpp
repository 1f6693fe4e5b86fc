#pragma once
// One entry of a pop-up list (the options under a search field or a picker): the caller's
// value, what is shown, and optional elements before and after the label. The list that draws
// the items keeps them in order; an item only carries data.

#include <optional>
#include <string>

#include "quarn/quarn/el/el.hpp"

namespace quarn_kit::popup_list {

using quarn::el::El;

struct PopupItem {
    std::optional<El> leading;
    std::optional<El> trailing_; // a check mark, a shortcut, a badge
    std::string value;
    std::string label;
    std::optional<std::string> description_; // never empty
    bool disabled = false;

    PopupItem(std::string value, std::string label) : value(std::move(value)), label(std::move(label)) {}

    // An empty text leaves the item without one.
    PopupItem description(std::string text) && {
        if (text.empty())
            description_.reset();
        else
            description_ = std::move(text);
        return std::move(*this);
    }
    PopupItem trailing(El e) && {
        trailing_ = std::move(e);
        return std::move(*this);
    }
};

} // namespace quarn_kit::popup_list
