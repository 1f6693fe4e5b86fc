/*
 * Builds a modal dialog as two overlay elements, a scrim and a layer that centres the panel.
 * Chained setters fill in the Dialog, then build consumes it and appends both elements to the
 * caller's list. The dismiss modifier decides whether anything shows, while the close modifier
 * only adds behaviour to a button that is built either way.
 */
#include "quarn/kit/dialog/dialog.hpp"

#include "quarn/kit/actions/actions.hpp"
#include "quarn/quarn/el/names.hpp"

namespace quarn_kit::dialog {

using namespace quarn::el::names;

// Fills both modifiers from one handler, each holding its own copy, and replaces those set before.
Dialog Dialog::on_close(Callback handler) && {
    close.emplace([handler](El e) { return std::move(e).on_click(handler); });
    dismiss.emplace([handler](El e) { return std::move(e).on_click_outside(handler); });
    return std::move(*this);
}

// Moves the children and modifiers out, so a Dialog can be built once.
void Dialog::build(const kit::Kit& kit, std::vector<El>& overlays) && {
    // Leaves the list untouched. The check on dismiss also guards its dereference further down.
    if (!open_ || !dismiss)
        return;
    El close_button = actions::IconButton(*kit.icon_close)
                          .label("Close")
                          .with_size(actions::ButtonSize::md())
                          .with_variant(actions::IconButtonVariant::Ghost)
                          .build(kit)
                          .key("close");
    // With only dismiss set, the button is still drawn but gets no click handler from here.
    if (close)
        close_button = std::move(*close)(std::move(close_button));
    close_button = std::move(close_button).width(20).height(20).margin(0, -2, -2, 0);

    // A copy, so the changes for this title don't reach the kit's shared font.
    auto title_font = kit.label_strong;
    if (description_) {
        title_font.size = 15;
        title_font.line_height = 20;
        title_font.letter_spacing = -0.13f;
    } else {
        // A title on its own keeps the kit's size and changes just its line height.
        title_font.line_height = 16;
    }
    El heading =
        col()
            .flex(1, 1, Dimension::points(0))
            .gap(4)
            .child(quarn::el::text(title).key("title").font(title_font).color(kit.palette.text_base));
    if (description_) {
        auto f = kit.label;
        f.line_height = 20;
        heading = std::move(heading).child(
            quarn::el::text(*description_).key("description").font(f).color(kit.palette.text_muted));
    }
    El body = col().key("body").width(Dimension::percent(1)).children(std::move(children));
    El panel = col();
    // The body grows from a zero basis to take what the header leaves of the fixed height. When
    // fitting, neither is set and the content decides.
    if (!fit_) {
        panel = std::move(panel).height(FIXED_HEIGHT);
        body = std::move(body).flex(1, 1, Dimension::points(0));
    }
    panel = std::move(panel)
                .key(id + "-dialog")
                .role("dialog")
                .label(title)
                .width(Dimension::percent(1))
                .max_width(Dimension::points(max_width_))
                .radius(6)
                .fill(kit.palette.bg_layer_01)
                .child(row()
                           .key("header")
                           .width(Dimension::percent(1))
                           .padding(16)
                           .align_items(AlignItems::Start)
                           .child(std::move(heading))
                           .child(std::move(close_button)))
                .child(std::move(body))
                .animate(kit.spring);
    panel = kit.elevate(std::move(panel), kit.elevation_overlay);
    // The flag changes how an outside click is treated; the dismiss handler stays on the panel in
    // both cases.
    panel = std::move(*dismiss)(std::move(panel)).modal_click_outside(dismiss_on_click_outside_);

    // A sibling pushed ahead of the layer, so the panel comes above the dimming.
    overlays.push_back(row()
                           .key(id + "-scrim")
                           .pin(0.0f, 0.0f, std::nullopt, std::nullopt)
                           .width(Dimension::percent(1))
                           .height(Dimension::percent(1))
                           .fill(kit.palette.scrim)
                           .animate(kit.spring));
    // The padding keeps the panel off the edges: in a window 400 wide it gets 400 - 2 * 16 = 368,
    // below the default maximum of 480.
    overlays.push_back(row()
                           .key(id + "-layer")
                           .pin(0.0f, 0.0f, std::nullopt, std::nullopt)
                           .width(Dimension::percent(1))
                           .height(Dimension::percent(1))
                           .padding(16)
                           .align_items(AlignItems::Center)
                           .justify(JustifyContent::Center)
                           .child(std::move(panel)));
}

} // namespace quarn_kit::dialog
