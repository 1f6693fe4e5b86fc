#pragma once
// The select: a button-like trigger showing the current choice and, while open, a floating
// list box of options, grouped under headers where options name a group, anchored to the
// trigger. The list goes to the caller's overlay list; the caller owns the open flag, the
// current choice and what choosing does.

#include <functional>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "quarn/kit/kit/interaction.hpp"
#include "quarn/kit/kit/kit.hpp"
#include "quarn/kit/overlay/overlay.hpp"
#include "quarn/quarn/el/el.hpp"

namespace quarn_kit::select {

using overlay::Placement;
using quarn::el::El;
using quarn::text::icon::IconGlyph;

struct SelectOption {
    std::optional<std::string> group; // the header it sits under
    std::string label;                // shown, and compared with the current choice
};

struct Select {
    // The caller's click-outside catcher, placed under the list, and a modifier for the list.
    std::optional<std::pair<El, Modifier>> backdrop;
    std::string id;
    std::vector<SelectOption> options;
    std::string placeholder;
    std::optional<std::string> current_;
    std::optional<std::string> highlighted;
    // Called once per option row with its label; the modifier attaches the caller's choice.
    std::function<Modifier(const std::string&)> on_select;
    std::optional<Modifier> modify; // applied to the trigger unless disabled
    const IconGlyph* icon = nullptr;
    float width = 240.0f;
    bool open = false;
    bool invalid = false;
    bool field = false;
    Interaction state = Interaction::Rest;
    Placement placement = Placement::BottomStart;

    explicit Select(std::string id) : id(std::move(id)) {}

    Select current(std::optional<std::string> label) && {
        current_ = std::move(label);
        return std::move(*this);
    }
    Select option(std::string label, std::optional<std::string> group = std::nullopt) && {
        options.push_back({std::move(group), std::move(label)});
        return std::move(*this);
    }

    // Only the trigger "{id}-trigger".
    El trigger(const kit::Kit& kit) &&;
    // The trigger; while open and enabled, the backdrop and the list "{id}-content" go to
    // `overlays`.
    El build(const kit::Kit& kit, std::vector<El>& overlays) &&;
};

} // namespace quarn_kit::select
