// Answers, a card's history and the statistics of a deck scope.

#include <algorithm>

#include "core/model/ulid.hpp"
#include "core/store/card_index.hpp"
#include "core/store/internal.hpp"
#include "core/store/queue.hpp"

namespace kestrin_core::store {

namespace {

using kestrin_srs::DAY_MS;
constexpr std::int64_t THIRTY_DAYS_MS = 30 * DAY_MS;

} // namespace

// Reads columns by position, so a query must select id, card_id, rating, reviewed_at and
// duration_ms in that order, as history does.
Result<model::Review> review_from_row(const Statement& row) {
    model::Review r;
    r.id = TRY(row.text(0));
    r.card_id = TRY(row.text(1));
    r.rating = static_cast<std::uint8_t>(TRY(row.bounded(2, 255)));
    r.reviewed_at = TRY(row.i64(3));
    r.duration_ms = TRY(row.opt_i64(4));
    return r;
}

// Logs the answer as a review and recomputes the card's schedule in one transaction, so a failure
// can't keep one without the other. The card is looked up first, so an error there returns before
// anything is written.
Result<model::CardView> Store::answer(const protocol::Answer& input) {
    if (input.duration_ms && *input.duration_ms < 0)
        return Error::invalid_params("duration_ms can't be negative");
    model::CardView view = TRY(card(input.card_id));
    std::string id = model::ulid();
    // Only ratings 3 and 1 are written here, while history accepts 1 to 4 and takes each one but 1
    // as remembered.
    int rating = input.remembered ? 3 : 1;
    std::int64_t at = now();
    {
        auto tx = TRY(Transaction::begin(db()));
        std::int64_t seq = TRY(bump_change_seq(db()));
        TRY(execute(db(),
                    "INSERT OR IGNORE INTO reviews (id, card_id, rating, reviewed_at, duration_ms, dirty) "
                    "VALUES (?1, ?2, ?3, ?4, ?5, ?6)",
                    {id, view.card.id, rating, at, input.duration_ms, seq}));
        TRY(queue::recompute(db(), scheduler_, view.card.id));
        TRY(tx.commit());
    }
    // Read again after the commit, as `view` still holds the schedule from before the answer.
    return card(view.card.id);
}

// Replays the card's reviews through the scheduler, starting from a new schedule due at the card's
// creation. Each step builds on the one before, so the query must run oldest first; the id settles
// equal times.
Result<model::CardHistory> Store::history(std::string_view card_id) {
    model::CardHistory history{TRY(card(card_id)), {}};
    auto stmt = TRY(Statement::prepare(
        db(), "SELECT id, card_id, rating, reviewed_at, duration_ms FROM reviews WHERE card_id = ?1 ORDER BY "
              "reviewed_at, id"));
    TRY(stmt.bind({history.card.card.id}));
    model::Schedule schedule;
    schedule.due = history.card.card.created_at;
    while (TRY(stmt.step())) {
        model::ReviewView r;
        r.review = TRY(review_from_row(stmt));
        // Skipped before the scheduler sees it, so such a review neither shows in the list nor
        // affects later schedules.
        if (r.review.rating < 1 || r.review.rating > 4)
            continue;
        schedule = scheduler_.review(schedule, r.review.rating, r.review.reviewed_at);
        r.remembered = r.review.rating != 1;
        // Reviews from outside (import, sync) may carry any time; the difference saturates.
        r.interval_days = saturating_sub(schedule.due, r.review.reviewed_at) / DAY_MS;
        r.schedule = schedule;
        history.reviews.push_back(std::move(r));
    }
    // The replay needed the oldest first; the caller gets the newest first.
    std::reverse(history.reviews.begin(), history.reviews.end());
    return history;
}

// Two paths produce the same figures: the in-memory card index when it can answer, SQL statements
// otherwise. A change to what counts as due, new or recalled has to be made in both.
Result<protocol::Stats> Store::stats(const std::optional<std::string>& deck_id) {
    using namespace queue;
    Db db = this->db();
    std::int64_t at = now();
    auto scope = TRY(scope_decks(deck_id));
    DayWindow day = TRY(day_window(db, at, TRY(rollover_hour(db))));
    // A window rolling back from this moment, unlike day.start, which comes from the day window.
    std::int64_t month = at - THIRTY_DAYS_MS;

    protocol::Stats stats;
    CardIndex& index = conn_.card_index();
    // The refresh gives false inside an open transaction or when a row has unexpected column
    // types, and the statements below answer instead. Reviews are asked for from the earlier of
    // the two bounds, since both counts read them.
    if (use_card_index_ && TRY(index.refresh_with_reviews(db, std::min(day.start, month)))) {
        const std::vector<std::string>* decks = scope ? &*scope : nullptr;
        auto sets = index.day_sets(decks, day, NEW_CARD_CAP);
        auto answers = index.reviews(decks, day.start, month);
        stats.cards = sets.total.cards;
        stats.due = sets.total.due;
        stats.new_ = sets.total.new_;
        stats.reviews_today = answers.today;
        // As SQL's AVG of the 0-or-1 outcomes: their sum over their count.
        if (answers.asked > 0)
            stats.retention_30d = static_cast<double>(answers.recalled) / static_cast<double>(answers.asked);
        return stats;
    }

    // Stays null when no deck is given, which the filter's ":scope IS NULL" takes as every deck.
    std::optional<std::string> json_scope;
    if (scope)
        json_scope = encode_string_array(*scope);
    const std::string filter =
        "c.deleted = 0 AND (:scope IS NULL OR c.deck_id IN (SELECT value FROM json_each(:scope)))";
    stats.cards = TRY(count_rows(db, "SELECT 1 FROM cards c WHERE " + filter, {{":scope", json_scope}}));
    stats.due = TRY(count_rows(db, DUE_SQL, {{":day_end", day.end}, {":scope", json_scope}}));
    stats.new_ =
        TRY(count_rows(db, NEW_SQL, {{":day", day.start}, {":scope", json_scope}, {":cap", NEW_CARD_CAP}}));
    {
        // The CASE has no ELSE, so other reviews become NULL and AVG skips them: outcomes 1, 1, 0,
        // 1 give 0.75. The two-argument MIN picks the earlier bound, so one scan covers both
        // figures.
        auto stmt = TRY(Statement::prepare(
            db, "SELECT COALESCE(SUM(r.reviewed_at >= :day), 0),\n"
                "AVG(CASE WHEN r.prior_state = 'review' AND r.reviewed_at >= :month THEN r.rating > 1 END)\n"
                "FROM reviews r JOIN cards c ON c.id = r.card_id\n"
                "WHERE " +
                    filter + " AND r.reviewed_at >= MIN(:day, :month)"));
        TRY(stmt.bind_named({{":day", day.start}, {":month", month}, {":scope", json_scope}}));
        if (TRY(stmt.step())) {
            std::int64_t n = TRY(stmt.i64(0));
            stats.reviews_today = n < 0 ? 0 : static_cast<std::uint64_t>(n);
            // AVG is NULL when no review qualifies; retention then stays unset, as on the index
            // path when `asked` is 0.
            if (!stmt.is_null(1))
                stats.retention_30d = TRY(stmt.f64(1));
        }
    }
    return stats;
}

} // namespace kestrin_core::store
