#pragma once
// A small library held in memory: what the desktop program runs on without a core (sample
// data, demo scenes, and the fallback when no core can be hosted or reached). It answers the
// bridge's operations with the records a live core returns and keeps every change until the
// program ends.

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/base.hpp"
#include "core/model/records.hpp"
#include "core/protocol.hpp"

namespace kestrin_desktop::bridge {

using kestrin_core::Result;
using kestrin_core::model::CardHistory;
using kestrin_core::model::CardView;
using kestrin_core::model::Deck;
using kestrin_core::model::DeckSummary;

inline constexpr std::int64_t DAY_MS = 86'400'000;
inline constexpr std::int64_t HOUR_MS = 3'600'000;
inline constexpr std::int64_t MINUTE_MS = 60'000;
// 2026-01-01 00:00 UTC: when the first deck of every set was made.
inline constexpr std::int64_t FRESH_TIME = 1'767'225'600'000;

class Fixture {
  public:
    // A first-run library: "Kestrin basics" with five new cards.
    static Fixture fresh();
    // A library in daily use at `now`: three decks, nineteen cards, five due and five new.
    static Fixture lived_in(std::int64_t now);
    // The lived-in library with every card reviewed and due later than `now`.
    static Fixture caught_up(std::int64_t now);

    // The clock every operation reads; the wall clock unless a test sets another.
    std::function<std::int64_t()> clock;

    std::vector<Deck> decks;     // in creation order
    std::vector<CardView> cards; // in creation order
    std::uint64_t next_id = 0;   // one counter for decks and cards

    Result<CardView> create_card(const kestrin_core::protocol::NewCard& card);
    Result<Deck> create_deck(std::string_view name);
    void delete_card(std::string_view id);
    Result<CardView> update_card(const kestrin_core::protocol::CardUpdate& update);
    Result<CardView> card(std::string_view id) const;
    std::vector<DeckSummary> deck_summaries() const;
    // The cards of `deck_id` (every card when none) whose content holds `query` in any letter
    // case, in the order asked for. No limit.
    std::vector<CardView> list(const std::optional<std::string>& deck_id, std::string_view query,
                               kestrin_core::protocol::CardSort sort, bool descending,
                               std::uint32_t seed) const;
    kestrin_core::protocol::NextReview next_review(const std::optional<std::string>& deck_id) const;
    // Schedules the card as the store does: the store's scheduler, remembered as a 3 and
    // forgotten as a 1.
    Result<CardView> answer(std::string_view card_id, bool remembered);
    Result<CardHistory> history(std::string_view card_id) const;
    std::vector<kestrin_core::protocol::TagSummary> tags(const std::optional<std::string>& deck_id) const;
    static kestrin_core::protocol::Status status();

  private:
    std::int64_t now() const;
    std::string make_id(std::string_view prefix);
    Deck& add_deck(std::string name, std::int64_t created_at);
    CardView& add_card(const std::string& deck_id, std::string content, std::vector<std::string> tags,
                       std::int64_t created_at, std::optional<std::int64_t> reviewed_due);
    CardView* find(std::string_view id);
    const CardView* find(std::string_view id) const;
};

// The review log a sample card would have had: as many answers as its reps, its lapses as
// "forgot" answers ten minutes apart just after the first answer, newest first.
std::vector<kestrin_core::model::ReviewView> synthesised_history(const CardView& card);

} // namespace kestrin_desktop::bridge
