#pragma once
// The review screen: the card under review with its revealed sides, the answer row, the
// delete confirmation and the deck row, the answered card's flight, and the finished states;
// built every frame from the session.

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "app/state/app.hpp"
#include "quarn/kit/kit/kit.hpp"
#include "quarn/kit/markdown/style.hpp"
#include "quarn/kit/shell/toolbar.hpp"
#include "quarn/quarn/el/el.hpp"
#include "quarn/quarn/runtime/cx/cx.hpp"

namespace kestrin_desktop::view::review {

using quarn::el::El;
using quarn_kit::kit::Kit;

// The widest the card column and the controls grow unless "review.full-width" is set.
inline constexpr float COLUMN_WIDTH = 760.0f;
// How far the answered card flies, as a share of the stage's width, and the degrees it turns
// per point of flight.
inline constexpr float FLIGHT_SHARE = 0.65f;
inline constexpr float FLIGHT_POINTS_PER_DEGREE = 24.0f;

struct Screen {
    El page;
    quarn_kit::shell::toolbar::Toolbar toolbar;
};

// The page and the toolbar content; the flying card, while there is one, goes to `overlays`.
Screen review_screen(const state::App& app, const state::Session& session, const Kit& kit,
                     std::vector<El>& overlays, quarn::runtime::cx::Cx& cx);

// A card's first `sides` sides, a dashed rule between each two, and its tags once every side
// shows. Keys begin with `prefix`.
El card_face(const kestrin_core::model::CardView& card, std::uint64_t sides,
             const quarn_kit::markdown::style::MarkdownStyle& style, const Kit& kit, std::string_view prefix);

// The deck icon and the deck's path.
El deck_label(const state::App& app, std::string_view deck_id, const Kit& kit);

// The cram-done detail: "Nothing left to review." or "You remembered all 5 cards, in 6 answers.
// Nothing was scheduled."
std::string crammed_text(std::uint64_t remembered, std::int32_t answered);

// The flight's horizontal offset and its turn in radians for a stage `width` points wide
// (760 when it was never laid out); non-finite values become 0.
std::pair<float, float> flight(bool remembered, std::optional<float> width);

} // namespace kestrin_desktop::view::review
