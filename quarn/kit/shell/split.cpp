#include "quarn/kit/shell/split.hpp"

#include <algorithm>
#include <cmath>

#include "quarn/quarn/text/icon_glyph.hpp"

namespace quarn_kit::shell::split {

using quarn::el::col;
using quarn::el::Dimension;
using quarn::el::row;

namespace {

constexpr quarn::text::icon::IconGlyph SIDEBAR_GLYPH = quarn::text::icon::square_glyph(
    "kit-sidebar",
    R"(<rect x="2.5" y="3.5" width="15" height="13" rx="2.5" stroke="currentColor" fill="none"/>)"
    R"(<path d="M7.5 3.5V16.5" stroke="currentColor"/>)",
    20);

El toggle_button(const kit::Kit& kit, const std::vector<std::string>& caps,
                 quarn::el::HandlerFn<quarn::el::ClickSig> toggle) {
    std::string help = "Show or hide the sidebar";
    for (const auto& c : caps)
        help += " " + c;
    return kit
        .interactive(row()
                         .key("sidebar-toggle")
                         .role("button")
                         .label("Show or hide the sidebar")
                         .tooltip(help)
                         .width(28)
                         .height(28)
                         .radius(kit.radius_md)
                         .align_items(quarn::layout::AlignItems::Center)
                         .justify(quarn::layout::JustifyContent::Center)
                         .child(quarn::el::icon(SIDEBAR_GLYPH, 20).color(kit.palette.icon_muted)))
        .on_click(std::move(toggle));
}

} // namespace

El build(Parts p, const kit::Kit& kit, quarn::el::HandlerFn<quarn::el::ClickSig> toggle) {
    const float reveal = std::clamp(p.reveal, 0.0f, 1.0f);
    const float width = p.pane.width;

    El toolbar = row()
                     .key("toolbar")
                     .width(Dimension::percent(1))
                     .height(TOOLBAR_HEIGHT)
                     .flex(0, 0, Dimension::automatic())
                     .align_items(quarn::layout::AlignItems::Center)
                     .gap(8)
                     // The title-bar buttons sit over the toolbar's start once the sidebar is away.
                     .padding(12 + TRAFFIC_LIGHT_ROOM * (p.narrow ? 1.0f : 1.0f - reveal), 12, 0, 0);
    if (p.show_toggle)
        toolbar = std::move(toolbar).child(toggle_button(kit, p.toggle_caps, std::move(toggle)));
    toolbar = std::move(toolbar).child(row()
                                           .key("toolbar-content")
                                           .flex(1, 1, Dimension::points(0))
                                           .min_width(Dimension::points(0))
                                           .child_opt(std::move(p.toolbar)));

    El main_column = col()
                         .key("main-column")
                         .height(Dimension::percent(1))
                         .flex(1, 1, Dimension::points(0))
                         .min_width(Dimension::points(0))
                         .child(std::move(toolbar))
                         .child(std::move(p.main)
                                    .flex(1, 1, Dimension::points(0))
                                    .min_height(Dimension::points(0))
                                    .width(Dimension::percent(1)));

    El inner = col()
                   .key("sidebar-content")
                   .width(width)
                   .height(Dimension::percent(1))
                   .padding(0, 0, TOOLBAR_HEIGHT, 0)
                   .child(std::move(p.sidebar));
    El pane = col().key("sidebar-pane").height(Dimension::percent(1)).fill(kit.palette.bg_layer_01);
    if (p.narrow) {
        // Floating over the main column, slid in by the reveal.
        pane = std::move(pane)
                   .width(width)
                   .pin(0.0f, 0.0f, std::nullopt, 0.0f)
                   .offset(-std::round((1.0f - reveal) * width), 0)
                   .shadow(kit.dark_a(0.18f), 0, 24)
                   .child(std::move(inner));
        return row()
            .key("shell")
            .width(Dimension::percent(1))
            .height(Dimension::percent(1))
            .fill(kit.palette.bg_base)
            .child(std::move(main_column))
            .child_opt(reveal > 0 ? std::optional<El>(std::move(pane)) : std::nullopt);
    }
    pane = std::move(pane)
               .width(std::round(width * reveal))
               .flex(0, 0, Dimension::automatic())
               .overflow(quarn::layout::Overflow::Hidden, quarn::layout::Overflow::Hidden)
               .child(std::move(inner));
    return row()
        .key("shell")
        .width(Dimension::percent(1))
        .height(Dimension::percent(1))
        .fill(kit.palette.bg_base)
        .child(std::move(pane))
        .child(std::move(main_column));
}

} // namespace quarn_kit::shell::split
