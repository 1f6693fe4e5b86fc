#pragma once
// Token colours are authored for blending in gamma-encoded sRGB over an opaque backdrop. A
// build that draws for a target blending in linear light replaces each translucent colour
// by the alpha that comes closest to the authored look. Which of the two a build draws for
// is one flag per thread, set for the length of a scope.

#include "quarn/quarn/color/color.hpp"

namespace quarn::theme {

using color::Color;

// True (the start value on every thread) when colours blend in sRGB as authored.
bool blends_srgb();

// Holds the flag's previous value and writes it back when dropped; scopes nest by stacking.
class [[nodiscard]] Scope {
  public:
    explicit Scope(bool blend);
    ~Scope();
    Scope(const Scope&) = delete;
    Scope& operator=(const Scope&) = delete;

  private:
    bool previous_;
};

inline Scope scope(bool blend) { return Scope(blend); }

// `c` with the alpha that, blended in linear light over `backdrop`, comes closest by
// luminance weight to `c` blended in sRGB over it. Opaque and fully clear colours pass.
Color srgb_equivalent(Color c, Color backdrop);

// `c` as authored inside an sRGB scope, else its sRGB equivalent over `backdrop`.
Color for_blend(Color c, Color backdrop);

} // namespace quarn::theme
