#include "quarn/kit/dialog/dialog.hpp"

namespace quarn_kit::dialog {

using quarn::el::col;
using quarn::el::Dimension;
using quarn::el::row;
using quarn::layout::AlignItems;
using quarn::layout::JustifyContent;

namespace {

// A click that stops at its element, whatever the window's state type.
struct Swallow final : quarn::el::Handler<quarn::el::ClickSig> {
    void call(const quarn::el::HandlerState&, quarn::el_tx::Tx&) const override {}
};

Action swallow() { return Action::adopt(new Swallow); }

} // namespace

El Dialog::build(const kit::Kit& kit) && {
    El header = row()
                    .key("header")
                    .width(Dimension::percent(1))
                    .padding(20, 12, 16, 12)
                    .align_items(AlignItems::Center)
                    .gap(8)
                    .child(quarn::el::text(title)
                               .key("title")
                               .role("heading")
                               .font(kit.large_strong)
                               .color(kit.palette.text_base)
                               .flex(1, 1, Dimension::points(0)));
    if (close_button_) {
        El close =
            kit.interactive(row()
                                .key("close")
                                .role("button")
                                .label("Close")
                                .width(24)
                                .height(24)
                                .radius(kit.radius_md)
                                .align_items(AlignItems::Center)
                                .justify(JustifyContent::Center)
                                .child(quarn::el::icon(*kit.icon_close, 12).color(kit.palette.icon_muted)));
        if (on_close_)
            close = std::move(close).on_click(std::move(on_close_));
        header = std::move(header).child(std::move(close));
    }
    El content = col().key("content").width(Dimension::percent(1)).children(std::move(body));
    if (!uncapped_)
        content = std::move(content)
                      .max_height(Dimension::points(BODY_CAP))
                      .overflow(quarn::layout::Overflow::Visible, quarn::layout::Overflow::Scroll);
    El panel = kit.elevate(col()
                               .key(key)
                               .role("dialog")
                               .label(title)
                               .width(width_)
                               .max_width(Dimension::percent(0.92f))
                               .fill(kit.palette.bg_layer_02)
                               .border(kit.alpha(kit.palette.border_base, 0.5f), 1)
                               .radius(kit.radius_xl + 4)
                               .clip_rounded(kit.radius_xl + 4)
                               .child(std::move(header))
                               .child(std::move(content)),
                           kit.elevation_overlay)
                   // A press on the panel stops there instead of reaching the scrim.
                   .on_click(swallow());
    El scrim = quarn::el::el().key(key + "-scrim").pin(0.0f, 0.0f, 0.0f, 0.0f).fill(kit.palette.scrim);
    if (click_outside_ && on_outside_)
        scrim = std::move(scrim).on_click(std::move(on_outside_));
    return col()
        .key(key + "-layer")
        .pin(0.0f, 0.0f, 0.0f, 0.0f)
        .align_items(AlignItems::Center)
        .justify(JustifyContent::Center)
        .modal_click_outside(true)
        .child(std::move(scrim))
        .child(std::move(panel));
}

} // namespace quarn_kit::dialog
