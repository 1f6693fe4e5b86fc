/*
 * Builds a card's view from its record and schedule.
 */
#include "core/model/records.hpp"

#include "core/model/content.hpp"

namespace kestrin_core::model {

CardView CardView::make(Card card, Schedule schedule) {
    // Must come first: the next line moves the card away.
    auto card_sides = model::sides(card.content);
    return CardView{std::move(card), std::move(card_sides), std::move(schedule)};
}

} // namespace kestrin_core::model
