/*
 * Builds a menu as element trees: a wrapper around the trigger for the normal layout, and overlays
 * for everything that floats. An open menu adds its scrim, an optional anchor point, its list and
 * then any open submenus to the overlays, in that order. Each entry becomes a row, and a row with
 * an open submenu builds another list in the same way. Such a list is not placed inside its row
 * but passed up to become an overlay of its own. Building uses the menu up, since its parts are
 * moved into the elements.
 */
#include "quarn/kit/menu/menu.hpp"
#include "quarn/quarn/el/names.hpp"

#include <algorithm>

namespace quarn_kit::menu {

using namespace quarn::el::names;

namespace {

// What a row looks like in the current and in the legacy look.
struct Look {
    float height = 0.0f; // 0: from the content
    float left = 0.0f, left_with_icon = 0.0f, right = 0.0f, vertical = 0.0f;
    quarn::text::el_text::TextStyle font;
    Color label, label_disabled, icon, chevron, highlight;
    float radius = 0.0f;
};

// The current look has a fixed row height. The legacy look leaves the height at 0, so its rows
// take their height from the line and the vertical padding.
Look look_of(const kit::Kit& kit, bool legacy) {
    Look l;
    if (!legacy) {
        l.height = 28;
        l.left = 12;
        l.left_with_icon = 7;
        l.right = 6;
        l.font = kit.label_compact;
        l.label = l.label_disabled = kit.palette.text_base;
        l.icon = kit.palette.icon_base;
        l.chevron = kit.palette.text_faint;
        l.highlight = kit.palette.overlay_hover;
        l.radius = 4;
        return l;
    }
    l.font = kit.body_strong;
    // Without a line height of its own, the font counts as 1.25 times its size, so size 16 gives
    // 20. That line puts the icon inset at (20 + 8 - 14) / 2 = 7, and lines of 14 or less get the
    // lower bound of 4.
    const float line = l.font.line_height > 0.0f ? l.font.line_height : 1.25f * l.font.size;
    l.left = 8;
    // The icon's centre lines up with where a checked legacy row's check sits.
    l.left_with_icon = std::max((line + 8.0f - 14.0f) / 2.0f, 4.0f);
    l.right = 8;
    l.vertical = 4;
    l.label = kit.palette.legacy_text_strong;
    l.label_disabled = kit.palette.legacy_text_weak;
    l.icon = kit.palette.legacy_icon_base;
    l.chevron = kit.palette.legacy_icon_base;
    l.highlight = kit.palette.legacy_surface_raised_base_hover;
    l.radius = kit.radius_sm;
    return l;
}

// Serves the badge text as well as the shortcut.
quarn::text::el_text::TextStyle shortcut_font(const kit::Kit& kit) {
    auto f = kit.caption_strong;
    f.line_height = 11;
    return f;
}

// What every row of one list shares, worked out once per list rather than once per row.
struct RowLook {
    Look look;
    quarn::text::el_text::TextStyle shortcut;
    // The indicator slots, cloned into rows: their icon's paint record is shared, not remade.
    El checked, unchecked;
};

RowLook row_look_of(const kit::Kit& kit, bool legacy) {
    Look look = look_of(kit, legacy);
    // The slots read the icon colour from `look`, so they must be made before it is moved into the
    // result.
    El checked = overlay::check_slot(kit, look.icon, true);
    El unchecked = overlay::check_slot(kit, look.icon, false);
    return {std::move(look), shortcut_font(kit), std::move(checked), std::move(unchecked)};
}

// Builds the row from left to right: content, shortcut, badge, check slot, chevron. It moves the
// leading element, the submenu and the modifiers out of `item`, so an item can be built only once.
// The list of an open submenu goes to `submenus`.
El item_row(MenuItem& item, const std::string& key, const Menu& menu, const kit::Kit& kit,
            const RowLook& shared, std::vector<El>& submenus) {
    const Look& look = shared.look;
    const bool disabled = item.state == Interaction::Disabled;
    El r =
        row()
            .key(key)
            .role("menuitem")
            .label(item.label)
            .padding(item.icon_ ? look.left_with_icon : look.left, look.right, look.vertical, look.vertical)
            .gap(8)
            .align_items(AlignItems::Center)
            .radius(look.radius);
    if (look.height > 0.0f)
        r = std::move(r).height(look.height);
    // One place for the content and one for each optional part. The count has to follow the child
    // calls below, or the row's children are moved again as they grow.
    r.children_.reserve(1 + (item.shortcut_ ? 1 : 0) + (item.badge_ ? 1 : 0) +
                        (item.indicator != indicator::NONE ? 1 : 0) + (item.submenu ? 1 : 0));
    // A row stays lit while its submenu is open, even when the pointer has left it. Other enabled
    // rows light up on focus only, and disabled ones get no focus highlight.
    const bool highlighted = item.state == Interaction::Hover || (item.submenu && item.submenu_open);
    if (highlighted)
        r = std::move(r).fill(look.highlight);
    else if (!disabled)
        r = std::move(r).focus_highlight(look.highlight);

    // A zero basis and a zero minimum width let this part shrink below the width of its label.
    // Without them the label would not be truncated and would push the shortcut and chevron aside.
    El content = row()
                     .key("content")
                     .flex(1, 1, Dimension::points(0))
                     .min_width(Dimension::points(0))
                     .gap(8)
                     .align_items(AlignItems::Center)
                     .child_opt(std::move(item.leading));
    if (item.icon_)
        content = std::move(content).child(quarn::el::icon(*item.icon_, 14).key("icon").color(look.icon));
    content = std::move(content).child(quarn::el::text(item.label)
                                           .key("label")
                                           .font(look.font)
                                           .color(disabled ? look.label_disabled : look.label)
                                           .truncate());
    r = std::move(r).child(std::move(content));

    if (item.shortcut_)
        r = std::move(r).child(quarn::el::text(*item.shortcut_)
                                   .key("shortcut")
                                   .font(shared.shortcut)
                                   .color(kit.palette.text_faint));
    if (item.badge_)
        r = std::move(r).child(
            row()
                .key("badge")
                .height(16)
                .padding(4, 4, 0, 0)
                .align_items(AlignItems::Center)
                .justify(JustifyContent::Center)
                .radius(2)
                .fill(kit.palette.bg_layer_02)
                .border(kit.palette.border_base, 0.5f)
                .child(quarn::el::text(*item.badge_).font(shared.shortcut).color(kit.palette.text_muted)));
    // An unchecked item still gets a slot; only NONE leaves it out. The slot is cloned because all
    // rows of the list share the original.
    if (item.indicator != indicator::NONE)
        r = std::move(r).child(
            (item.indicator == indicator::CHECKED ? shared.checked : shared.unchecked).clone());
    if (item.submenu) {
        r = std::move(r).child(quarn::el::icon(*kit.icon_caret_right, 16).key("chevron").color(look.chevron));
        if (item.submenu_open) {
            // The id builds on the row's key, which keeps nested keys apart: in menu "file", item
            // 2 is "file-item2", its submenu "file-item2-sub", and the first item in there
            // "file-item2-sub-item0".
            Menu sub(key + "-sub");
            sub.entries = std::move(*item.submenu);
            sub.gap = 6;
            sub.min_width = 160;
            sub.legacy = menu.legacy;
            std::vector<El> nested;
            // Deeper submenus are collected apart and added after this list, so a parent comes
            // before its children in the overlays.
            El list = build_list(std::move(sub), kit, nested);
            submenus.push_back(overlay::anchor_fade(kit, std::move(list), key, Placement::RightStart, 0));
            for (El& n : nested)
                submenus.push_back(std::move(n));
        }
    }
    // In the current look enabled and disabled labels have the same colour, so dimming marks the
    // difference. The legacy look has a weaker label colour instead.
    if (disabled && !menu.legacy)
        r = std::move(r).dim(0.5f);
    r = std::move(r).focusable(!disabled);
    if (item.indicator == indicator::CHECKED)
        r = std::move(r).focus_selected(true);
    // Applied last, so that the modifiers receive the finished row, along with whether it is
    // enabled.
    return apply_modifiers(std::move(item.modifiers), std::move(r), !disabled);
}

// `n` is the position among all entries of the menu, not among its labels, so keys in one list do
// not collide: a label, an item and a separator end in 0, 1 and 2.
El label_row(const std::string& text, std::size_t n, const kit::Kit& kit, bool legacy) {
    El r = row().key("label" + std::to_string(n)).align_items(AlignItems::Center);
    if (!legacy)
        return std::move(r)
            .height(28)
            .padding(12, 12, 0, 0)
            .child(quarn::el::text(text).font(kit.caption_strong).color(kit.palette.text_faint));
    return std::move(r)
        .padding(8, 8, 4, 4)
        .child(quarn::el::text(text).font(kit.small_strong).color(kit.palette.legacy_text_weak));
}

// The negative side margins cancel the padding of the rows column, 2 now and 4 in the legacy look,
// so that the line spans the full width. They have to change together with the padding in
// build_list.
El separator_row(std::size_t n, const kit::Kit& kit, bool legacy) {
    const float side = legacy ? -4.0f : -2.0f;
    const float around = legacy ? 4.0f : 2.0f;
    return row()
        .key("sep" + std::to_string(n))
        .height(1)
        .margin(side, side, around, around)
        .fill(legacy ? kit.palette.legacy_border_weak_base : kit.palette.border_muted);
}

} // namespace

// Prepares two ways to dismiss: a full-size element behind the menu that reacts to a click, and a
// modifier that makes the list react to clicks outside it. Neither has an effect until build runs
// with the menu open, so this has to be called before it.
Menu Menu::on_dismiss(Callback dismiss) && {
    El catcher = quarn::el::el()
                     .key(id + "-scrim")
                     .role("none")
                     .pin(0.0f, 0.0f, std::nullopt, std::nullopt)
                     .width(Dimension::percent(1))
                     .height(Dimension::percent(1))
                     .on_click(dismiss);
    scrim.emplace(std::move(catcher),
                  Modifier([dismiss](El e) { return std::move(e).on_click_outside(dismiss); }));
    return std::move(*this);
}

// Returns the list without placing it; the caller anchors it and adds what was put into
// `submenus`. Item keys come from the position, so inserting an entry changes the keys of those
// after it.
El build_list(Menu menu, const kit::Kit& kit, std::vector<El>& submenus) {
    const bool legacy = menu.legacy;
    const RowLook shared = row_look_of(kit, legacy);
    // Built in place: growing the list row by row would move every row built so far.
    std::vector<El> built;
    built.reserve(menu.entries.size());
    for (std::size_t n = 0; n < menu.entries.size(); ++n) {
        MenuEntry& entry = menu.entries[n];
        // Whatever is neither a label nor a separator is taken to be an item. A new kind of entry
        // needs its own branch, because std::get throws on the wrong alternative.
        if (auto* label = std::get_if<MenuLabel>(&entry))
            built.push_back(label_row(label->text, n, kit, legacy));
        else if (std::holds_alternative<MenuSeparator>(entry))
            built.push_back(separator_row(n, kit, legacy));
        else
            built.push_back(item_row(*std::get<std::unique_ptr<MenuItem>>(entry),
                                     menu.id + "-item" + std::to_string(n), menu, kit, shared, submenus));
    }
    El rows = col()
                  .key("rows")
                  .align_items(AlignItems::Stretch)
                  .padding(legacy ? 4.0f : 2.0f)
                  .children(std::move(built));
    El list = col()
                  .key(menu.id + "-menu")
                  .role("menu")
                  .focus_group()
                  .min_width(Dimension::points(menu.min_width))
                  .align_items(AlignItems::Stretch)
                  .child(overlay::scroll_body(std::move(rows)));
    if (!legacy)
        return kit.elevate(std::move(list).radius(6).fill(kit.palette.bg_layer_01), kit.elevation_floating);
    return kit.elevate(std::move(list)
                           .radius(kit.radius_md)
                           .fill(kit.palette.legacy_surface_raised_stronger_non_alpha)
                           .border(kit.alpha(kit.palette.legacy_border_base, 0.5f), 1),
                       kit.shadow_md);
}

// Returns the element that belongs in the normal layout. A closed menu adds nothing to `overlays`.
El Menu::build(const kit::Kit& kit, std::vector<El>& overlays) && {
    const std::string trigger_key = id + "-trigger";
    if (trigger_ && toggle)
        trigger_ = std::move(*trigger_).on_click(toggle);
    // The wrapper carries the key that the list is anchored to, and it exists even when there is
    // no trigger.
    El wrapper = row().key(trigger_key).child_opt(std::move(trigger_));
    if (!open)
        return wrapper;
    std::optional<Modifier> dismiss;
    // The scrim goes in ahead of the list. Its modifier is taken out here because the whole menu
    // is moved into build_list further down.
    if (scrim) {
        overlays.push_back(std::move(scrim->first));
        dismiss.emplace(std::move(scrim->second));
        scrim.reset();
    }
    std::string target = trigger_key;
    Placement side = placement;
    float distance = gap;
    // A given point replaces the trigger as anchor: an element of no size is pinned there, and the
    // list opens from it with no gap, whatever placement was set.
    if (at) {
        target = id + "-point";
        overlays.push_back(
            quarn::el::el().key(target).pin(at->x, at->y, std::nullopt, std::nullopt).width(0).height(0));
        side = Placement::BottomStart;
        distance = 0;
    }
    std::vector<El> submenus;
    // Placement, gap and point must have been read by now, as this moves the menu away. The focus
    // origin stays the trigger even when the list hangs from a point.
    El list = build_list(std::move(*this), kit, submenus).focus_origin(trigger_key);
    if (dismiss)
        list = std::move(*dismiss)(std::move(list));
    overlays.push_back(overlay::anchor_fade(kit, std::move(list), target, side, distance));
    for (El& s : submenus)
        overlays.push_back(std::move(s));
    return wrapper;
}

} // namespace quarn_kit::menu
