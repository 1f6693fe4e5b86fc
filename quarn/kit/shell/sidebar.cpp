/*
 * Turns the sidebar's records into element trees: `Sidebar::build` stacks an optional header, a
 * scrolling list and an optional footer, and the list comes either from the row source or from the
 * stored items in the order they were added. A section builds its header and then adds its
 * ready-made rows; a row assembles its lead, text, detail, badge, trailing element and status box
 * from left to right. Each build moves elements and handlers out of its record, so a record is
 * built once.
 */
#include "quarn/kit/shell/sidebar.hpp"

#include "quarn/kit/actions/actions.hpp"
#include "quarn/kit/feedback/feedback.hpp"
#include "quarn/quarn/el/names.hpp"

namespace quarn_kit::shell::sidebar {

using namespace quarn::el::names;

namespace {

El centred_box(const char* key, float side) {
    return row()
        .key(key)
        .width(side)
        .height(side)
        .align_items(AlignItems::Center)
        .justify(JustifyContent::Center);
}

El status_dot(quarn::color::Color c) { return row().width(7).height(7).radius(3.5f).fill(c); }

// The mark of a status other than `None`.
El status_mark(RowStatus status, const kit::Kit& kit) {
    switch (status.kind) {
    case RowStatus::Kind::Custom:
        // A `Custom` status without an element yields an empty one instead of failing.
        return std::move(status.custom).value_or(quarn::el::el());
    case RowStatus::Kind::Spinner:
        return feedback::Spinner{kit.palette.icon_muted, 12}.build(kit);
    case RowStatus::Kind::Warning:
        return status_dot(kit.palette.warning.icon);
    // `Dot` lands here, and `None` would too, so the caller has to rule out `None` first.
    default:
        return status_dot(kit.palette.bg_accent);
    }
}

// The zero basis and zero minimum let the text take whatever width is left and shrink below its
// natural width, which gives `truncate` something to cut.
El flexible(El e) { return std::move(e).flex(1, 1, Dimension::points(0)).min_width(Dimension::points(0)); }

} // namespace

// ---- section ----

SidebarSection&& SidebarSection::row(El e) && {
    rows.push_back(std::move(e));
    return std::move(*this);
}

SidebarSection&& SidebarSection::action(El e) && {
    // A second call replaces the action, whereas `row` appends.
    header.action = std::move(e);
    return std::move(*this);
}

El SidebarSection::build(const kit::Kit& kit) && {
    El section = col()
                     .key(key)
                     .role("group")
                     .width(Dimension::percent(1))
                     .gap(2)
                     .animate(kit.spring_slow)
                     .child(std::move(header).build(kit));
    // Collapsed, the rows are left out of the tree rather than hidden, and their elements are
    // dropped with the section.
    if (!collapsed)
        section = std::move(section).children(std::move(rows));
    return section;
}

// ---- row ----

SidebarRow&& SidebarRow::trailing(El e) && {
    trailing_ = std::move(e);
    return std::move(*this);
}

El SidebarRow::build(const kit::Kit& kit) && {
    const kit::KitPalette& p = kit.palette;
    const auto label_color = selected ? p.text_base : p.text_muted;
    const auto icon_color = selected ? p.icon_base : p.icon_muted;
    const bool two_lines = subtitle.has_value();
    quarn::text::Font font = kit.label;
    if (two_lines) {
        font = kit.label_compact;
        font.weight = 500;
    }
    // The caller's label font wins over both defaults, including the weight set for two lines.
    if (label_font)
        font = *label_font;
    // The height also feeds the left padding: with an icon at depth 0, a 28-point row starts at 6
    // and a 40-point row at 8, since (40 - 16) / 2 = 12 is capped.
    const float h = height.value_or(two_lines ? TWO_LINE_HEIGHT : ROW_HEIGHT);
    const bool leading = avatar || icon;
    const bool renaming = rename.has_value();

    // The accessible name carries both lines: label "Inbox" and subtitle "3 new" give "Inbox, 3
    // new".
    std::string name = label;
    if (two_lines)
        name += ", " + *subtitle;
    // The row gives up focus while its rename field is shown, so that the field can hold it.
    El r = row()
               .label(name)
               .width(Dimension::percent(1))
               .height(h)
               .padding(row_left_padding(h, leading, depth), 8, 0, 0)
               .gap(6)
               .align_items(AlignItems::Center)
               .radius(kit.radius_md)
               .animate(kit.spring_fast)
               .motion_pair(MotionSpec{}, MotionSpec{})
               .focusable(!renaming && !keep_focus)
               .focus_selected(selected && !renaming);
    if (keep_focus)
        r = std::move(r).preserve_focus_on_press(true);
    r = kit.interactive(std::move(r));
    if (selected)
        r = std::move(r).fill(p.overlay_pressed);

    // The avatar wins when both an avatar and an icon are set.
    std::optional<El> lead;
    if (avatar)
        lead = centred_box("avatar", 16).child(std::move(*avatar));
    else if (icon)
        lead = quarn::el::icon(*icon, 16).key("icon").color(icon_color);
    // A two-line row keeps the icon beside its first line, so that the second line, indented by
    // the icon and the gap, starts under the label.
    if (lead && !two_lines)
        r = std::move(r).child(std::move(*lead));

    // `edit` has to point at a text edit whenever `rename` is present, as it is dereferenced here.
    // Field and label get the same font and flex, so swapping them leaves the rest of the row in
    // place.
    El text = renaming
                  ? flexible(quarn::el::text_input(*rename->edit, font)
                                 .single_line()
                                 .key("rename")
                                 .focus_selected(true)
                                 .focus_origin("sidebar-list")
                                 .color(p.text_base)
                                 .selection_color(kit.selection()))
                  : flexible(quarn::el::text(label).key("label").font(font).color(label_color).truncate());
    // `commit` receives the finished field, not the row, and what it returns is what goes into the
    // row.
    if (renaming)
        text = std::move(rename->commit)(std::move(text));
    if (two_lines) {
        // The 16-point line height belongs to the default subtitle font only; a font from the
        // caller is used as it is.
        quarn::text::Font sub = kit.caption;
        sub.line_height = 16;
        El line1 = row().key("line1").width(Dimension::percent(1)).gap(6).align_items(AlignItems::Center);
        if (lead)
            line1 = std::move(line1).child(std::move(*lead));
        line1 = std::move(line1).child(std::move(text));
        // 22 is the 16-point lead plus the 6-point gap of `line1`; changing either means changing
        // this too.
        El line2 = row()
                       .key("line2")
                       .width(Dimension::percent(1))
                       .padding(leading ? 22 : 0, 0, 0, 0)
                       .child(quarn::el::text(*subtitle)
                                  .key("subtitle")
                                  .font(subtitle_font.value_or(sub))
                                  .color(subtitle_color.value_or(p.text_faint))
                                  .truncate()
                                  .width(Dimension::percent(1)));
        r = std::move(r).child(flexible(col().key("lines")).child(std::move(line1)).child(std::move(line2)));
    } else {
        r = std::move(r).child(std::move(text));
    }

    if (detail)
        r = std::move(r).child(quarn::el::text(*detail).key("detail").font(kit.caption).color(p.text_faint));
    if (badge)
        r = std::move(r).child(
            row()
                .key("badge")
                .height(16)
                .padding(5, 5, 0, 0)
                .align_items(AlignItems::Center)
                .justify(JustifyContent::Center)
                .radius(8)
                .fill(p.bg_layer_03)
                .child(quarn::el::text(*badge).font(kit.caption_strong).color(p.text_muted)));
    r = std::move(r).child_opt(std::move(trailing_));

    // Read before `status` is moved into `status_mark` below.
    const bool has_mark = status.kind != RowStatus::Kind::None;
    if (has_mark || on_close) {
        // Mark and close button share one 20-point box, so swapping them under the pointer doesn't
        // change the width left for the text.
        El box = centred_box("status", 20);
        if (has_mark) {
            El mark = centred_box("status-mark", 20).child(status_mark(std::move(status), kit));
            // Under the pointer the close button takes the mark's place.
            if (on_close)
                mark = std::move(mark).group_opacity(1, 0);
            box = std::move(box).child(std::move(mark));
        }
        if (on_close) {
            // Pinned to the box's corner, the button lies over the mark instead of beside it. It
            // takes no focus, so the keyboard stays with the rows.
            El close = actions::IconButton(*kit.icon_close)
                           .label("Close")
                           .with_size(actions::ButtonSize::sm())
                           .with_variant(actions::IconButtonVariant::Subtle)
                           .map_element(std::move(*on_close))
                           .build(kit)
                           .key("close")
                           .pin(0.0f, 0.0f, std::nullopt, std::nullopt)
                           .group_opacity(0, 1)
                           .focusable(false);
            box = std::move(box).child(std::move(close));
        }
        r = std::move(r).child(std::move(box));
    }

    r = apply_modifiers(std::move(modifiers), std::move(r), true);

    // A record with no drag in progress gives an offset of 0, so the row rests in its place.
    if (drag) {
        r = std::move(r).offset(0, drag_offset(*drag));
        // The pressed overlay is blended onto `bg_deep` because the lifted row passes over its
        // neighbours, which would show through a translucent fill; the result is opaque whenever
        // `bg_deep` is.
        if (drag->dragging && drag->index == drag->dragged) {
            // Lifted: it follows the pointer at once over the rows making room for it.
            r = std::move(r).offset_motion(MotionSpec{}).fill(composite_over(p.overlay_pressed, p.bg_deep));
            r = kit.elevate(std::move(r), kit.elevation_raised);
            r.float_mark = true;
        }
    }
    if (drag_modifier)
        r = std::move(*drag_modifier)(std::move(r));
    return std::move(r).role("listitem");
}

// ---- sidebar ----

Sidebar&& Sidebar::title(std::string text) && {
    title_ = std::move(text);
    return std::move(*this);
}

Sidebar&& Sidebar::section(SidebarSection s) && {
    // Building waits until `Sidebar::build` supplies the kit. The closure owns the section and is
    // `mutable` so that it can give it away, which means it can run only once.
    items.emplace_back([s = std::move(s)](const kit::Kit& kit) mutable { return std::move(s).build(kit); });
    return std::move(*this);
}

Sidebar&& Sidebar::child(El e) && {
    // Wrapped like a section so that both kinds share one list and keep the order of the calls;
    // the element is already built, so the kit goes unused.
    items.emplace_back([e = std::move(e)](const kit::Kit&) mutable { return std::move(e); });
    return std::move(*this);
}

Sidebar&& Sidebar::footer(El e) && {
    footer_.push_back(std::move(e));
    return std::move(*this);
}

El Sidebar::build(const kit::Kit& kit) && {
    El out = col()
                 .key("sidebar")
                 .width(Dimension::percent(1))
                 .height(Dimension::percent(1))
                 .min_height(Dimension::points(0));
    if (!header.empty())
        out = std::move(out).child(
            col()
                .key("sidebar-header")
                .width(Dimension::percent(1))
                .padding(padding_x, padding_x, header_padding.first, header_padding.second)
                .gap(gap)
                .children(std::move(header)));

    El list = col()
                  .key("sidebar-list")
                  .role("list")
                  .label(title_)
                  .focus_group()
                  .focus_follows()
                  .width(Dimension::percent(1));
    // A row source replaces `items` altogether. It receives the list already keyed, labelled and
    // padded at the sides; `item_gap` and the bottom padding of 8 apply only to the other branch.
    if (row_source) {
        list = (*row_source)(
            std::move(list).padding(padding_x, padding_x, 0, 0).growth(quarn::growth::GrowthSpec{}),
            row_height);
    } else {
        list = std::move(list).padding(padding_x, padding_x, 0, 8).gap(item_gap);
        for (SidebarItem& item : items)
            list = std::move(list).child(std::move(item).build(kit));
    }
    // The scroll area takes the height that header and footer leave. Its zero basis and zero
    // minimum let it be shorter than the list, which then scrolls instead of pushing the footer
    // out.
    out = std::move(out).child(col()
                                   .key("sidebar-scroll")
                                   .flex(1, 1, Dimension::points(0))
                                   .width(Dimension::percent(1))
                                   .min_height(Dimension::points(0))
                                   .overflow(quarn::layout::Overflow::Hidden, quarn::layout::Overflow::Scroll)
                                   .scroll_edge(16)
                                   .child(std::move(list)));

    if (!footer_.empty())
        out = std::move(out).child(col()
                                       .key("sidebar-footer")
                                       .width(Dimension::percent(1))
                                       .padding(padding_x, padding_x, 8, 8)
                                       .gap(gap)
                                       .children(std::move(footer_)));
    return out;
}

} // namespace quarn_kit::shell::sidebar
