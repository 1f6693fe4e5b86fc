#pragma once
// The ten token colours, derived from a kit so code reads well on its text colours.

#include <array>

#include "quarn/kit/kit/kit.hpp"
#include "quarn/kit/syntax/language.hpp"

namespace quarn_kit::syntax {

struct SyntaxTheme {
    // Indexed by `TokenKind`.
    std::array<quarn::color::Color, TOKEN_KINDS> colors;

    const quarn::color::Color& operator[](TokenKind kind) const {
        return colors[static_cast<std::size_t>(kind)];
    }

    static SyntaxTheme from_kit(const kit::Kit& kit);
    bool operator==(const SyntaxTheme&) const = default;
};

// The lightness and chroma of the six hue colours for a kit.
struct HueTone {
    float lightness = 0.0f, chroma = 0.0f;
};
HueTone hue_tone(const kit::Kit& kit);

} // namespace quarn_kit::syntax
