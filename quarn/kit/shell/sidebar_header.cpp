/*
 * Builds a section's header from left to right: the title with its count and triangle, a
 * stretching spacer, then the action. Without a toggle handler the result is a heading; with one,
 * the handler is attached first and the row then becomes an interactive button.
 */
#include "quarn/kit/shell/sidebar_header.hpp"
#include "quarn/quarn/el/names.hpp"

namespace quarn_kit::shell::sidebar {

using namespace quarn::el::names;

El SidebarHeader::build(const kit::Kit& kit) && {
    // The title takes no spare width, so the count and triangle stay right beside it, and its zero
    // minimum lets a long title be cut off instead of pushing them out.
    El title_row = row()
                       .key("section-title")
                       .gap(4)
                       .align_items(AlignItems::Center)
                       .flex(0, 1, Dimension::automatic())
                       .min_width(Dimension::points(0))
                       .child(quarn::el::text(title)
                                  .font(kit.small_strong)
                                  .color(kit.palette.text_muted)
                                  .truncate()
                                  .flex(0, 1, Dimension::automatic())
                                  .min_width(Dimension::points(0)));
    if (count)
        title_row = std::move(title_row).child(
            quarn::el::text(*count).key("count").font(kit.small_strong).color(kit.palette.text_faint));
    const quarn::text::icon::Icon* triangle = disclosure == Disclosure::Expanded    ? kit.icon_triangle_down
                                              : disclosure == Disclosure::Collapsed ? kit.icon_triangle_right
                                                                                    : nullptr;
    if (triangle)
        title_row = std::move(title_row).child(
            quarn::el::icon(*triangle, 12).key("disclosure").color(kit.palette.icon_faint));

    // A collapsed section says so even without a toggle handler, but an expanded one only with it:
    // "Files, collapsed" in the first case, plain "Files" for an open section that can't be
    // folded.
    std::string label = title;
    if (disclosure == Disclosure::Collapsed)
        label += ", collapsed";
    else if (disclosure == Disclosure::Expanded && on_toggle)
        label += ", expanded";
    El header = row()
                    .key("section-header")
                    .label(label)
                    .width(Dimension::percent(1))
                    .height(28)
                    .padding(8, 8, 4, 0)
                    .align_items(AlignItems::Center)
                    .radius(kit.radius_md)
                    .child(std::move(title_row))
                    .child(row().key("spacer").flex(1, 1, Dimension::points(0)))
                    .child_opt(std::move(action));
    if (!on_toggle)
        return std::move(header).role("heading");
    // The handler is moved out here, so the header can be built only once.
    header = std::move(*on_toggle)(std::move(header));
    return kit.interactive(std::move(header))
        .role("button")
        .motion_pair(quarn_motion::layer::MotionSpec{}, quarn_motion::layer::MotionSpec{})
        .focusable(false);
}

} // namespace quarn_kit::shell::sidebar
