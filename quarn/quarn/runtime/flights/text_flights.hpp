#pragma once
// Text flights in the window: launched from the requests handlers leave, while the tree the
// user sees still stands, then drawn every frame above everything else until they land.
//
// A flight captures the departing text as it was drawn; each frame it finds the element it
// lands on, moves its box from the departure toward where that element's text sits, draws the
// captured text fading out and the landing element's own glyphs fading in along that box, and
// ends once its travel has. The landing element's text is not painted while a flight carries it.

#include <array>
#include <cstdint>
#include <span>
#include <vector>

#include "quarn/quarn/flight/text_flight.hpp"
#include "quarn/quarn/runtime/core/core.hpp"

namespace quarn::runtime::flights {

using flight::Box;

// Where a node's laid-out text stands.
struct TextPlace {
    Box rect;                      // the node as drawn, points
    std::array<float, 4> insets{}; // border plus padding: left, top, right, bottom, points
    bool wrap = false;
    text::TextAlign align = text::TextAlign::Start;
    float layout_width = 0; // device pixels
    float layout_height = 0;
    // Device pixels: the least line x and the greatest line end; ink_min > ink_max without lines.
    float ink_min = 1, ink_max = 0;
    float line_height = 0; // points
    float scale = 1;       // device pixels per point
};

struct TextBox {
    float left = 0, top = 0; // the text's origin: where its layout is drawn from
    float right = 0;         // the content's right edge
    Box ink;                 // its lines' extent, at most the content's width and height
};

// The box the text of a node takes: aligned text that does not wrap starts where paint draws
// it, not at the content edge; a text without lines spans its layout's width.
TextBox text_box(const TextPlace& p);

// The instances of a landing text's glyphs, in the text's colour or its spans' own: a colour
// glyph the image atlas cannot place is left out, and the others still draw.
void glyph_instances(RuntimeCore& rt, std::span<const text::glyph_cache::GlyphQuad> quads, el::Color color,
                     std::span<const text::el_text::TextSpan> spans, std::vector<render::Instance>& out);

// Takes the text-flight and travel-in requests out of `tx`: each text flight captures its
// departing text now; each travel-in records where its departing text stands for the next apply.
// A request whose departure selects nothing, has no laid-out text or shows none is dropped;
// a secret text never flies, though a travel-in from it is kept.
void launch_text_flights(RuntimeCore& rt, el_tx::Tx& tx);

// Drops the flights whose landing selects no element, or only leaving ones.
void retain_landing_flights(std::vector<flight::TextFlight>& flights, std::span<const Node> nodes,
                            const quarn_motion::scene::Scene& scene);

// Draws the flights above the frame's instances and removes those that landed; true while
// flights remain. Runs after the paint pass.
bool paint_text_flights(RuntimeCore& rt);

} // namespace quarn::runtime::flights
