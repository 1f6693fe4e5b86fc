#include "quarn/kit/menu/menu.hpp"

namespace quarn_kit::menu {

using quarn::el::col;
using quarn::el::Dimension;
using quarn::el::row;
using quarn::layout::AlignItems;

Menu::Built Menu::build(const kit::Kit& kit) && {
    Built out;
    out.trigger = trigger_ ? std::move(*trigger_) : quarn::el::el().key(key + "-trigger");
    if (on_toggle)
        out.trigger = std::move(out.trigger).on_click(std::move(on_toggle));
    if (!open)
        return out;
    El scrim = quarn::el::el().key(key + "-scrim").pin(0.0f, 0.0f, 0.0f, 0.0f);
    if (on_dismiss)
        scrim = std::move(scrim).on_click(on_dismiss);
    El panel = col()
                   .key(key)
                   .role("menu")
                   .min_width(Dimension::points(min_width))
                   .padding(4)
                   .gap(1)
                   .fill(kit.palette.bg_layer_02)
                   .border(kit.alpha(kit.palette.border_base, 0.5f), 1)
                   .radius(kit.radius_lg)
                   .anchor(trigger_key, 1, 0, 4);
    std::size_t index = 0;
    for (auto& entry : entries) {
        if (auto* heading = std::get_if<std::string>(&entry)) {
            panel = std::move(panel).child(quarn::el::text(*heading)
                                               .key("heading-" + std::to_string(index++))
                                               .font(kit.caption_strong)
                                               .color(kit.palette.text_muted)
                                               .padding(8, 8, 6, 4));
            continue;
        }
        auto& item = std::get<MenuItem>(entry);
        El r = row()
                   .key("item-" + std::to_string(index++))
                   .role("menuitem")
                   .label(item.label)
                   .width(Dimension::percent(1))
                   .height(28)
                   .padding(8, 8, 0, 0)
                   .gap(8)
                   .radius(kit.radius_md)
                   .align_items(AlignItems::Center);
        if (item.icon)
            r = std::move(r).child(
                quarn::el::icon(*item.icon, item.icon_size).key("icon").color(kit.palette.icon_muted));
        r = std::move(r).child(quarn::el::text(item.label)
                                   .key("label")
                                   .font(kit.label)
                                   .color(kit.palette.text_base)
                                   .flex(1, 1, Dimension::points(0)));
        if (item.shortcut_)
            r = std::move(r).child(quarn::el::text(*item.shortcut_)
                                       .key("shortcut")
                                       .font(kit.label)
                                       .color(kit.palette.text_muted));
        if (item.checked)
            r = std::move(r).child(
                quarn::el::icon(*kit.icon_check, 12).key("check").color(kit.palette.icon_accent));
        r = kit.interactive(std::move(r));
        if (item.on_choose)
            r = std::move(r).on_click(std::move(item.on_choose));
        panel = std::move(panel).child(std::move(r));
    }
    out.overlays.push_back(std::move(scrim));
    out.overlays.push_back(kit.elevate(std::move(panel), kit.elevation_floating));
    return out;
}

} // namespace quarn_kit::menu
