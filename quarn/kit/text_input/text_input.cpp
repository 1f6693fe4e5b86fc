/*
 * Turns a text field's settings into an element tree. The chained setters only record what they
 * are given; build() consumes the object, creates the inner input, runs the caller's modifiers on
 * it, and wraps it in a row with a leading icon or spacer, then the trailing element, then one
 * action button. style_box() decorates that row last, unless the field is bare. The disabled state
 * runs through all of it: it drops the input and action modifiers and overrides the invalid and
 * focused looks.
 */
#include "quarn/kit/text_input/text_input.hpp"
#include "quarn/quarn/el/names.hpp"

#include <algorithm>

namespace quarn_kit::text_input {

namespace {

using namespace quarn::el::names;

enum class Action : std::uint8_t { None, Clear, Copy };

} // namespace

TextInput&& TextInput::trailing(El e) && {
    trailing_ = std::move(e);
    // Refers to this same object, so finish the chain in one expression or move it into a value; a
    // reference kept to a temporary would dangle.
    return std::move(*this);
}

TextInput&& TextInput::animate_edit_layout() && {
    // Queued because the input element does not exist until build(). Being an input modifier, it
    // is skipped on a disabled field.
    input_modifiers.emplace_back([](El e) {
        if (e.input)
            e.input->animate_edit_layout = 1;
        return e;
    });
    return std::move(*this);
}

TextInput&& TextInput::map_input(Modifier m) && {
    input_modifiers.push_back(std::move(m));
    return std::move(*this);
}

El apply_input_modifiers(Modifiers base, Modifiers input, El e, bool disabled) {
    e = apply_modifiers(std::move(base), std::move(e), true);
    // Runs on the result of the base modifiers, so where both set the same property the input
    // modifier has the last word.
    return apply_modifiers(std::move(input), std::move(e), !disabled);
}

// The early returns set the precedence: disabled, then invalid, then focused, then hover or rest.
// An invalid or focused box gets an outline in place of the elevation.
El style_box(El e, const kit::Kit& kit, Interaction state, bool invalid, bool focused) {
    const kit::KitPalette& p = kit.palette;
    Color fill = p.bg_base;
    if (state == Interaction::Hover && !invalid && !focused)
        fill = composite(p.overlay_hover, p.bg_base);
    e = std::move(e)
            .radius(kit.radius_md)
            .fill(fill)
            .gradient(kit.light(0.06f), kit.light(0.02f))
            .animate(kit.spring_fast);
    if (state == Interaction::Disabled)
        return kit.elevate(std::move(e), kit.elevation_button_neutral).dim(0.5f);
    if (invalid)
        return std::move(e).outline(p.danger.fg, 1.0f, 0.0f);
    if (state == Interaction::Focused || focused)
        return std::move(e).outline(p.border_focus, 1.0f, 0.0f);
    e = kit.elevate(std::move(e), kit.elevation_button_neutral);
    // Only at rest: the Hover state already has the overlay mixed into its fill above.
    if (state == Interaction::Rest)
        e = std::move(e).hover_color(p.overlay_hover);
    return e;
}

El TextInput::build(const kit::Kit& kit) && {
    const kit::KitPalette& p = kit.palette;
    const bool disabled = state == Interaction::Disabled;

    Color ink = p.text_base;
    Color faint = p.text_faint;
    // A bare field has no outline to show the error, so its text and placeholder carry the danger
    // colour whatever the kit's setting.
    if (invalid && !disabled && (bare || kit.tint_invalid_text))
        ink = faint = p.danger.fg;

    const Font f = font ? *font : kit.label_compact;
    const float line = f.line_height > 0.0f ? f.line_height : 1.25f * f.size;
    // A given height never drops below one text line. Otherwise the box keeps 12 beyond the line:
    // a line of 16 gives 28, a line of 24 gives 36, tall or not.
    const float h = height ? std::max(*height, line) : std::max(tall ? 32.0f : 28.0f, line + 12.0f);

    quarn::text::el_text::RichStyle rich;
    rich.code_family = 0;
    rich.marker_color = p.text_muted;
    rich.code_background = p.bg_layer_03;
    rich.block_fill = p.bg_layer_02;
    rich.link_color = p.text_accent;
    rich.block_rule = p.border_strong;

    const bool focused = edit.focused;
    const bool secure = edit.secure;
    El input = quarn::el::text_input(edit, f)
                   .single_line()
                   .key("input")
                   .flex(1.0f, 1.0f, Dimension::points(0))
                   .min_width(Dimension::points(0))
                   .color(ink)
                   .rich_style(rich)
                   .placeholder(placeholder, faint)
                   .selection_color(kit.selection());
    input.input->text_color = ink;
    // Runs after the defaults above, so a modifier can override them.
    input = apply_input_modifiers(std::move(base_modifiers), std::move(input_modifiers), std::move(input),
                                  disabled);

    El lead;
    if (icon) {
        // Matches the space above and below the icon, within 2 to 8: height 28 with a 16 icon
        // gives 6, while height 40 would give 12 and is held to 8.
        const float pad = std::clamp((h - icon_size) / 2.0f, 2.0f, 8.0f);
        lead = quarn::el::el()
                   .key("leading")
                   .align_items(AlignItems::Center)
                   .justify(JustifyContent::Center)
                   .padding(pad, 0.0f, 0.0f, 0.0f)
                   .child(quarn::el::icon(*icon, icon_size).color(p.icon_muted));
    } else {
        // With the row's gap of 6, the text starts 8 in when there is no icon.
        lead = quarn::el::el().width(2.0f);
    }
    El value = quarn::el::row()
                   .key("value")
                   .flex(1.0f, 1.0f, Dimension::points(0))
                   .min_width(Dimension::points(0))
                   .gap(6.0f)
                   .align_items(AlignItems::Center)
                   .child(std::move(lead))
                   .child(std::move(input));

    El box = quarn::el::row()
                 .role("textbox")
                 .label(placeholder)
                 .height(h)
                 .padding(0.0f, 8.0f, 0.0f, 0.0f)
                 .gap(8.0f)
                 .width(width ? Dimension::points(*width) : Dimension::percent(1.0f))
                 .child(std::move(value));
    if (trailing_)
        box = std::move(box).child(
            quarn::el::row().key("trailing").align_items(AlignItems::Center).child(std::move(*trailing_)));

    Action action = Action::None;
    // At most one button appears, and Clear wins when both flags are set.
    if (clearable)
        action = Action::Clear;
    else if (copyable && !secure)
        action = Action::Copy; // a secret is never offered for copying
    if (action != Action::None) {
        const bool clear = action == Action::Clear;
        const float side = clear ? 28.0f : 20.0f;
        El button = quarn::el::row()
                        .key("action")
                        .role("button")
                        .label(clear ? "Clear" : "Copy")
                        .width(side)
                        .height(side)
                        .radius(clear ? kit.radius_md : kit.radius_sm)
                        .margin(0.0f, clear ? -8.0f : 0.0f, 0.0f, 0.0f)
                        .align_items(AlignItems::Center)
                        .justify(JustifyContent::Center)
                        .child(quarn::el::icon(clear ? *kit.icon_xmark_small : *kit.icon_copy, 16.0f)
                                   .color(p.icon_muted));
        button.style.align_self = AlignItems::Center;
        if (!disabled)
            button = kit.interactive(std::move(button)).press_feedback(1);
        // Comes after the kit's interactive setup, so the caller's modifiers see the finished
        // button. A disabled field still shows the button, without either.
        button = apply_modifiers(std::move(action_modifiers), std::move(button), !disabled);
        box = std::move(box).child(std::move(button));
    }

    if (bare)
        return disabled ? std::move(box).dim(0.5f) : std::move(box);
    return style_box(std::move(box), kit, state, invalid && !disabled, focused && !disabled);
}

} // namespace quarn_kit::text_input
