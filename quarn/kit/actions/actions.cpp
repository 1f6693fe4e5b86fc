/*
 * Turns button records and a kit into finished elements. Both `build` methods follow the same
 * path: a size picks a row of fixed metrics, a variant resolves to a `ButtonLook`, selection edits
 * that look, and `apply_look` puts it on a row element together with focus and the state's fill.
 * The content goes in around that, then the disabled dimming, and the caller's modifiers run last.
 * The order matters, because `apply_look` reads the look as it stands and a modifier sees what was
 * set before it.
 */
#include "quarn/kit/actions/actions.hpp"

#include <algorithm>
#include <ostream>

#include "base/utf8.hpp"
#include "base/white_space.hpp"
#include "quarn/kit/rolling_text/rolling_text.hpp"
#include "quarn/quarn/el/names.hpp"
#include "quarn/quarn/shortcuts/parse.hpp"
#include "quarn/quarn/theme/blend.hpp"

namespace quarn_kit::actions {

namespace {

using namespace quarn::el::names;

constexpr Color CLEAR{0, 0, 0, 0};

// The spring a rolling label and its button resize with.
constexpr quarn_motion::spring::Spring ROLL{0.36f, 0.12f};

// `c` taken over `under`: converted for the blend scope only when the kit has a backdrop.
Color over(const Kit& kit, Color c, Color under) {
    return kit.backdrop ? quarn::theme::for_blend(c, under) : c;
}
Color over_backdrop(const Kit& kit, Color c) {
    return kit.backdrop ? quarn::theme::for_blend(c, *kit.backdrop) : c;
}

Color with_alpha(Color c, float a) { return Color{c.r, c.g, c.b, a}; }

// The radius is a pointer to a `Kit` field, so the tables stay compile-time constants while the
// number itself comes from whichever kit `text_metrics` is given.
struct TextRow {
    float height, padding, gap, icon;
    float Kit::*radius;
    bool caption;
};
constexpr TextRow STANDARD_TEXT[5] = {
    {16, 8, 4, 12, &Kit::radius_sm, true},   {20, 10, 6, 14, &Kit::radius_sm, true},
    {24, 12, 6, 16, &Kit::radius_md, false}, {28, 14, 6, 16, &Kit::radius_lg, false},
    {36, 18, 6, 16, &Kit::radius_xl, false},
};
constexpr TextRow ALTERNATE_TEXT[3] = {
    {24, 9, 6, 16, &Kit::radius_sm, false},
    {28, 11, 6, 16, &Kit::radius_md, false},
    {32, 15, 6, 16, &Kit::radius_md, false},
};

struct IconRow {
    float side, icon;
    float Kit::*radius;
};
constexpr IconRow STANDARD_ICON[5] = {
    {16, 12, &Kit::radius_sm}, {20, 16, &Kit::radius_sm}, {24, 16, &Kit::radius_md},
    {28, 16, &Kit::radius_md}, {36, 18, &Kit::radius_lg},
};
constexpr IconRow ALTERNATE_ICON[3] = {
    {20, 16, &Kit::radius_sm}, {24, 16, &Kit::radius_md}, {28, 16, &Kit::radius_md}};

// The array lengths are deduced, so the clamp follows a table that grows: step 9 on the standard
// scale becomes min(9, 4) = 4, the largest row. The result refers into the table passed in.
template <class Row, std::size_t S, std::size_t A>
const Row& row_of(const Row (&standard)[S], const Row (&alternate)[A], ButtonSize size) {
    if (size.scale == ButtonSize::Scale::Alternate)
        return alternate[std::min<std::size_t>(size.step, A - 1)];
    return standard[std::min<std::size_t>(size.step, S - 1)];
}

// Cuts white space off both ends by whole code points, not bytes. Input that is all white moves
// `start` up to `end`, so the second loop doesn't run and the result is empty.
std::string trim_white(std::string_view s) {
    std::size_t start = 0, end = s.size();
    while (start < end) {
        std::size_t next = start;
        const char32_t c = base::utf8::next(s, next);
        if (!base::is_white_space(c))
            break;
        start = next;
    }
    while (end > start) {
        std::size_t b = end - 1;
        // Bytes of the form 10xxxxxx continue a code point, so this walks back to its first byte.
        // For U+00A0, stored as C2 A0, it goes from A0 to C2, and `end = b` then drops both.
        while (b > start && (static_cast<unsigned char>(s[b]) & 0xC0) == 0x80)
            --b;
        std::size_t next = b;
        const char32_t c = base::utf8::next(s, next);
        if (!base::is_white_space(c))
            break;
        end = b;
    }
    return std::string(s.substr(start, end - start));
}

// Gives either nothing or text that isn't empty, which lets `help_text` test presence alone. Text
// the parser accepts is replaced by its label; other text is kept as trimmed.
std::optional<std::string> shortcut_text(std::optional<std::string_view> shortcut) {
    if (!shortcut)
        return std::nullopt;
    std::string t = trim_white(*shortcut);
    if (auto parsed = quarn::shortcuts::parse::Shortcut::from_str(t))
        t = parsed->label();
    if (t.empty())
        return std::nullopt;
    return t;
}

std::string joined(std::string_view a, std::string_view b) {
    std::string out;
    out.reserve(a.size() + 2 + b.size());
    out.append(a).append("  ").append(b);
    return out;
}

bool is_ghost(ButtonVariant v) {
    return v == ButtonVariant::Ghost || v == ButtonVariant::GhostMuted || v == ButtonVariant::GhostFaint;
}

// The view borrows the string's storage, so `s` must outlive the result; the builds pass their own
// fields.
std::optional<std::string_view> view_of(const std::optional<std::string>& s) {
    return s ? std::optional<std::string_view>(*s) : std::nullopt;
}

} // namespace

// The step is widened to int because a `uint8_t` would be streamed as a character.
std::ostream& operator<<(std::ostream& out, const ButtonSize& size) {
    return out << (size.scale == ButtonSize::Scale::Alternate ? "alternate " : "standard ") << int(size.step);
}

TextMetrics text_metrics(const Kit& kit, ButtonSize size, bool strong) {
    const TextRow& r = row_of(STANDARD_TEXT, ALTERNATE_TEXT, size);
    Font font =
        r.caption ? (strong ? kit.caption_strong : kit.caption) : (strong ? kit.label_strong : kit.label);
    // The smallest standard step has its own font size. `font` is a copy, so the kit keeps its
    // caption size; step 0 of the alternate scale is left alone.
    if (size.scale != ButtonSize::Scale::Alternate && size.step == 0)
        font.size = 9.0f;
    return TextMetrics{r.height, r.padding, r.gap, r.icon, kit.*r.radius, std::move(font)};
}

IconMetrics icon_metrics(const Kit& kit, ButtonSize size) {
    const IconRow& r = row_of(STANDARD_ICON, ALTERNATE_ICON, size);
    return IconMetrics{r.side, r.icon, kit.*r.radius};
}

// Help, when present, shuts the label out even if it is empty: empty help with a shortcut gives
// the caps alone. Without help the label is used only beside caps, so "Save" with no shortcut
// gives no tooltip.
std::optional<std::string> help_text(std::optional<std::string_view> help,
                                     std::optional<std::string_view> label,
                                     std::optional<std::string_view> shortcut) {
    std::optional<std::string> caps = shortcut_text(shortcut);
    if (help) {
        if (help->empty())
            return caps;
        if (!caps)
            return std::string(*help);
        return joined(*help, *caps);
    }
    if (label && !label->empty() && caps)
        return joined(*label, *caps);
    return caps;
}

// Starts from the look of a plain ghost and lets each case override what differs. A field that a
// case doesn't set keeps the ghost's value, and `Ghost` itself has nothing to add.
ButtonLook variant_look(const Kit& kit, ButtonVariant variant) {
    const kit::KitPalette& p = kit.palette;
    ButtonLook look;
    look.hover = p.overlay_hover;
    look.press = p.overlay_pressed;
    look.fill = CLEAR;
    look.text = p.text_base;
    look.icon = p.text_base;
    switch (variant) {
    case ButtonVariant::Danger:
    case ButtonVariant::Warning: {
        const Color fg = variant == ButtonVariant::Danger ? p.danger.fg : p.warning.fg;
        look.fill = p.bg_button_neutral;
        look.text = look.icon = fg;
        look.shadows = kit.elevation_button_neutral;
        break;
    }
    case ButtonVariant::Outline:
        look.border = Border{1.0f, p.border_muted};
        break;
    case ButtonVariant::Contrast:
        look.fill = p.bg_contrast;
        look.text = look.icon = p.text_contrast;
        look.shadows = kit.elevation_button_contrast;
        // The overlays are converted against the fill they will lie on, so the last argument here
        // and `look.fill` must name the same palette colour.
        look.hover = over(kit, p.overlay_contrast_hover, p.bg_contrast);
        look.press = over(kit, p.overlay_contrast_pressed, p.bg_contrast);
        look.gradient = std::pair{over(kit, with_alpha(p.light_ink, 0.2f), p.bg_contrast),
                                  over_backdrop(kit, with_alpha(p.light_ink, 0.0f))};
        look.disabled_opacity = 0.4f;
        break;
    case ButtonVariant::ContrastSoft:
        look.fill = p.bg_icon_button_contrast;
        look.text = look.icon = p.on_contrast_text;
        look.shadows = kit.elevation_button_contrast;
        look.hover = over(kit, p.on_contrast_hover, p.bg_icon_button_contrast);
        look.press = over(kit, p.overlay_contrast_pressed, p.bg_icon_button_contrast);
        look.gradient = std::pair{over(kit, p.on_contrast_fill, p.bg_icon_button_contrast),
                                  over_backdrop(kit, with_alpha(p.light_ink, 0.0f))};
        look.disabled_opacity = 0.4f;
        break;
    case ButtonVariant::Ghost:
        break;
    case ButtonVariant::GhostMuted:
        look.text = p.text_muted;
        look.icon = p.icon_muted;
        break;
    case ButtonVariant::GhostFaint:
        look.text = p.text_faint;
        look.icon = p.icon_faint;
        break;
    case ButtonVariant::Static:
        look.fill = p.bg_layer_02;
        look.border = Border{0.5f, p.border_muted};
        look.hover = look.press = CLEAR;
        look.disabled_opacity = 1.0f;
        break;
    case ButtonVariant::Neutral:
    default:
        look.fill = p.bg_button_neutral;
        look.shadows = kit.elevation_button_neutral;
        break;
    }
    return look;
}

// Solves for the alpha a that, laid over the hover overlay, covers as much as the press colour
// alone: 1 - (1 - h)(1 - a) = p, so a = (p - h) / (1 - h). Hover 0.1 and press 0.2 give 0.1 / 0.9,
// about 0.111.
Color press_over_hover(Color h, Color p) {
    float a = p.a;
    // A nearly opaque hover would divide by almost nothing, so the press alpha is kept as it is.
    // When press is weaker than hover the quotient is negative and clamps to 0.
    if (h.a < 0.999f)
        a = std::clamp((p.a - h.a) / (1.0f - h.a), 0.0f, 1.0f);
    return with_alpha(p, a);
}

// Draws a state in one of two ways. Hover and Pressed are mixed into the fill for a fixed picture,
// while Rest gets live overlays; doing both would lay the tint on twice. Focused and Disabled keep
// the plain fill.
El apply_look(El e, const Kit& kit, const ButtonLook& look, Interaction state, bool interactive) {
    const Color focus = kit.palette.border_focus;
    // Tab reaches a button; a pointer press leaves the keyboard where it was, so that a key
    // after a click (Space, Return) acts on the window, not on the button again.
    e = std::move(e)
            .focusable(state != Interaction::Disabled && interactive)
            .preserve_focus_on_press(true)
            .focus_ring(focus, 2.0f, 2.5f);
    Color fill = look.fill;
    if (state == Interaction::Hover)
        fill = composite(look.hover, look.fill);
    else if (state == Interaction::Pressed)
        fill = composite(look.press, look.fill);
    e = kit.elevate(std::move(e).fill(fill), look.shadows);
    if (look.gradient)
        e = std::move(e).gradient(look.gradient->first, look.gradient->second);
    if (look.border)
        e = std::move(e).border(look.border->color, look.border->width);
    if (state == Interaction::Focused && interactive)
        e = std::move(e).outline(focus, 2.0f, 2.5f);
    if (state == Interaction::Rest && interactive)
        e = std::move(e).hover_color(look.hover).press_color(press_over_hover(look.hover, look.press));
    return e;
}

// Copies the text, so the caller's view need not last until `build`. The returned reference is to
// this same button, not to a new one.
Button&& Button::help(std::string_view text) && {
    help_ = std::string(text);
    return std::move(*this);
}
Button&& Button::shortcut(std::string_view text) && {
    shortcut_ = std::string(text);
    return std::move(*this);
}
// `rolling` and `content` write the same variant, so the later call wins and drops what the
// earlier one stored.
Button&& Button::rolling(std::string_view key) && {
    content_ = Rolling{std::string(key)};
    return std::move(*this);
}
Button&& Button::content(ContentBuilder build) && {
    content_ = std::move(build);
    return std::move(*this);
}
Button&& Button::map_element(Modifier m) && {
    modifiers.push_back(std::move(m));
    return std::move(*this);
}

El Button::build(const Kit& kit) && {
    const TextMetrics m = text_metrics(kit, size, variant != ButtonVariant::GhostMuted);
    ButtonLook look = variant_look(kit, variant);
    // A selected ghost holds its pressed colour as its fill. `GhostMuted` also steps up to the
    // base colours, and a disabled button shows no selection.
    if (is_ghost(variant) && selected && state != Interaction::Disabled) {
        look.fill = look.press;
        if (variant == ButtonVariant::GhostMuted) {
            look.text = kit.palette.text_base;
            look.icon = kit.palette.icon_base;
        }
    }
    // `interactive` depends on the variant alone and steers focus and overlays, while the caller's
    // modifiers also need the button enabled.
    const bool interactive = variant != ButtonVariant::Static;
    const bool run_modifiers = interactive && state != Interaction::Disabled;
    const std::optional<std::string> tip =
        help_text(view_of(help_), std::string_view(label), view_of(shortcut_));
    const bool rolls = std::holds_alternative<Rolling>(content_);

    // With an icon the left padding shrinks to (24 - 16) / 2 = 4 at the default size, which leaves
    // the icon as far from the left edge as from the top and bottom.
    El e = quarn::el::row()
               .role("button")
               .label(label)
               .height(m.height)
               .padding(icon ? (m.height - m.icon) / 2.0f : m.padding, m.padding, 0.0f, 0.0f)
               .gap(m.gap)
               .align_items(AlignItems::Center)
               .justify(JustifyContent::Center)
               .radius(m.radius);
    if (tip && !tip->empty())
        e = std::move(e).tooltip(*tip);
    e = apply_look(std::move(e), kit, look, state, interactive);

    if (icon) {
        El i = quarn::el::icon(*icon, m.icon).key("icon").color(look.icon);
        if (rolls)
            i = std::move(i).width_leads(true);
        e = std::move(e).child(std::move(i));
    }
    if (Rolling* r = std::get_if<Rolling>(&content_)) {
        rolling_text::RollingText rt;
        rt.font = m.font;
        rt.key = std::move(r->key);
        rt.text = label;
        rt.spring = ROLL;
        rt.color = look.text;
        rt.numeric = false;
        rt.direction = 3;
        e = std::move(e).child(std::move(rt).build(kit)).animate(ROLL).width_leads(true);
    } else if (ContentBuilder* b = std::get_if<ContentBuilder>(&content_)) {
        // Called once, in place of the default label child. The builder must hold a callable, as
        // invoking an empty std::function throws.
        ContentBuilder once = std::move(*b);
        e = std::move(e).child(once(m.font, look.text));
    } else {
        e = std::move(e).child(quarn::el::text(label).key("label").font(m.font).color(look.text));
    }
    // Dimming comes after the children are attached, because they too must end up with the reduced
    // opacity.
    if (state == Interaction::Disabled) {
        e = std::move(e).dim(look.disabled_opacity);
        // Marked disabled, the button still takes the press it ignores: what lies below it (a
        // toolbar that drags the window, a clickable row) never hears one. A Static button is
        // only a look, and presses pass through it.
        e = std::move(e).disabled(interactive);
    }
    // Runs last, so a modifier receives the complete element and can still override what was set.
    return apply_modifiers(std::move(modifiers), std::move(e), run_modifiers);
}

IconButton&& IconButton::help(std::string_view text) && {
    help_ = std::string(text);
    return std::move(*this);
}
IconButton&& IconButton::label(std::string_view text) && {
    label_ = std::string(text);
    return std::move(*this);
}
IconButton&& IconButton::shortcut(std::string_view text) && {
    shortcut_ = std::string(text);
    return std::move(*this);
}
IconButton&& IconButton::map_element(Modifier m) && {
    modifiers.push_back(std::move(m));
    return std::move(*this);
}

El IconButton::build(const Kit& kit) && {
    const kit::KitPalette& p = kit.palette;
    const IconMetrics m = icon_metrics(kit, size);
    ButtonLook look;
    // Values from 4 up count as ghostly, so `Subtle` and numbers past the enum act alike: clear
    // fill, muted icon, selection honoured.
    const bool ghostly = variant == IconButtonVariant::Ghost || static_cast<std::uint8_t>(variant) >= 4;
    if (variant == IconButtonVariant::Neutral) {
        look = variant_look(kit, ButtonVariant::Neutral);
    } else if (variant == IconButtonVariant::Contrast || variant == IconButtonVariant::Emphasis) {
        look = variant_look(kit, ButtonVariant::ContrastSoft);
        look.icon = p.on_contrast_icon;
    } else {
        look = variant_look(kit, ButtonVariant::Ghost);
        if (variant != IconButtonVariant::Ghost)
            look.icon = state == Interaction::Pressed ? p.icon_base : p.icon_muted;
    }
    // Unlike in `Button::build`, the state isn't consulted, so a disabled button still shows its
    // selection. This follows the variant's colours because it replaces the muted icon.
    if (selected && ghostly) {
        look.fill = look.press;
        if (variant != IconButtonVariant::Ghost)
            look.icon = p.icon_base;
    }
    const std::optional<std::string> tip = help_text(view_of(help_), view_of(label_), view_of(shortcut_));

    El e = quarn::el::row()
               .role("button")
               .width(m.side)
               .height(m.side)
               .align_items(AlignItems::Center)
               .justify(JustifyContent::Center)
               .radius(m.radius);
    // The label wins over the help, even when empty, as presence alone is tested. With neither,
    // the element gets no accessible label.
    if (label_)
        e = std::move(e).label(*label_);
    else if (help_)
        e = std::move(e).label(*help_);
    if (tip && !tip->empty())
        e = std::move(e).tooltip(*tip);
    e = apply_look(std::move(e), kit, look, state, true);
    e = std::move(e).child(quarn::el::icon(*icon, m.icon).key("icon").color(look.icon));
    if (state == Interaction::Disabled)
        e = std::move(e).dim(look.disabled_opacity).disabled(true); // swallows the press, as above
    return apply_modifiers(std::move(modifiers), std::move(e), state != Interaction::Disabled);
}

} // namespace quarn_kit::actions
