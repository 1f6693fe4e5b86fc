/*
 * Turns a select's settings into elements: a trigger row and, while the select is open and
 * enabled, a floating list panel that goes to the caller's overlays. Both public methods get the
 * trigger from one helper, which moves the caller's modifier out of the select; the list is then
 * built from the options still held there. Trigger and panel are tied together only by the key
 * made of the id and "-trigger", used for focus origin and anchoring. Building uses up the
 * modifier and the backdrop, so a select is good for one build.
 */
#include "quarn/kit/select/select.hpp"
#include "quarn/quarn/el/names.hpp"

namespace quarn_kit::select {

using namespace quarn::el::names;

namespace {

El trigger_of(Select& s, const kit::Kit& kit) {
    const auto& p = kit.palette;
    const bool disabled = s.state == Interaction::Disabled;
    // The current choice is shown as given, even if no option carries that label.
    const std::string shown = s.current_ ? *s.current_ : s.placeholder;
    Color text = s.current_ ? p.text_base : p.text_faint;
    // Replaces the faint placeholder colour too, so an invalid select with no choice still reads
    // as invalid.
    if (!disabled && s.invalid && kit.tint_invalid_text)
        text = p.danger.fg;
    const IconGlyph& chevron = s.open ? *kit.icon_chevron_up : *kit.icon_chevron_down;
    const bool lit = s.open || s.state == Interaction::Hover;

    El t = row()
               .key(s.id + "-trigger")
               .role("combobox")
               .label(shown)
               .align_items(AlignItems::Center)
               .focusable(!disabled)
               .focus_ring(p.border_focus, 1, 0);
    if (s.field) {
        // The value grows from a zero basis and may shrink to nothing, so a long label is
        // truncated instead of pushing the chevron out of the fixed width.
        t = std::move(t)
                .width(s.width)
                .height(30)
                .padding(0, 6, 0, 0)
                .gap(8)
                .radius(kit.radius_md)
                .fill(lit ? composite(p.overlay_hover, p.bg_base) : p.bg_base)
                .gradient(kit.alpha(p.light_ink, 0.02f), kit.alpha(p.light_ink, 0.0f))
                .child(row()
                           .key("value")
                           .flex(1, 1, Dimension::points(0))
                           .min_width(Dimension::points(0))
                           .padding(8, 0, 0, 0)
                           .child(quarn::el::text(shown).font(kit.label_compact).color(text).truncate()))
                .child(row()
                           .width(20)
                           .height(20)
                           .align_items(AlignItems::Center)
                           .justify(JustifyContent::Center)
                           .child(quarn::el::icon(chevron, 16).key("chevron").color(p.icon_muted)));
        // Invalid wins over focus, and an outline replaces the elevation. An open focused trigger
        // takes the elevated branch.
        if (!disabled && s.invalid)
            t = std::move(t).outline(p.danger.fg, 1, 0);
        else if (s.state == Interaction::Focused && !s.open)
            t = std::move(t).outline(p.border_focus, 1, 0);
        else {
            t = kit.elevate(std::move(t), kit.elevation_button_neutral);
            if (s.state == Interaction::Rest && !s.open)
                t = std::move(t).hover_color(p.overlay_hover);
        }
    } else {
        // A copy, so the kit's own font keeps its line height. 16 plus 4 above and below fills the
        // height of 24.
        auto f = kit.label_strong;
        f.line_height = 16;
        t = std::move(t)
                .height(24)
                .padding(s.icon ? 4.0f : 8.0f, 4, 4, 4)
                .gap(s.icon ? 6.0f : 4.0f)
                .radius(kit.radius_sm);
        if (s.icon)
            t = std::move(t).child(quarn::el::icon(*s.icon, 16).key("icon").color(p.icon_muted));
        t = std::move(t)
                .child(quarn::el::text(shown).key("value").font(f).color(text).truncate())
                .child(quarn::el::icon(chevron, 16).key("chevron").color(p.icon_muted));
        // Open or hovered is tested before pressed, so both keep the hover fill; the kit's
        // interactive styling is left for the remaining enabled states.
        if (lit)
            t = std::move(t).fill(p.overlay_hover);
        else if (s.state == Interaction::Pressed)
            t = std::move(t).fill(p.overlay_pressed);
        else if (!disabled)
            t = kit.interactive(std::move(t));
    }
    if (disabled) {
        // Dropped without being run, so a disabled trigger gets none of the caller's handlers.
        s.modify.reset();
        return std::move(t).dim(0.5f);
    }
    if (s.modify) {
        // Runs on the finished trigger and can change anything set above. The list still looks for
        // the key "{id}-trigger", so a modifier that changes the key breaks the anchoring.
        Modifier m = std::move(*s.modify);
        s.modify.reset();
        t = std::move(m)(std::move(t));
    }
    return t;
}

} // namespace

El Select::trigger(const kit::Kit& kit) && { return trigger_of(*this, kit); }

El Select::build(const kit::Kit& kit, std::vector<El>& overlays) && {
    El t = trigger_of(*this, kit);
    // Returns before the overlays are touched, so a closed or disabled select leaves the backdrop
    // out as well.
    if (state == Interaction::Disabled || !open)
        return t;
    const auto& p = kit.palette;
    std::optional<Modifier> list_modifier;
    if (backdrop) {
        // Pushed before the panel, which keeps it underneath; its partner modifier waits until the
        // panel is finished.
        overlays.push_back(std::move(backdrop->first));
        list_modifier.emplace(std::move(backdrop->second));
    }
    // Built in place: growing the list row by row would move every row built so far.
    std::vector<El> built;
    // Leaves room for four headers; with more, the vector still grows correctly but moves the
    // rows.
    built.reserve(options.size() + 4);
    // The check slots are cloned into the rows, so their icons share one paint record.
    const El checked = overlay::check_slot(kit, p.icon_base, true);
    const El unchecked = overlay::check_slot(kit, p.icon_base, false);
    // Points at the group of an earlier option, so the options must not be changed during the
    // loop.
    const std::optional<std::string>* remembered = nullptr;
    bool after_option = false;
    for (std::size_t i = 0; i < options.size(); ++i) {
        const SelectOption& o = options[i];
        // Only neighbouring options share a header; nothing is sorted. Groups G, G, none, G give
        // headers before options 0 and 3, and the option index in the key keeps the two G headers
        // distinct.
        if (o.group && (!remembered || **remembered != *o.group)) {
            built.push_back(
                row()
                    .key("group" + std::to_string(i))
                    .height(30)
                    .padding(12, 12, 0, 0)
                    .align_items(AlignItems::Center)
                    .child(quarn::el::text(*o.group).font(kit.caption_strong).color(p.text_faint)));
            remembered = &o.group;
            after_option = false;
        } else if (!o.group) {
            // An option outside any group ends the group: a later option of it gets a new header.
            remembered = nullptr;
        }
        // Choice is matched by label, so options with equal labels are all checked.
        const bool chosen = current_ && *current_ == o.label;
        El r = row()
                   .key("option" + std::to_string(i))
                   .role("option")
                   .focusable(true)
                   .focus_selected(chosen)
                   .label(o.label)
                   .height(30)
                   .padding(12, 6, 0, 0)
                   .gap(8)
                   .align_items(AlignItems::Center)
                   .radius(4);
        // Space goes only between neighbouring options; the first row and a row right after a
        // header get none.
        if (after_option)
            r = std::move(r).margin(0, 0, 2, 0);
        r.children_.reserve(2);
        r = std::move(r)
                .child(quarn::el::text(o.label)
                           .key("label")
                           .font(kit.label_compact)
                           .color(p.text_base)
                           .flex(1, 1, Dimension::points(0))
                           .min_width(Dimension::points(0))
                           .truncate())
                .child((chosen ? checked : unchecked).clone());
        if (highlighted && *highlighted == o.label)
            r = std::move(r).fill(p.overlay_hover);
        else
            r = std::move(r).focus_highlight(p.overlay_hover);
        // Called while the list is built, not when the user chooses; the returned modifier gets
        // the finished row. Without a callback the rows are still shown.
        if (on_select)
            r = on_select(o.label)(std::move(r));
        built.push_back(std::move(r));
        after_option = true;
    }
    El rows = col().key("rows").padding(4).align_items(AlignItems::Stretch).children(std::move(built));
    // The list box is capped at 192. Without headers, five rows take 4 + 5 * 30 + 4 * 2 + 4 = 166
    // and fit, while six take 198 and have to scroll.
    El panel = col()
                   .key(id + "-content")
                   .focus_origin(id + "-trigger")
                   .min_width(Dimension::points(160))
                   .max_width(Dimension::points(368))
                   .radius(6)
                   .fill(p.bg_layer_01)
                   .child(col()
                              .key("listbox")
                              .role("listbox")
                              .focus_group()
                              .max_height(Dimension::points(192))
                              .flex(0, 1, Dimension::automatic())
                              .min_width(Dimension::points(0))
                              .min_height(Dimension::points(0))
                              .child(overlay::scroll_body(std::move(rows))));
    panel = kit.elevate(std::move(panel), kit.elevation_floating);
    // Applied after the elevation but before anchoring, so the caller's modifier sees the panel
    // itself.
    if (list_modifier)
        panel = std::move(*list_modifier)(std::move(panel));
    overlays.push_back(overlay::anchor_fade(kit, std::move(panel), id + "-trigger", placement, 2));
    return t;
}

} // namespace quarn_kit::select
