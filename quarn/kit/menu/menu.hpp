#pragma once
// An in-window menu anchored below its trigger: headings and items (icon, label, shortcut
// text, check mark), over a backdrop that dismisses it. The trigger stays in the page; the
// backdrop and the panel are overlay layers the caller places.

#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "quarn/kit/kit/kit.hpp"
#include "quarn/quarn/el/el.hpp"

namespace quarn_kit::menu {

using quarn::el::El;
using Action = quarn::el::HandlerFn<quarn::el::ClickSig>;

struct MenuItem {
    const quarn::text::icon::Icon* icon = nullptr;
    float icon_size = 16.0f;
    std::string label;
    std::optional<std::string> shortcut_;
    bool checked = false;
    Action on_choose;

    MenuItem&& shortcut(std::string text) && {
        shortcut_ = std::move(text);
        return std::move(*this);
    }
};

struct Menu {
    std::string key;
    bool open = false;
    float min_width = 160.0f;
    std::optional<El> trigger_;
    std::string trigger_key; // what the panel is anchored to
    Action on_toggle;        // a press on the trigger
    Action on_dismiss;       // the backdrop, or Escape
    std::vector<std::variant<std::string, MenuItem>> entries;

    Menu&& trigger(El e) && {
        trigger_key = e.key_.value_or(key + "-trigger");
        trigger_ = std::move(e).key(trigger_key);
        return std::move(*this);
    }
    Menu&& toggle_trigger(Action a) && {
        on_toggle = std::move(a);
        return std::move(*this);
    }
    Menu&& dismiss(Action a) && {
        on_dismiss = std::move(a);
        return std::move(*this);
    }
    Menu&& push_text(std::string heading) && {
        entries.emplace_back(std::move(heading));
        return std::move(*this);
    }
    Menu&& item(MenuItem i) && {
        entries.emplace_back(std::move(i));
        return std::move(*this);
    }

    struct Built {
        El trigger;
        std::vector<El> overlays; // the backdrop "{key}-scrim", then the panel keyed `key`
    };
    Built build(const kit::Kit& kit) &&;
};

} // namespace quarn_kit::menu
