#pragma once
// The review day, the deck subtree, the day's card sets and the schedule rebuild: the pieces
// every count and pick of the store is built from, so that they agree at any one moment.

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "core/base.hpp"
#include "srs/scheduler.hpp"

namespace kestrin_core::store {
struct Db;
}

namespace kestrin_core::store::queue {

// New cards a deck may introduce per review day.
inline constexpr std::int64_t NEW_CARD_CAP = 20;

// Cards due before the end of the review day, in any state but new. Columns id, deck_id, due,
// state; parameters :day_end and :scope.
extern const std::string_view DUE_SQL;
// New cards each deck of the scope may still introduce today. Columns id, deck_id, created_at;
// parameters :day, :scope and :cap.
extern const std::string_view NEW_SQL;

// A review day: from the last local rollover hour at or before a moment to the next one.
struct DayWindow {
    std::int64_t start = 0;
    std::int64_t end = 0;
};

// The review day around `now` for a rollover hour from 0 to 23, in the process's local time.
Result<DayWindow> day_window(Db db, std::int64_t now, int hour);

// The id itself and the ids of every live deck below it; deleted decks cut their branch off,
// and a cycle ends the walk.
Result<std::vector<std::string>> deck_subtree(Db db, std::string_view id);

// Rebuilds one card's schedule and its reviews' prior_state from the card's review log, inside
// the caller's transaction. A card id without a card row is a no-op.
Result<void> recompute(Db db, const kestrin_srs::Scheduler& scheduler, std::string_view card_id);

} // namespace kestrin_core::store::queue

namespace kestrin_core::store {

// The store's one writer of schedules, by the name its other users know it by.
using queue::recompute;

} // namespace kestrin_core::store
