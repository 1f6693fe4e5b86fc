#pragma once
// Text buttons and icon buttons: plain records filled by chained setters, turned by `build`
// into one element with its tooltip, accessible label, focus ring, state colours and
// disabled look. The caller's handlers arrive as element modifiers, which only an
// interactive, enabled button runs; a disabled one still takes the presses it ignores.

#include <cstdint>
#include <functional>
#include <iosfwd>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

#include "quarn/kit/kit/interaction.hpp"
#include "quarn/kit/kit/kit.hpp"
#include "quarn/quarn/el/el.hpp"

namespace quarn_kit::actions {

using kit::Kit;
using quarn::color::Color;
using quarn::el::El;
using quarn::text::Font;
using quarn::text::icon::IconGlyph;
using quarn::theme::ShadowLayer;

// A scale of sizes and a step on it. Standard has Xs to Xl (0 to 4), alternate Sm to Lg (0 to
// 2); a step past the scale's last is read as its last.
struct ButtonSize {
    enum class Scale : std::uint8_t { Standard = 0, Alternate = 1 };
    Scale scale = Scale::Standard;
    std::uint8_t step = 2;

    static constexpr ButtonSize xs() { return {Scale::Standard, 0}; }
    static constexpr ButtonSize sm() { return {Scale::Standard, 1}; }
    static constexpr ButtonSize md() { return {Scale::Standard, 2}; }
    static constexpr ButtonSize lg() { return {Scale::Standard, 3}; }
    static constexpr ButtonSize xl() { return {Scale::Standard, 4}; }
    static constexpr ButtonSize alt_sm() { return {Scale::Alternate, 0}; }
    static constexpr ButtonSize alt_md() { return {Scale::Alternate, 1}; }
    static constexpr ButtonSize alt_lg() { return {Scale::Alternate, 2}; }
    bool operator==(const ButtonSize&) const = default;
};
// "standard 2", "alternate 0".
std::ostream& operator<<(std::ostream& out, const ButtonSize& size);

enum class ButtonVariant : std::uint8_t {
    Neutral = 0,
    Danger = 1,
    Warning = 2,
    Outline = 3,
    Contrast = 4,
    ContrastSoft = 5,
    Ghost = 6,
    GhostMuted = 7,
    GhostFaint = 8,
    Static = 9,
};

enum class IconButtonVariant : std::uint8_t {
    Neutral = 0,
    Contrast = 1,
    Emphasis = 2,
    Ghost = 3,
    Subtle = 4
};

struct Border {
    float width = 0.0f;
    Color color;
    bool operator==(const Border&) const = default;
};

// The resolved colours and decorations of one variant.
struct ButtonLook {
    std::vector<ShadowLayer> shadows;
    std::optional<Border> border;
    Color fill, hover, press, text, icon;
    std::optional<std::pair<Color, Color>> gradient;
    float disabled_opacity = 0.5f;
};

// The metrics of a text button's size.
struct TextMetrics {
    float height, padding, gap, icon, radius;
    Font font; // the strong form, or the normal one for `GhostMuted`
};
TextMetrics text_metrics(const Kit& kit, ButtonSize size, bool strong);

struct IconMetrics {
    float side, icon, radius;
};
IconMetrics icon_metrics(const Kit& kit, ButtonSize size);

// Builds the label child from the font and the colour the button resolved.
using ContentBuilder = std::function<El(const Font&, Color)>;
struct Rolling {
    std::string key;
};

struct Button {
    std::string label;
    Modifiers modifiers;
    std::optional<std::string> help_;
    std::optional<std::string> shortcut_;
    std::variant<std::monostate, Rolling, ContentBuilder> content_;
    const IconGlyph* icon = nullptr;
    ButtonSize size = ButtonSize::md();
    bool selected = false;
    Interaction state = Interaction::Rest;
    ButtonVariant variant = ButtonVariant::Neutral;

    explicit Button(std::string_view label) : label(label) {}

    Button&& help(std::string_view text) &&;
    Button&& shortcut(std::string_view text) &&;
    // The label rolls like an odometer when it changes; `key` names it across frames.
    Button&& rolling(std::string_view key) &&;
    Button&& content(ContentBuilder build) &&;
    Button&& map_element(Modifier m) &&;

    // Conveniences over the fields and `map_element`.
    Button&& with_icon(const IconGlyph& glyph) && {
        icon = &glyph;
        return std::move(*this);
    }
    Button&& with_size(ButtonSize s) && {
        size = s;
        return std::move(*this);
    }
    Button&& with_variant(ButtonVariant v) && {
        variant = v;
        return std::move(*this);
    }
    Button&& with_state(Interaction s) && {
        state = s;
        return std::move(*this);
    }
    Button&& with_selected(bool on) && {
        selected = on;
        return std::move(*this);
    }
    Button&& disabled(bool on) && {
        if (on)
            state = Interaction::Disabled;
        else if (state == Interaction::Disabled)
            state = Interaction::Rest;
        return std::move(*this);
    }
    // A click handler on the state of type S, as a modifier.
    template <class S, class Body>
    Button&& on_press(Body body) && {
        return std::move(*this).map_element(
            [b = std::move(body)](El e) mutable { return std::move(e).template on_click<S>(std::move(b)); });
    }

    El build(const Kit& kit) &&;
};

struct IconButton {
    Modifiers modifiers;
    std::optional<std::string> label_;
    std::optional<std::string> help_;
    std::optional<std::string> shortcut_;
    const IconGlyph* icon;
    ButtonSize size = ButtonSize::md();
    bool selected = false;
    IconButtonVariant variant = IconButtonVariant::Neutral;
    Interaction state = Interaction::Rest;

    explicit IconButton(const IconGlyph& glyph) : icon(&glyph) {}

    IconButton&& help(std::string_view text) &&;
    IconButton&& label(std::string_view text) &&;
    IconButton&& shortcut(std::string_view text) &&;
    IconButton&& map_element(Modifier m) &&;

    IconButton&& with_size(ButtonSize s) && {
        size = s;
        return std::move(*this);
    }
    IconButton&& with_variant(IconButtonVariant v) && {
        variant = v;
        return std::move(*this);
    }
    IconButton&& with_state(Interaction s) && {
        state = s;
        return std::move(*this);
    }
    IconButton&& with_selected(bool on) && {
        selected = on;
        return std::move(*this);
    }
    IconButton&& disabled(bool on) && {
        if (on)
            state = Interaction::Disabled;
        else if (state == Interaction::Disabled)
            state = Interaction::Rest;
        return std::move(*this);
    }
    template <class S, class Body>
    IconButton&& on_press(Body body) && {
        return std::move(*this).map_element(
            [b = std::move(body)](El e) mutable { return std::move(e).template on_click<S>(std::move(b)); });
    }

    El build(const Kit& kit) &&;
};

// The tooltip: help and the shortcut's caps, or the label and the caps; a label alone makes
// none.
std::optional<std::string> help_text(std::optional<std::string_view> help,
                                     std::optional<std::string_view> label,
                                     std::optional<std::string_view> shortcut);

ButtonLook variant_look(const Kit& kit, ButtonVariant variant);

// Focus, the state fill, shadows, gradient, border, the focus outline and the live overlays.
El apply_look(El e, const Kit& kit, const ButtonLook& look, Interaction state, bool interactive);

// The alpha of a press overlay painted over the hover one, so that the two cover as much as
// the press colour alone.
Color press_over_hover(Color hover, Color press);

} // namespace quarn_kit::actions
