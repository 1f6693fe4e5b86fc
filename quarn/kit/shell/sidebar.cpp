#include "quarn/kit/shell/sidebar.hpp"

namespace quarn_kit::shell::sidebar {

using quarn::el::col;
using quarn::el::Dimension;
using quarn::el::row;
using quarn::layout::AlignItems;

El SidebarRow::build(const kit::Kit& kit) && {
    const float left = 8.0f + INDENT * static_cast<float>(depth);
    El text_col =
        col()
            .key("text")
            .flex(1, 1, Dimension::points(0))
            .min_width(Dimension::points(0))
            .child(
                quarn::el::text(label).key("label").font(kit.label).color(kit.palette.text_base).truncate());
    if (detail)
        text_col = std::move(text_col).child(quarn::el::text(*detail)
                                                 .key("detail")
                                                 .font(kit.caption)
                                                 .color(kit.palette.text_muted)
                                                 .truncate());
    El r = row()
               .key(key)
               .role("button")
               .label(label)
               .width(Dimension::percent(1))
               .min_height(Dimension::points(ROW_HEIGHT))
               .padding(left, 8, 4, 4)
               .gap(8)
               .radius(kit.radius_md)
               .align_items(AlignItems::Center);
    if (selected)
        r = std::move(r).fill(kit.palette.overlay_pressed);
    if (icon)
        r = std::move(r).child(quarn::el::icon(*icon, icon_size)
                                   .key("icon")
                                   .color(selected ? kit.palette.icon_base : kit.palette.icon_muted));
    r = std::move(r).child(std::move(text_col)).child_opt(std::move(trailing));
    r = kit.interactive(std::move(r));
    if (on_click)
        r = std::move(r).on_click(std::move(on_click));
    return r;
}

El SidebarSection::build(const kit::Kit& kit) && {
    El head = row()
                  .key("head")
                  .width(Dimension::percent(1))
                  .height(28)
                  .padding(8, 4, 0, 0)
                  .align_items(AlignItems::Center)
                  .child(quarn::el::text(title)
                             .key("title")
                             .font(kit.caption_strong)
                             .color(kit.palette.text_muted)
                             .truncate())
                  .child(quarn::el::el().flex(1, 1, Dimension::points(0)))
                  .child_opt(std::move(action));
    El section = col().key(key).width(Dimension::percent(1)).gap(2).child(std::move(head));
    for (auto& r : rows)
        section = std::move(section).child(std::move(r).build(kit));
    return std::move(section).children(std::move(extra));
}

El Sidebar::build(const kit::Kit& kit) && {
    El list = col()
                  .key("sidebar-rows")
                  .width(Dimension::percent(1))
                  .flex(1, 1, Dimension::points(0))
                  .min_height(Dimension::points(0))
                  .overflow(quarn::layout::Overflow::Visible, quarn::layout::Overflow::Scroll)
                  .padding(8, 8, 0, 8)
                  .gap(2);
    for (auto& r : rows)
        list = std::move(list).child(std::move(r).build(kit));
    for (auto& s : sections)
        list = std::move(list).child(std::move(s).build(kit).margin(0, 0, 12, 0));
    El out = col()
                 .key("sidebar")
                 .width(Dimension::percent(1))
                 .height(Dimension::percent(1))
                 .child(quarn::el::text(title)
                            .key("sidebar-title")
                            .font(kit.label_strong)
                            .color(kit.palette.text_base)
                            .margin(16, 16, 0, 8))
                 .child(std::move(list));
    if (footer)
        out = std::move(out).child(col()
                                       .key("sidebar-footer")
                                       .width(Dimension::percent(1))
                                       .padding(8, 8, 8, 8)
                                       .child(std::move(*footer).build(kit)));
    return out;
}

} // namespace quarn_kit::shell::sidebar
