#pragma once
// The records of the library: decks, cards, reviews, schedules, the views the programs
// show, and the change record that sync carries. Plain values; their JSON forms live in
// core/model/records_json.hpp.

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "srs/records.hpp"

namespace kestrin_core::model {

// The scheduler's own records, part of every card view.
using kestrin_srs::Schedule;
using kestrin_srs::State;

// One deck of the library tree. A deleted deck stays in the store with `deleted` set,
// so that the deletion can be synced.
struct Deck {
    std::string id{};
    std::string name{};
    std::optional<std::string> parent_id{}; // none at the top level
    std::int64_t created_at = 0;
    std::int64_t updated_at = 0;
    bool deleted = false;

    bool operator==(const Deck&) const = default;
};

// One card. `content` is Markdown; a line holding only "---" separates its sides.
struct Card {
    std::string id{};
    std::string deck_id{};
    std::string content{};
    std::vector<std::string> tags{}; // normalised, sorted, no duplicates
    std::int64_t created_at = 0;
    std::int64_t updated_at = 0;
    bool deleted = false;

    bool operator==(const Card&) const = default;
};

// One answer in a card's review log. `rating` is on the scheduler's scale: 1 forgot,
// 3 remembered; the store applies only 1 to 4.
struct Review {
    std::string id{};
    std::string card_id{};
    std::uint8_t rating = 0;
    std::int64_t reviewed_at = 0;
    std::optional<std::int64_t> duration_ms{}; // none when not measured

    bool operator==(const Review&) const = default;
};

// A card as the programs show it: the card, its sides and its current schedule. In JSON
// the card's members stand at the view's own level.
struct CardView {
    Card card{};
    std::vector<std::string> sides{}; // never empty
    Schedule schedule{};

    // Copies the card, splits its content into sides and attaches the schedule.
    static CardView make(Card card, Schedule schedule);

    bool operator==(const CardView&) const = default;
};

// One row of a card's history: the review, and the schedule just after it.
struct ReviewView {
    Review review{};
    bool remembered = false;        // the rating is not 1
    std::int64_t interval_days = 0; // to the due time this answer produced, truncated; 0 for a step
    Schedule schedule{};

    bool operator==(const ReviewView&) const = default;
};

// The answer of a card-history request.
struct CardHistory {
    CardView card{};
    std::vector<ReviewView> reviews{}; // newest first

    bool operator==(const CardHistory&) const = default;
};

// One row of the deck list: the deck and its counts.
struct DeckSummary {
    Deck deck{};
    std::uint64_t cards = 0;
    std::uint64_t due = 0;  // a count, not a time
    std::uint64_t new_ = 0; // new cards still allowed today (`new` in JSON)

    bool operator==(const DeckSummary&) const = default;
};

// One synced row: a deck, a card or a review. A deleted deck or card travels as its
// record with `deleted` set; reviews are never deleted.
struct Change {
    enum class Kind : std::uint8_t { Deck, Card, Review };
    static constexpr std::array<std::string_view, 3> KIND_NAMES{"deck", "card", "review"};

    std::variant<Deck, Card, Review> value{};

    Kind kind() const { return static_cast<Kind>(value.index()); }
    std::string_view kind_name() const { return KIND_NAMES[value.index()]; }

    bool operator==(const Change&) const = default;
};

} // namespace kestrin_core::model
