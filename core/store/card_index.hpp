#pragma once
// The day's sets of a library held in memory: every card's deck and liveness, its schedule's
// state, due time and first review, and the recent review log. Read once from the file, then
// kept current by re-reading only the rows that changed since, which SQLite names to a hook on
// the connection whatever wrote them (answers, edits, deletions, imports, sync, plain SQL).
//
// The counts and picks it gives are the ones the day's statements (queue::DUE_SQL,
// queue::NEW_SQL and the statistics' review count) give on the same file; it answers only when
// it can do so exactly and leaves the rest to them.

#include <cstdint>
#include <deque>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

#include "core/base.hpp"
#include "core/store/queue.hpp"

struct sqlite3;

namespace kestrin_core::store {

struct Db;
class Statement;

// Row ids to a number, kept as a sorted vector: rows arrive mostly in id order, so inserts
// append, and a lookup is a binary search over 16-byte pairs.
class RowidMap {
  public:
    std::optional<std::uint32_t> find(std::int64_t rowid) const;
    void set(std::int64_t rowid, std::uint32_t value);
    void erase(std::int64_t rowid);
    void clear() { rows_.clear(); }
    // Takes every row at once, in any order: for a load that reads rows by another order.
    void assign(std::vector<std::pair<std::int64_t, std::uint32_t>> rows);

  private:
    std::vector<std::pair<std::int64_t, std::uint32_t>> rows_;
};

class CardIndex {
  public:
    CardIndex() = default;
    CardIndex(const CardIndex&) = delete;
    CardIndex& operator=(const CardIndex&) = delete;
    // Takes the change hook off the connection it was put on.
    ~CardIndex();

    // Brings cards and schedules up to date with the file and says whether the index can answer:
    // never inside a transaction (what it would read there may yet roll back unseen), nor while a
    // row holds a value of a type the statements would refuse or compare in their own way.
    Result<bool> refresh(Db db);
    // As `refresh`, and the review log back to `from` as well.
    Result<bool> refresh_with_reviews(Db db, std::int64_t from);

    struct Counts {
        std::uint64_t cards = 0; // live cards
        std::uint64_t due = 0;
        std::uint64_t new_ = 0;
    };
    struct DaySets {
        Counts total;
        // By deck id, every deck a live card of the scope names; the views last until the next
        // refresh.
        std::unordered_map<std::string_view, Counts> by_deck;
        // The least (due, id) of the due set and of its cards in the review state, and the least
        // (created_at, id) of the new set.
        std::optional<std::string> first_due, first_review, first_new;
    };
    // The due and new sets of the day for `scope` (deck ids; none for every deck), each deck
    // introducing at most `cap` new cards a day.
    DaySets day_sets(const std::vector<std::string>* scope, queue::DayWindow day, std::int64_t cap) const;

    struct ReviewCounts {
        std::uint64_t today = 0;    // answers at or after the day's start
        std::uint64_t asked = 0;    // answers since `month` to cards that were in review
        std::uint64_t recalled = 0; // those of them rated above 1
    };
    // Answers to the scope's live cards; needs `refresh_with_reviews` back to min(day, month).
    ReviewCounts reviews(const std::vector<std::string>* scope, std::int64_t day, std::int64_t month) const;

  private:
    enum SlotFlag : std::uint8_t {
        HasCard = 1,
        Live = 2, // a card row that is not deleted
        HasSchedule = 4,
        StateNew = 8,
        StateReview = 16,
        HasFirstReview = 32,
    };
    // One card id, with what its card and schedule rows say.
    struct Slot {
        std::int64_t created_at = 0;
        std::int64_t due = 0;
        std::int64_t first_review = 0;
        std::uint32_t deck = 0;
        std::uint8_t flags = 0;
    };
    enum ReviewFlag : std::uint8_t {
        PriorReview = 1, // answered while the card was in review
        Recalled = 2,    // rated above 1
    };
    struct Review {
        std::int64_t at = 0;
        std::uint32_t slot = 0;
        std::uint8_t flags = 0;
    };

    Result<bool> refresh_with(Db db, std::optional<std::int64_t> reviews_from);
    Result<void> rebuild(Db db);
    Result<void> load_reviews(Db db, std::int64_t from);
    Result<void> read_reviews(Db db, std::int64_t from);
    void forget_reviews();
    // Re-reads every row noted as changed: one still there is taken as it is now, one gone is
    // forgotten.
    Result<void> apply_pending(Db db);
    std::uint32_t slot_for(std::string_view id);
    std::uint32_t deck_for(std::string_view id);
    // A table whose row fills part of a slot: the card's, or its schedule's.
    struct Part {
        std::uint8_t present;             // the flag saying the slot has this row
        std::uint8_t flags;               // every flag the row sets
        std::vector<std::int64_t> rowids; // by slot, meaningful while `present` is set
        RowidMap slot_at;                 // row id to slot
    };
    // The slot of `id`, now filled by this row of `part`; a slot the row filled under another
    // id before lets go of it.
    std::uint32_t place(Part& part, std::string_view id, std::int64_t rowid);
    void forget(Part& part, std::int64_t rowid);
    void take_card(const Statement& row);
    void forget_card(std::int64_t rowid) { forget(cards_, rowid); }
    void take_schedule(const Statement& row);
    void forget_schedule(std::int64_t rowid) { forget(schedules_, rowid); }
    // A review read by a load (`update` false: new to the index, its place noted by the caller)
    // or read again after a change.
    void take_review(const Statement& row, bool update);
    void update_review(const Statement& row);
    void forget_review(std::int64_t rowid);
    // A per-deck filter for `scope`, or an empty one for every deck.
    std::vector<bool> scope_filter(const std::vector<std::string>* scope) const;

    // The connection's pre-update hook (SQLite's row ids are `long long`).
    static void on_change(void* self, sqlite3* db, int op, const char* database, const char* table,
                          long long old_rowid, long long new_rowid);
    void note(std::vector<std::int64_t>& pending, std::int64_t rowid);

    sqlite3* hooked_ = nullptr; // the connection whose changes are noted
    bool loaded_ = false;
    bool stale_ = false; // too many changes to re-read one by one: read everything again
    bool odd_ = false;   // a row the index can't answer for was read
    std::int64_t data_version_ = 0, schema_version_ = 0;
    std::vector<std::int64_t> pending_cards_, pending_schedules_, pending_reviews_;

    std::vector<Slot> slots_;
    std::deque<std::string> ids_; // by slot; a deque so the map's views stay put
    Part cards_{HasCard, HasCard | Live, {}, {}};
    Part schedules_{HasSchedule, HasSchedule | StateNew | StateReview | HasFirstReview, {}, {}};
    std::unordered_map<std::string_view, std::uint32_t> slot_of_;
    std::deque<std::string> decks_;
    std::unordered_map<std::string_view, std::uint32_t> deck_of_;

    std::optional<std::int64_t> reviews_from_; // none until the log is first asked for
    std::vector<Review> reviews_;
    std::vector<std::int64_t> review_rowids_; // by position in reviews_
    RowidMap review_at_;                      // row id to position in reviews_
};

} // namespace kestrin_core::store
