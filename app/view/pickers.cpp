#include "app/view/pickers.hpp"

#include <algorithm>

namespace kestrin_desktop::view::pickers {

using quarn::el::col;
using quarn::el::Dimension;
using quarn::el::row;
using quarn::el_tx::Tx;
using quarn::layout::AlignItems;
using state::App;

namespace {

constexpr float ROW_HEIGHT = 28;

} // namespace

El build_inline(const PopupList& list, const Kit& kit) {
    El rows = col().key("rows").width(Dimension::percent(1)).reveal_selected(true);
    for (std::size_t i = 0; i < list.items.size(); ++i) {
        const PopupItem& item = list.items[i];
        const bool selected = list.highlighted == i && !item.disabled;
        El r = row()
                   .key(list.id + "-option-" + item.id)
                   .role("option")
                   .width(Dimension::percent(1))
                   .height(ROW_HEIGHT)
                   .padding(8, 8, 0, 0)
                   .gap(8)
                   .align_items(AlignItems::Center)
                   .radius(list.radius)
                   .focus_selected(selected);
        if (selected)
            r = std::move(r).fill(kit.palette.overlay_pressed);
        if (item.leading)
            r = std::move(r).child(item.leading->clone());
        El label = quarn::el::text(item.label).key("label").font(kit.label).color(kit.palette.text_base);
        if (item.description)
            r = std::move(r).child(col()
                                       .child(std::move(label))
                                       .child(quarn::el::text(*item.description)
                                                  .key("description")
                                                  .font(kit.label)
                                                  .color(kit.palette.text_muted)));
        else
            r = std::move(r).child(std::move(label).flex(1, 1, Dimension::points(0)));
        if (item.trailing)
            r = std::move(r).child(item.trailing->clone());
        if (list.on_hover && !item.disabled)
            r = std::move(r).on_hover<App>([hover = list.on_hover, i](App& a, bool over, Tx&) {
                if (over)
                    hover(a, i);
            });
        if (item.disabled)
            r = std::move(r).dim(0.5f).on_click<App>([](App&, Tx&) {});
        else if (list.on_pick)
            r = std::move(r).on_click<App>([pick = list.on_pick, id = item.id](App& a, Tx&) { pick(a, id); });
        else
            r = std::move(r).on_click<App>([](App&, Tx&) {});
        rows = std::move(rows).child(std::move(r));
    }
    const float n = static_cast<float>(list.items.size());
    El viewport = col()
                      .key("viewport")
                      .role("listbox")
                      .width(Dimension::percent(1))
                      .height(std::min(ROW_HEIGHT * n, list.max_height))
                      .min_height(Dimension::points(list.items.empty() ? 0 : ROW_HEIGHT))
                      .scroll_y(false)
                      .scroll_edge(8)
                      .child(std::move(rows));
    if (list.label)
        viewport = std::move(viewport).label(*list.label);
    El empty = row().key("empty").padding(8, 8, 0, 0).align_items(AlignItems::Center);
    if (list.items.empty())
        empty = std::move(empty)
                    .height(ROW_HEIGHT)
                    .child(quarn::el::text(list.empty_text).font(kit.label).color(kit.palette.text_muted));
    else
        empty = std::move(empty).height(0);
    return col()
        .key("list")
        .width(Dimension::percent(1))
        .preserve_focus_on_press(true)
        .child(std::move(viewport))
        .child(std::move(empty));
}

void build_overlay(const PopupList& list, const Kit& kit, std::vector<El>& overlays) {
    if (!list.open)
        return;
    if (list.on_dismiss)
        overlays.push_back(quarn::el::el()
                               .key(list.id + "-scrim")
                               .pin(0.0f, 0.0f, 0.0f, 0.0f)
                               .on_click<App>([dismiss = list.on_dismiss](App& a, Tx&) { dismiss(a); }));
    El panel = col()
                   .key(list.id + "-content")
                   .width(list.width)
                   .padding(list.padding)
                   .preserve_focus_on_press(true)
                   .on_click<App>([](App&, Tx&) {})
                   .radius(kit.radius_lg)
                   .fill(kit.palette.bg_layer_02)
                   .border(kit.alpha(kit.palette.border_base, 0.5f), 1)
                   .child(build_inline(list, kit))
                   .anchor(list.anchor, list.side, list.align, list.gap);
    overlays.push_back(kit.elevate(std::move(panel), kit.elevation_floating));
}

} // namespace kestrin_desktop::view::pickers
