#pragma once
// The built-in theme "Meridane": its document, parsed lazily once per appearance, its icons,
// and the kit of each appearance and blend mode, built once per process.

#include <string_view>
#include <vector>

#include "base/json/value.hpp"
#include "quarn/kit/kit/kit.hpp"
#include "quarn/quarn/theme/theme.hpp"

namespace quarn_theme_meridane {

using quarn::color::Color;
using quarn::theme::ShadowLayer;
using quarn::theme::Theme;

// The document as built into the program.
extern const std::string_view THEME_JSON;

// The parsed document of one appearance, shared for the whole process. THEMES[dark] converts
// translucent colours inside a linear-light scope; RAW_THEMES[dark] has no backdrop and
// always gives colours as authored.
struct ThemeSlots {
    bool raw;
    const Theme& operator[](bool dark) const;
};
inline constexpr ThemeSlots THEMES{false};
inline constexpr ThemeSlots RAW_THEMES{true};

// A shadow-list text as layers; words it can't read are skipped and layers without a
// visible colour dropped. Colours go through `for_blend` over `backdrop`.
std::vector<ShadowLayer> parse_shadows(std::string_view text, Color backdrop);

// The shadow list `name` of the document's "shadows" section of one appearance, parsed; a
// list the document lacks stops the program naming it.
std::vector<ShadowLayer> named_shadows(const base::json::Value& doc, bool dark, std::string_view name,
                                       Color backdrop);

// The built-in kit for the appearance and the calling thread's blend flag; built once.
const quarn_kit::kit::Kit& kit(bool dark);

namespace icons {
using quarn::text::icon::IconGlyph;
extern const IconGlyph FILL_TRIANGLE_DOWN, CLOSE, XMARK_SMALL, COPY, MAGNIFYING_GLASS, CIRCLE_X;
} // namespace icons

} // namespace quarn_theme_meridane
