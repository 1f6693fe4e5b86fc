#pragma once
// Where a value stands in a Mochi export, as far as a reader can tell while it reads it. The
// readers follow the places of the cards, so that each card can be handed over as soon as it
// is read: a large export's cards and reviews are then never all held as one tree.
//
// A place is only ever a promise the converter keeps: a value read at `Place::Card` is one the
// converter would take as a card, there, in a list it walks. Anywhere the readers can't be
// sure of that (a tag at the top, a "cmap"), the place becomes `Other` and the value stays in
// the tree, which the converter reads as before.

#include <cstdint>
#include <string_view>

#include "core/import/mochi/value.hpp"

namespace kestrin_core::import::mochi {

enum class Place : std::uint8_t {
    Other,
    Top,   // the document's value: the converter wants it to be a map itself
    Decks, // the root map's "decks"
    Deck,  // an element of the decks
    Cards, // the root map's "cards", or a deck's
    Card,  // an element of those
};

// The places of a map's values. The converter takes the first entry of a key, so a key met
// again leads to `Other`.
class MapPlaces {
  public:
    explicit MapPlaces(Place map) : map_(map) {}

    Place value_of(const Value& key) {
        if (map_ != Place::Top && map_ != Place::Deck)
            return Place::Other;
        const std::string_view text = key_text(key);
        if (text == "cards")
            return first(CARDS_SEEN) ? Place::Cards : Place::Other;
        if (text == "decks" && map_ == Place::Top)
            return first(DECKS_SEEN) ? Place::Decks : Place::Other;
        return Place::Other;
    }

  private:
    static constexpr std::uint8_t CARDS_SEEN = 1;
    static constexpr std::uint8_t DECKS_SEEN = 2;

    Place map_;
    std::uint8_t seen_ = 0;

    bool first(std::uint8_t bit) {
        const bool was = seen_ & bit;
        seen_ |= bit;
        return !was;
    }
    // Keys match as the converter matches them: a String or a Keyword, not through tags.
    static std::string_view key_text(const Value& key) {
        if (const auto* s = key.as<String>())
            return s->text;
        if (const auto* k = key.as<Keyword>())
            return k->text;
        return {};
    }
};

// The place of a list's elements; sets and lists alike.
inline Place item_place(Place list) {
    switch (list) {
    case Place::Decks:
        return Place::Deck;
    case Place::Cards:
        return Place::Card;
    default:
        return Place::Other;
    }
}

// The place of a tagged value's inside. The converter looks through tags everywhere but at
// the top, where only a tag the reader drops (`dropped`) leaves the value in its place.
inline Place inside_tag(Place tagged, bool dropped) {
    return tagged == Place::Top && !dropped ? Place::Other : tagged;
}

// Takes each card as soon as it is read; the tree keeps a `Taken` in its place.
class CardSink {
  public:
    virtual ~CardSink() = default;
    virtual Taken take(const Value& card) = 0;
};

} // namespace kestrin_core::import::mochi
