#pragma once
// What a text draws besides its glyphs: span backgrounds, rings and underlines, highlights,
// strike-throughs and its links' fills and underlines, emitted in layer order (underlines and
// backgrounds, then highlights and link fills, then strike-throughs) so that a mark never hides
// a line drawn under it; and how far each byte of a text that reveals word by word shows.

#include <cstdint>
#include <limits>
#include <optional>
#include <span>
#include <vector>

#include "quarn/quarn/render/instance.hpp"
#include "quarn/quarn/runtime/core/core.hpp"
#include "quarn/quarn/runtime/paint/links.hpp"
#include "quarn/quarn/text/decorations.hpp"

namespace quarn::runtime::build {

// 1 − (1 − p)³ with p the share of its word's reveal time that has passed; 1 for bytes before
// the first revealing word, and a hard 0 or 1 when the reveal has no duration.
float reveal_factor(const WordReveal* reveal, double now, std::uint32_t offset);

// A text's decoration records with the layer each draws in (0, 1 or 2).
struct Decorations {
    std::vector<text::decorations::DecoRect> rects;
    std::vector<std::uint8_t> layers;
    void clear() {
        rects.clear();
        layers.clear();
    }
};

struct DecorationInput {
    const text::paragraph::Paragraph* layout = nullptr;
    const text::el_text::TextSpec* spec = nullptr;
    std::optional<std::array<std::uint32_t, 2>> elided; // head end, tail start
    text::emit::Origin origin;                          // where the layout starts, before zoom
    float scale = 1;                                    // device px per point
    std::span<const links::LinkFx> links;
    // The layout's y range that shows (before zoom): span backgrounds and underlines of lines
    // outside it are left out.
    float band_top = -std::numeric_limits<float>::infinity();
    float band_bottom = std::numeric_limits<float>::infinity();
};

// Appends the text's decorations, each record tagged with its layer.
void collect_decorations(const DecorationInput& in, Decorations& out);

struct DecorationPaint {
    text::emit::Origin origin; // rects scale about it by the zoom
    float zoom = 1;
    render::F4 clip;
    bool encode = false;
    float opacity = 1;
    const WordReveal* reveal = nullptr;
    double now = 0;
};

// One instance per record, layer 0 first and in order within a layer; records outside the
// clip or fully hidden by the reveal are dropped.
void emit_decorations(const Decorations& decos, const DecorationPaint& paint,
                      std::vector<render::Instance>& out);

// The link effects of a text in the state each link is in (hovered, pressed), on the drawn
// text's offsets.
void link_effects(const text::el_text::TextSpec& spec, std::optional<std::array<std::uint32_t, 2>> elided,
                  std::optional<std::size_t> hovered, bool pressed, std::vector<links::LinkFx>& out);

} // namespace quarn::runtime::build
