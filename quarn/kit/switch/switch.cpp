/*
 * Builds a toggle as a row with an optional label, an optional description and, last, a control
 * holding the thumb. The setters store options and hand the same object on as an rvalue; build
 * then picks the legacy or the standard control and adds what both share: the key, the focus ring,
 * focusability and the modifiers. Sizes and colours are worked out afresh from the kit, the on
 * flag and the interaction state. The standard look takes its thumb geometry from thumb_place,
 * while the legacy look uses fixed numbers.
 */
#include "quarn/kit/switch/switch.hpp"

#include <algorithm>
#include <cmath>

#include "quarn/quarn/el/names.hpp"
#include "quarn/quarn/theme/blend.hpp"

namespace quarn_kit::switch_ {

namespace {

using namespace quarn::el::names;

// `c` blended over `under`, converted only when the kit has a backdrop.
Color over(const kit::Kit& kit, Color c, Color under) {
    return kit.backdrop ? quarn::theme::for_blend(c, under) : c;
}
Color ink_at(Color c, float a) { return Color{c.r, c.g, c.b, a}; }

El standard_control(const kit::Kit& kit, bool on, std::uint8_t step, Interaction state) {
    const kit::KitPalette& p = kit.palette;
    // The clamp keeps a step past the table from reading outside it: step 9 uses row 4.
    const SwitchSize& s = SWITCH_SIZES[std::min<std::size_t>(step, SWITCH_SIZES.size() - 1)];
    const Color track = on ? p.bg_accent : p.bg_layer_04;
    const Color overlay = on ? over(kit, p.overlay_contrast_hover, track) : p.overlay_hover;
    const Color thumb_fill = on ? p.grey_300 : p.grey_200;
    // The lower gradient colour over the track, fainter when on (alpha 0.1) than when off (0.2).
    const Color shading = over(kit, ink_at(p.light_ink, on ? 0.1f : 0.2f), track);

    const ThumbPlace place = thumb_place(s, on, state);
    const Color depth_top = over(kit, p.depth_top, thumb_fill);
    // Only left and top are pinned; the width sets the right edge, so it can grow without a
    // conflicting constraint.
    El thumb = quarn::el::row()
                   .key("thumb")
                   .width(place.width)
                   .height(s.thumb_height)
                   .pin(place.left, s.inset, std::nullopt, std::nullopt)
                   .radius(s.thumb_height / 2.0f)
                   .fill(thumb_fill)
                   .gradient(depth_top, over(kit, p.depth_bottom, thumb_fill))
                   .border(depth_top, 0.5f);
    thumb = kit.elevate(std::move(thumb), kit.elevation_elements).animate(kit.spring_fast);

    // A forced Hover has no pointer over it, so the overlay is mixed into the fill here. Rest
    // keeps the bare track and gets the overlay as a live hover colour below; adding both would
    // tint twice.
    const Color fill = state == Interaction::Hover ? composite(overlay, track) : track;
    // The gradient starts fully clear. Its ink is converted against the kit's backdrop itself, not
    // against the track as the other colours are.
    const Color clear_ink = kit.backdrop ? quarn::theme::for_blend(ink_at(p.light_ink, 0.0f), *kit.backdrop)
                                         : ink_at(p.light_ink, 0.0f);
    El control = quarn::el::row()
                     .width(s.track_width)
                     .height(s.track_height)
                     .radius(s.track_height / 2.0f)
                     .fill(fill)
                     .gradient(clear_ink, shading);
    if (state == Interaction::Rest)
        control = std::move(control).hover_color(overlay);
    control = kit.elevate(std::move(control), on ? kit.elevation_switch_on : kit.elevation_switch_off)
                  .animate(kit.spring_fast)
                  .child(std::move(thumb));
    // The dimming comes after the thumb is added and applies to the control, so track and thumb
    // fade together while the label keeps its strength.
    if (state == Interaction::Disabled)
        control = std::move(control).dim(0.5f);
    else if (state == Interaction::Focused)
        control = std::move(control).outline(p.border_focus, 2.0f, 1.0f);
    return control;
}

// Focused has no branch here and looks like Rest; the focus ring that build adds is separate from
// this state.
El legacy_control(const kit::Kit& kit, bool on, Interaction state) {
    const kit::KitPalette& p = kit.palette;
    Color fill, edge, knob = p.legacy_icon_invert_base;
    // Hover and Disabled are tested before the on flag, so their colours are the same on and off
    // and only the thumb shows the value. Pressed, Focused and Rest fall through to the on or off
    // colours.
    if (state == Interaction::Hover) {
        fill = p.legacy_surface_hover;
        edge = p.legacy_border_hover;
    } else if (state == Interaction::Disabled) {
        fill = p.legacy_surface_disabled;
        edge = p.legacy_border_disabled;
        knob = p.legacy_icon_base;
    } else if (on) {
        fill = edge = p.legacy_icon_strong_base;
    } else {
        fill = p.legacy_surface_base;
        edge = p.legacy_border_weak_base;
    }
    // A pressed thumb widens by 4 towards the middle. When on, the left offset drops by the same
    // 4, so the right edge stays put: 13 + 14 and 9 + 18 are both 27.
    const float grow = state == Interaction::Pressed ? 4.0f : 0.0f;
    El thumb = quarn::el::row().key("thumb").fill(knob);
    if (on) {
        thumb = std::move(thumb)
                    .width(14.0f + grow)
                    .height(14.0f)
                    .pin(13.0f - grow, 1.0f, std::nullopt, std::nullopt)
                    .radius(7.0f);
    } else {
        thumb = std::move(thumb)
                    .width(16.0f + grow)
                    .height(16.0f)
                    .pin(0.0f, 0.0f, std::nullopt, std::nullopt)
                    .radius(8.0f)
                    .border(p.legacy_border_base, 1.0f);
    }
    thumb = kit.elevate(std::move(thumb), kit.shadow_sm).animate(kit.spring_fast);
    return quarn::el::row()
        .width(28.0f)
        .height(16.0f)
        .radius(8.0f)
        .fill(fill)
        .border(edge, 1.0f)
        .animate(kit.spring_fast)
        .child(std::move(thumb));
}

} // namespace

ThumbPlace thumb_place(const SwitchSize& s, bool on, Interaction state) {
    // In double, so 0.35 × 30 is 10.5 and rounds away from zero to 11.
    double grow = 0.0;
    if (state == Interaction::Pressed)
        grow = std::round(0.35 * static_cast<double>(s.thumb_height));
    else if (state == Interaction::Hover)
        grow = std::round(0.15 * static_cast<double>(s.thumb_height));
    const float w = s.thumb_width + static_cast<float>(grow);
    // When on, the left offset is derived from the right end, so growth goes leftwards. For the
    // largest size pressed, the width is 48 + 11 = 59 and the offset 80 - 3 - 59 = 18. When off,
    // the offset is the inset whatever the width.
    return ThumbPlace{w, on ? s.track_width - s.inset - w : s.inset};
}

// The text is copied, so the caller's buffer may go away before build.
Switch&& Switch::label(std::string_view text) && {
    label_ = std::string(text);
    return std::move(*this);
}
Switch&& Switch::description(std::string_view text) && {
    description_ = std::string(text);
    return std::move(*this);
}
Switch&& Switch::hide_label() && {
    label_hidden = true;
    return std::move(*this);
}
Switch&& Switch::size(std::uint8_t step) && {
    size_ = step;
    return std::move(*this);
}
Switch&& Switch::legacy() && {
    legacy_ = true;
    return std::move(*this);
}
Switch&& Switch::state(Interaction s) && {
    state_ = s;
    return std::move(*this);
}
// Modifiers add up over calls; a later one does not replace an earlier one.
Switch&& Switch::modify(Modifier m) && {
    modifiers.push_back(std::move(m));
    return std::move(*this);
}

El Switch::build(const kit::Kit& kit) && {
    const kit::KitPalette& p = kit.palette;
    El root = quarn::el::row().role("switch").gap(8.0f).align_items(AlignItems::Center);
    if (label_) {
        // The accessible name is set before the hidden check, so hiding the label removes only the
        // visible text.
        root = std::move(root).label(*label_);
        if (!label_hidden) {
            // A copy of the kit's font, so that the line height can be changed without touching
            // the kit.
            quarn::text::Font f = legacy_ ? kit.body : kit.caption;
            f.line_height = 16.0f;
            root = std::move(root).child(quarn::el::text(*label_).key("label").font(f).color(
                legacy_ ? p.legacy_text_base : p.text_faint));
        }
    }
    if (description_) {
        quarn::text::Font f = kit.small;
        f.line_height = 15.6f;
        root = std::move(root).child(
            quarn::el::text(*description_).key("description").font(f).color(p.legacy_text_base));
    }
    // The size step is passed to the standard look only.
    El control = legacy_ ? legacy_control(kit, on, state_) : standard_control(kit, on, size_, state_);
    root = std::move(root).child(std::move(control).key("control").focus_ring(p.border_focus, 2.0f, 1.0f));
    // One flag decides both whether the row takes focus and whether the modifiers apply, so a
    // disabled switch gets no click handler from on_toggle.
    const bool enabled = state_ != Interaction::Disabled;
    // As a button: Tab reaches it, a pointer press leaves the keyboard where it was.
    return apply_modifiers(std::move(modifiers),
                           std::move(root).focusable(enabled).preserve_focus_on_press(true), enabled);
}

} // namespace quarn_kit::switch_
