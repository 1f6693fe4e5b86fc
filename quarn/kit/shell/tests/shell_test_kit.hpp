/*
 * Builds one Kit on the first call and returns that same object by reference from then on, so
 * tests in a program share it and cannot alter it. The Kit holds pointers to the glyph constants,
 * which have static storage and stay valid as long as it does. Tests pass the Kit to a builder,
 * then inspect the resulting element tree by key.
 */
#pragma once
// What the shell's tests share: a kit with the glyphs and springs the builders read, and
// lookups of elements by key.

#include <optional>
#include <string_view>

#include "quarn/kit/kit/kit.hpp"
#include "quarn/quarn/el/el.hpp"
#include "quarn/quarn/testing/elements/find.hpp"
#include "quarn/quarn/text/icon_glyph.hpp"

namespace shell_test_kit {

using quarn::el::El;

inline constexpr quarn::text::icon::IconGlyph DOWN = quarn::text::icon::square_glyph("down", "<path/>", 12);
inline constexpr quarn::text::icon::IconGlyph RIGHT = quarn::text::icon::square_glyph("right", "<path/>", 12);
inline constexpr quarn::text::icon::IconGlyph CLOSE = quarn::text::icon::square_glyph("close", "<path/>", 16);
inline constexpr quarn::text::icon::IconGlyph DECK = quarn::text::icon::square_glyph("deck", "<path/>", 16);

inline const quarn_kit::kit::Kit& kit() {
    static const quarn_kit::kit::Kit k = [] {
        quarn_kit::kit::Kit out{};
        out.icon_triangle_down = &DOWN;
        out.icon_triangle_right = &RIGHT;
        out.icon_close = &CLOSE;
        // The three springs differ only in duration, so the duration found on an element tells
        // which one it was given.
        out.spring_fast = {0.2f, 0};
        out.spring = {0.25f, 0};
        out.spring_slow = {0.3f, 0};
        out.palette.bg_base = {0.9f, 0.9f, 0.9f, 1};
        out.palette.bg_deep = {0.8f, 0.8f, 0.8f, 1};
        out.palette.overlay_pressed = {0, 0, 0, 0.1f};
        out.palette.bg_accent = {0, 0.4f, 1, 1};
        out.palette.warning.icon = {1, 0.6f, 0, 1};
        out.elevation_raised = {quarn::theme::ShadowLayer{}};
        out.elevation_floating = {quarn::theme::ShadowLayer{}, quarn::theme::ShadowLayer{}};
        return out;
    }();
    return k;
}

using quarn::testing::elements::child_keyed;

using quarn::testing::elements::find;

// Lists direct children in order; one without a key gives an empty string, so positions still
// match.
inline std::vector<std::string> child_keys(const El& e) {
    std::vector<std::string> out;
    for (const El& c : e.children_)
        out.push_back(c.key_.value_or(""));
    return out;
}

} // namespace shell_test_kit
