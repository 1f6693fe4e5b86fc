// Answers, the schedule rebuild from the review log, a card's history and the statistics.

#include "core/store/queue.hpp"
#include "core/tests/store_fixture.hpp"

namespace kestrin_core::store::testing {
namespace {

using AnswersTest = StoreTest;

// Writes the row directly, past store.answer, so the schedule stays as it was until
// queue::recompute runs. prior_state is left out and reads as "-" in prior_states. The ids go into
// the SQL unescaped and must not contain quotes.
void insert_review(sqlite3* db, const std::string& id, const std::string& card_id, std::int64_t rating,
                   std::int64_t at) {
    sql_exec(db, "INSERT INTO reviews (id, card_id, rating, reviewed_at, duration_ms, dirty) VALUES ('" + id +
                     "', '" + card_id + "', " + std::to_string(rating) + ", " + std::to_string(at) +
                     ", NULL, 0)");
}

// Lists the states in the order the rebuild replays the reviews: by time, then by id.
std::string prior_states(sqlite3* db, const std::string& card_id) {
    return sql_text(
        db, "SELECT group_concat(ifnull(prior_state, '-'), ',') FROM (SELECT prior_state FROM reviews WHERE "
            "card_id = '" +
                card_id + "' ORDER BY reviewed_at, id)");
}

// Remembered is stored as rating 3 and forgotten as 1. One answer moves the change number by one,
// and the new review carries that number in dirty.
TEST_F(AnswersTest, AnsweringRecordsAReviewAndReschedules) {
    auto d = deck("D");
    auto c = card(d.id, "q\n---\na");
    std::int64_t seq = change_seq();
    auto v = store.answer({c.card.id, true, 1500});
    ASSERT_TRUE(v.ok());
    EXPECT_EQ(change_seq(), seq + 1);
    EXPECT_EQ(v->schedule.state, model::State::Review);
    EXPECT_EQ(v->schedule.due, T0 + 2 * DAY);
    EXPECT_EQ(v->schedule.reps, 1u);
    EXPECT_EQ(v->schedule.last_review, T0);
    EXPECT_EQ(
        sql_text(
            db(),
            "SELECT card_id || ' ' || rating || ' ' || reviewed_at || ' ' || duration_ms || ' ' || dirty "
            "|| ' ' || prior_state FROM reviews"),
        c.card.id + " 3 " + std::to_string(T0) + " 1500 " + std::to_string(seq + 1) + " new");
    EXPECT_EQ(sql_int(db(), "SELECT first_review FROM schedules WHERE card_id = '" + c.card.id + "'"), T0);
    // The card row itself is not written by an answer.
    EXPECT_EQ(sql_int(db(), "SELECT dirty FROM cards WHERE id = '" + c.card.id + "'"), seq);

    // One millisecond on, so the query below can pick the second review by its time. Forgetting a
    // card that is in review leads to relearning and counts a lapse.
    store.set_clock(T0 + 1);
    auto forgot = store.answer({c.card.id, false, std::nullopt});
    ASSERT_TRUE(forgot.ok());
    EXPECT_EQ(forgot->schedule.state, model::State::Relearning);
    EXPECT_EQ(forgot->schedule.lapses, 1u);
    // In SQL, joining text with NULL gives NULL, so without ifnull the missing duration would
    // swallow the rating as well.
    EXPECT_EQ(
        sql_text(db(),
                 "SELECT ifnull(duration_ms, 'NULL') || ' ' || rating FROM reviews WHERE reviewed_at = " +
                     std::to_string(T0 + 1)),
        "NULL 1");
}

TEST_F(AnswersTest, BadAnswersWriteNothing) {
    auto d = deck("D");
    auto c = card(d.id, "q");
    // Read after the deck and the card are made, so any later rise could only come from the
    // refused answers.
    std::int64_t seq = change_seq();
    auto negative = store.answer({c.card.id, true, -1});
    ASSERT_FALSE(negative.ok());
    EXPECT_EQ(negative.error(), Error::invalid_params("duration_ms can't be negative"));
    // The duration is checked before the card is even looked up.
    EXPECT_EQ(store.answer({"missing", true, -1}).error().code, base::Code::InvalidParams);
    EXPECT_EQ(store.answer({"missing", true, std::nullopt}).error(), Error::not_found("card", "missing"));
    EXPECT_EQ(change_seq(), seq);
    EXPECT_EQ(sql_int(db(), "SELECT COUNT(*) FROM reviews"), 0);
}

// The replay order is R1, R0, R7, R2b, R3. Ratings 0 and 7 change nothing in the schedule, and
// their rows keep whatever prior_state they had.
TEST_F(AnswersTest, RebuildReplaysTheLogInTimeOrder) {
    auto d = deck("D");
    auto c = card(d.id, "q");
    const std::string& id = c.card.id;
    // Stored out of order, with a same-millisecond pair decided by id and ratings that are skipped.
    insert_review(db(), "R3", id, 3, T0 + 2 * DAY);
    insert_review(db(), "R1", id, 3, T0);
    insert_review(db(), "R0", id, 0, T0 + DAY);
    insert_review(db(), "R7", id, 7, T0 + DAY);
    insert_review(db(), "R2b", id, 1, T0 + 2 * DAY);
    // One skipped row and one applied row get a wrong state: the rebuild must correct R3 and leave
    // R0 alone.
    sql_exec(db(), "UPDATE reviews SET prior_state = 'stale' WHERE id IN ('R0', 'R3')");
    ASSERT_TRUE(queue::recompute(db(), store.scheduler(), id).ok());

    kestrin_srs::Scheduler fsrs;
    // The expected schedule is built separately, from a new card due at its creation, by feeding
    // the scheduler only the three ratings that count.
    model::Schedule expect{model::State::New, c.card.created_at, 0, 0, 0, 0, std::nullopt};
    expect = fsrs.review(expect, 3, T0);
    expect = fsrs.review(expect, 1, T0 + 2 * DAY); // "R2b" sorts before "R3"
    expect = fsrs.review(expect, 3, T0 + 2 * DAY);
    auto v = *store.card(id);
    EXPECT_EQ(v.schedule, expect);
    // R1 met a new card, R2b one in review, and R3 one in relearning because R2b had just failed
    // it. "stale" and "-" belong to the skipped R0 and R7.
    EXPECT_EQ(prior_states(db(), id), "new,stale,-,review,relearning");
    EXPECT_EQ(sql_int(db(), "SELECT first_review FROM schedules WHERE card_id = '" + id + "'"), T0);

    // A late review from sync, older than the others, is replayed in its place.
    insert_review(db(), "R00", id, 1, T0 - DAY);
    ASSERT_TRUE(queue::recompute(db(), store.scheduler(), id).ok());
    // R00 failed the new card, so R1 now meets it in learning instead of new: a late row can
    // change the states of rows after it.
    EXPECT_EQ(prior_states(db(), id), "new,learning,stale,-,review,relearning");
    EXPECT_EQ(sql_int(db(), "SELECT first_review FROM schedules WHERE card_id = '" + id + "'"), T0 - DAY);

    // Rebuilding again writes no prior_state and the same schedule.
    std::int64_t changes = sqlite3_total_changes64(db());
    auto before = store.card(id)->schedule;
    ASSERT_TRUE(queue::recompute(db(), store.scheduler(), id).ok());
    // prior_state is written only where it differs. Writing it again for the four applied reviews
    // would make this changes + 5.
    EXPECT_EQ(sqlite3_total_changes64(db()), changes + 1); // the schedule row only
    EXPECT_EQ(store.card(id)->schedule, before);

    // An unknown card is no error, and no schedule row is left behind for it.
    EXPECT_TRUE(queue::recompute(db(), store.scheduler(), "no such card").ok());
    EXPECT_EQ(sql_int(db(), "SELECT COUNT(*) FROM schedules WHERE card_id = 'no such card'"), 0);
}

// Ratings such as 0 and 7 are skipped, but a value that isn't a whole number from 0 to 255 is an
// error, for answering as well as for the history.
TEST_F(AnswersTest, ARatingOutsideAByteFailsTheCard) {
    auto d = deck("D");
    auto c = card(d.id, "q");
    for (const char* bad : {"300", "-1", "'three'", "2.5"}) {
        // Clears the previous bad row, so each value is tested alone and the id X can be used
        // again.
        sql_exec(db(), "DELETE FROM reviews");
        sql_exec(db(), std::string("INSERT INTO reviews (id, card_id, rating, reviewed_at) VALUES ('X', '") +
                           c.card.id + "', " + bad + ", 1)");
        std::int64_t seq = change_seq();
        auto answered = store.answer({c.card.id, true, std::nullopt});
        ASSERT_FALSE(answered.ok()) << bad;
        EXPECT_EQ(answered.error().code, base::Code::Storage) << bad;
        EXPECT_EQ(change_seq(), seq);
        // Only the planted row remains: the failed answer leaves no review of its own.
        EXPECT_EQ(sql_int(db(), "SELECT COUNT(*) FROM reviews"), 1);
        EXPECT_EQ(store.history(c.card.id).error().code, base::Code::Storage) << bad;
    }
}

TEST_F(AnswersTest, HistoryListsAppliedReviewsNewestFirst) {
    auto d = deck("D");
    auto c = card(d.id, "q");
    answer(c.card.id, true);
    store.set_clock(T0 + 2 * DAY);
    answer(c.card.id, true);
    // Goes into the log but must not show in the history, which has three entries and not four.
    insert_review(db(), "00SKIPPED", c.card.id, 0, T0 + 3 * DAY);
    store.set_clock(T0 + 3 * DAY);
    answer(c.card.id, false);

    auto h = store.history(c.card.id);
    ASSERT_TRUE(h.ok());
    ASSERT_EQ(h->reviews.size(), 3u);
    EXPECT_EQ(h->card, *store.card(c.card.id));
    // The newest entry holds the schedule after the last applied review, which has to be the
    // card's present one.
    EXPECT_EQ(h->reviews.front().schedule, h->card.schedule);
    struct Expect {
        std::int64_t at;
        bool remembered;
        std::int64_t interval_days;
    };
    // The first answer gives two days and the second eleven. After the forgotten one the interval
    // is under a day, which reads as 0.
    const Expect expect[] = {{T0 + 3 * DAY, false, 0}, {T0 + 2 * DAY, true, 11}, {T0, true, 2}};
    for (std::size_t i = 0; i < 3; ++i) {
        const auto& r = h->reviews[i];
        EXPECT_EQ(r.review.reviewed_at, expect[i].at) << i;
        EXPECT_EQ(r.remembered, expect[i].remembered) << i;
        EXPECT_EQ(r.review.rating, expect[i].remembered ? 3 : 1) << i;
        EXPECT_EQ(r.interval_days, expect[i].interval_days) << i;
        EXPECT_EQ(r.review.card_id, c.card.id);
    }
}

// The two reviews lie almost 2^64 milliseconds apart, about twice what a signed 64-bit value can
// hold, so plain subtraction would overflow. The second also leaves only five milliseconds of room
// for a due time after it.
TEST_F(AnswersTest, HistoryOfReviewsFromFarAwayTimesDoesNotOverflow) {
    auto d = deck("D");
    auto c = card(d.id, "q");
    insert_review(db(), "A", c.card.id, 3, INT64_MIN + 5);
    insert_review(db(), "B", c.card.id, 3, INT64_MAX - 5);
    ASSERT_TRUE(queue::recompute(db(), store.scheduler(), c.card.id).ok());
    auto h = store.history(c.card.id);
    ASSERT_TRUE(h.ok());
    ASSERT_EQ(h->reviews.size(), 2u);
    for (const auto& r : h->reviews)
        EXPECT_GE(r.interval_days, 0);
    // The same extreme schedule must not break choosing the next card or listing the cards.
    EXPECT_TRUE(store.next_review(std::nullopt).ok());
    EXPECT_TRUE(store.cards({})->size() == 1);
}

TEST_F(AnswersTest, StatsCountTheScopeAndRecentRetention) {
    // With nothing to divide by, retention is absent and not 0.
    EXPECT_EQ(*store.stats(std::nullopt), (protocol::Stats{0, 0, 0, 0, std::nullopt}));

    auto a = deck("A");
    auto sub = deck("Sub", a.id);
    auto b = deck("B");
    auto r1 = card(a.id, "1");
    auto r2 = card(sub.id, "2");
    card(sub.id, "3");
    auto other = card(b.id, "4");
    auto gone = card(a.id, "5");

    // Earlier this month r1 and r2 reached review; today each is answered again from review.
    store.set_clock(T0 - 10 * DAY);
    // These answers are given to new cards, so they don't count towards retention although they
    // fall within the 30 days.
    answer(r1.card.id, true);
    answer(r2.card.id, true);
    answer(gone.card.id, true);
    answer(other.card.id, true);
    store.set_clock(T0);
    answer(r1.card.id, true);
    answer(r2.card.id, false);
    answer(gone.card.id, false);
    // Its forgotten answer must leave the figures with it; if it still counted, retention would be
    // 1 of 3 and not 1 of 2.
    ASSERT_TRUE(store.delete_card(gone.card.id).ok());
    insert_review(db(), "ZZ", r1.card.id, 0, T0 + 1);

    auto s = store.stats(a.id);
    ASSERT_TRUE(s.ok());
    // The scope takes in the sub-deck: r1, r2 and the unanswered "3", which is the one new card.
    // r1 was just remembered and isn't due.
    EXPECT_EQ(s->cards, 3u);
    EXPECT_EQ(s->due, 1u); // r2 relearning
    EXPECT_EQ(s->new_, 1u);
    EXPECT_EQ(s->reviews_today, 3u); // two answers and the skipped rating; not the deleted card's
    ASSERT_TRUE(s->retention_30d);
    // Of today's answers to cards in review, r1 was remembered and r2 forgotten. The ZZ row counts
    // for today but not here.
    EXPECT_DOUBLE_EQ(*s->retention_30d, 0.5);

    // Both calls count the same scope and must agree on what is left.
    auto next = store.next_review(a.id);
    EXPECT_EQ(next->remaining.due, s->due);
    EXPECT_EQ(next->remaining.new_, s->new_);

    // The only answer in B met a new card, so there is nothing to measure.
    EXPECT_EQ(store.stats(b.id)->retention_30d, std::nullopt);
    EXPECT_EQ(store.stats(std::string("nope")).error(), Error::not_found("deck", "nope"));

    // Thirty days on, the month's window has moved past every answer.
    store.set_clock(T0 + 31 * DAY);
    // The answers made at T0 are now 31 days old, so the figure is absent again.
    EXPECT_EQ(store.stats(a.id)->retention_30d, std::nullopt);
    EXPECT_EQ(store.stats(a.id)->reviews_today, 0u);
}

} // namespace
} // namespace kestrin_core::store::testing
