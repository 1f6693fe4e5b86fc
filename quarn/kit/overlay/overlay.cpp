/*
 * Styles floating elements, anchors them to a target by key and gives them their enter and exit
 * transitions. Both anchoring functions go through one helper, then differ in motion: one scales
 * and fades from the edge facing the target, the other only fades on exit. The popover combines
 * these pieces: its setters collect content and close handlers, and build consumes them, returning
 * the trigger wrapper and appending the scrim and panel to the caller's list. The wrapper's key
 * ties them together, since the panel uses it as both anchor target and focus origin.
 */
#include "quarn/kit/overlay/overlay.hpp"

#include <ostream>

#include "quarn/kit/actions/actions.hpp"
#include "quarn/motion/transition.hpp"
#include "quarn/quarn/el/names.hpp"

namespace quarn_kit::overlay {

using namespace quarn::el::names;

namespace {

// Position along an edge as a share of its length: 0 at the start, 0.5 in the centre, 1 at the
// end.
float fraction(Align align) { return align == Align::Start ? 0.0f : align == Align::End ? 1.0f : 0.5f; }

// Anchors `e` and sets the flag that says it sits above or below its target.
El anchored(El e, std::string_view target, SideAlign at, float gap) {
    e = std::move(e).anchor(target, at.side, at.align, gap);
    // Must come after anchor(), which fills the anchor_ being dereferenced here. Anchors to the
    // left or right leave the flag as it was.
    if (quarn::el::vertical(at.side))
        e.cold_mut().anchor_->fit_to_window = 1;
    return e;
}

} // namespace

SideAlign side_align(Placement p) {
    switch (p) {
    case Placement::Top:
        return {Side::Above, Align::Centre};
    case Placement::TopStart:
        return {Side::Above, Align::Start};
    case Placement::TopEnd:
        return {Side::Above, Align::End};
    case Placement::Bottom:
        return {Side::Below, Align::Centre};
    case Placement::BottomStart:
        return {Side::Below, Align::Start};
    case Placement::BottomEnd:
        return {Side::Below, Align::End};
    case Placement::Left:
        return {Side::Left, Align::Centre};
    case Placement::Right:
        return {Side::Right, Align::Centre};
    case Placement::RightStart:
        return {Side::Right, Align::Start};
    }
    // Reached only for a value outside the enum; the member defaults then give Below and Centre.
    return {};
}

std::ostream& operator<<(std::ostream& out, const SideAlign& at) {
    return out << at.side << ", " << at.align;
}

El raised(const Kit& kit, El e, float radius) {
    e = std::move(e)
            .radius(radius)
            .fill(kit.palette.legacy_surface_raised_stronger_non_alpha)
            .border(kit.alpha(kit.palette.legacy_border_base, 0.5f), 1);
    return kit.elevate(std::move(e), kit.shadow_md);
}

El anchor_at(const Kit& kit, El e, std::string_view target, Side side, Align align, float gap) {
    e = anchored(std::move(e), target, {side, align}, gap);
    // Grows out of the edge nearest the target.
    const float f = fraction(align);
    // Both axes start from the alignment, then the side overrides the axis that crosses the gap.
    // Below with Start gives (0, 0), the top left corner; Left with Centre gives (1, 0.5), the
    // middle of the right edge.
    float ox = f, oy = f;
    switch (side) {
    case Side::Above:
        oy = 1.0f;
        break;
    case Side::Below:
        oy = 0.0f;
        break;
    case Side::Left:
        ox = 1.0f;
        break;
    case Side::Right:
        ox = 0.0f;
        break;
    }
    Transition t;
    t.springs = {Spring{0.3f, 0.0f}, Spring{0.24f, 0.0f}};
    t.enter.opacity = 0.0f;
    t.enter.scale = 0.96f;
    t.enter.anchor_x = ox;
    t.enter.anchor_y = oy;
    // Copies the finished enter state, so the element leaves the way it came. A change to t.enter
    // after this line would not reach the exit.
    t.exit = t.enter;
    t.inert_while_leaving = true;
    return std::move(e).transition(t).animate(kit.spring);
}

El anchor_fade(const Kit& kit, El e, std::string_view target, Placement placement, float gap) {
    e = anchored(std::move(e), target, side_align(placement), gap);
    Transition t;
    t.springs = {Spring{0.1f, 0.0f}, Spring{0.25f, 0.0f}};
    // Only the exit is given an opacity; enter keeps its defaults, so the element appears without
    // a fade. Nothing scales, so no origin has to be worked out.
    t.exit.opacity = 0.0f;
    t.inert_while_leaving = true;
    return std::move(e).transition(t).animate(kit.spring);
}

// The mark is 14 points centred in 16, leaving 1 on each side. Checking a row changes only the
// opacity, not the layout.
El check_slot(const Kit& kit, quarn::color::Color color, bool checked) {
    return row()
        .key("indicator")
        .width(16)
        .height(16)
        .align_items(AlignItems::Center)
        .justify(JustifyContent::Center)
        .child(quarn::el::icon(*kit.icon_check_small, 14).color(color).opacity(checked ? 1.0f : 0.0f));
}

El scroll_body(El e) {
    // A zero minimum height together with a shrink factor of 1 lets this column become shorter
    // than its content; without them it would keep the content's full height and there would be
    // nothing to scroll.
    return col()
        .key("scroll")
        .width(Dimension::percent(1))
        .min_width(Dimension::points(0))
        .min_height(Dimension::points(0))
        .flex(0, 1, Dimension::automatic())
        .overflow(Overflow::Hidden, Overflow::Scroll)
        .scroll_y(false)
        .scroll_edge(8)
        .child(std::move(e));
}

Popover Popover::on_close(Callback close) && {
    scrim = row()
                .key(id + "-scrim")
                .role("none")
                .pin(0.0f, 0.0f, std::nullopt, std::nullopt)
                .width(Dimension::percent(1))
                .height(Dimension::percent(1))
                .on_click(close);
    // Kept as a modifier because the close button does not exist yet; build creates it and applies
    // the list then.
    close_modifiers.emplace_back([close](El e) { return std::move(e).on_click(close); });
    return std::move(*this);
}

El Popover::build(const Kit& kit, std::vector<El>& overlays) && {
    // Used three times below, as the wrapper's key, the focus origin and the anchor target; these
    // must stay the same string for the panel to find its trigger.
    const std::string trigger_key = id + "-trigger";
    El wrapper = row().key(trigger_key).role("button").child_opt(std::move(trigger_));
    // Returns before anything is appended, so a closed popover leaves the overlay list untouched
    // even when on_close has set a scrim.
    if (!open_)
        return wrapper;

    El panel = col()
                   .key(id + "-content")
                   .role("dialog")
                   .focus_origin(trigger_key)
                   .min_width(Dimension::points(200))
                   .max_width(Dimension::points(320));
    // The close button belongs to the header, so a popover without a title has none and on_close
    // then acts through the scrim alone.
    if (title_) {
        El close = actions::IconButton(*kit.icon_close)
                       .label("Close")
                       .with_size(actions::ButtonSize::md())
                       .with_variant(actions::IconButtonVariant::Ghost)
                       .build(kit)
                       .key("close");
        close = apply_modifiers(std::move(close_modifiers), std::move(close), true);
        panel = std::move(panel).child(row()
                                           .key("header")
                                           .padding(12, 12, 12, 0)
                                           .gap(8)
                                           .align_items(AlignItems::Center)
                                           .justify(JustifyContent::SpaceBetween)
                                           .child(quarn::el::text(*title_)
                                                      .key("title")
                                                      .font(kit.large_strong)
                                                      .color(kit.palette.legacy_text_strong)
                                                      .flex(1, 1, Dimension::points(0)))
                                           .child(std::move(close)));
    }
    if (description_)
        panel = std::move(panel).child(
            row()
                .key("description")
                .padding(12, 12, 0, 0)
                .child(quarn::el::text(*description_).font(kit.body).color(kit.palette.legacy_text_base)));
    // Added even when there are no children, in which case only its padding takes up room.
    panel = std::move(panel).child(col()
                                       .key("body")
                                       .padding(padding_)
                                       .flex(0, 1, Dimension::automatic())
                                       .min_width(Dimension::points(0))
                                       .min_height(Dimension::points(0))
                                       .children(std::move(children)));
    // Pushed before the panel, so that in list order the panel follows the scrim, which spans the
    // full width and height.
    if (scrim)
        overlays.push_back(std::move(*scrim));
    panel = raised(kit, std::move(panel), kit.radius_md);
    // The default placement, Bottom, becomes Below and Centre, so the panel grows from the middle
    // of its top edge, 4 points from the trigger with the default gap.
    const SideAlign at = side_align(placement_);
    overlays.push_back(anchor_at(kit, std::move(panel), trigger_key, at.side, at.align, gap_));
    return wrapper;
}

} // namespace quarn_kit::overlay
