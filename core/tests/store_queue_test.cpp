// The review day, the day's card sets with the new-card cap, the pick order of the next card
// and the rollover setting.

#include "core/store/internal.hpp"
#include "core/store/queue.hpp"
#include "core/tests/store_fixture.hpp"

#pragma GCC diagnostic ignored "-Wmissing-field-initializers"

namespace kestrin_core::store::testing {
namespace {

using QueueTest = StoreTest;

TEST_F(QueueTest, ReviewDayStartsAtTheRolloverHour) {
    struct Case {
        const char* tz;
        std::int64_t now;
        int hour;
        // The start belongs to the window and the end does not: exactly 04:00 opens a new day, and
        // one millisecond earlier still falls in the old one.
        std::int64_t start, end;
    };
    // At 02:30 with a rollover at 4 the day is still yesterday's, from 20 hours before midnight to
    // 4 hours after it. In the summer-time case 04:00 local is 03:00 UTC on the first day and
    // 02:00 UTC on the next. The end must therefore come from the local calendar, not from adding
    // 24 hours to the start.
    const Case cases[] = {
        {"UTC0", MIDNIGHT + 2 * HOUR + 30 * 60'000, 4, MIDNIGHT - 20 * HOUR, MIDNIGHT + 4 * HOUR},
        {"UTC0", MIDNIGHT + 4 * HOUR, 4, MIDNIGHT + 4 * HOUR, MIDNIGHT + 28 * HOUR},
        {"UTC0", MIDNIGHT + 4 * HOUR - 1, 4, MIDNIGHT - 20 * HOUR, MIDNIGHT + 4 * HOUR},
        {"UTC0", MIDNIGHT + 23 * HOUR, 0, MIDNIGHT, MIDNIGHT + 24 * HOUR},
        {"UTC0", MIDNIGHT, 23, MIDNIGHT - HOUR, MIDNIGHT + 23 * HOUR},
        // UTC+1: local midnight is 23:00 UTC the day before.
        {"CET-1", MIDNIGHT + 12 * HOUR, 0, MIDNIGHT - HOUR, MIDNIGHT + 23 * HOUR},
        // Summer time begins on 2026-03-29 at 02:00 local: the review day across it is 23 hours.
        {"CET-1CEST,M3.5.0,M10.5.0/3", MIDNIGHT + 18 * DAY + 12 * HOUR, 4, MIDNIGHT + 18 * DAY + 3 * HOUR,
         MIDNIGHT + 19 * DAY + 2 * HOUR},
    };
    for (const Case& c : cases) {
        // The zone has to be in force before day_window runs, as the window is worked out in local
        // time.
        ScopedTimeZone tz(c.tz);
        auto day = queue::day_window(db(), c.now, c.hour);
        ASSERT_TRUE(day.ok()) << day.error().message;
        EXPECT_EQ(day->start, c.start) << c.tz << " " << c.now << " " << c.hour;
        EXPECT_EQ(day->end, c.end) << c.tz << " " << c.now << " " << c.hour;
    }
    // Times outside what the date functions can place still give an ordered window.
    for (std::int64_t t : {std::int64_t{-5}, INT64_MAX}) {
        auto day = queue::day_window(db(), t, 4);
        ASSERT_TRUE(day.ok()) << t;
        EXPECT_LT(day->start, day->end);
    }
}

TEST_F(QueueTest, StoredRolloverHoursOutOfRangeMeanFour) {
    // The values sit just outside 0 to 23 and far beyond. Reading falls back to 4 and does not
    // fail or clamp.
    for (std::int64_t stored : {-1, 24, 99}) {
        ASSERT_TRUE(meta_set(db(), "rollover_hour", stored).ok());
        EXPECT_EQ(store.settings()->rollover_hour, 4) << stored;
    }
    // Midnight is a valid hour, so 0 must not be taken for an absent setting.
    ASSERT_TRUE(meta_set(db(), "rollover_hour", 0).ok());
    EXPECT_EQ(store.settings()->rollover_hour, 0);
    ASSERT_TRUE(meta_set(db(), "rollover_hour", "seven").ok());
    // A wrong type is treated differently from a wrong number: it is an error, and there is no
    // fallback.
    EXPECT_EQ(store.settings().error().code, base::Code::Storage);
}

TEST_F(QueueTest, SettingsUpdateWritesOnlyARealChange) {
    std::int64_t seq = change_seq();
    auto same = store.update_settings({4});
    ASSERT_TRUE(same.ok());
    EXPECT_EQ(same->rollover_hour, 4);
    // Setting the hour already in force writes no row, so the setting remains unset.
    EXPECT_FALSE(*meta_i64(db(), "rollover_hour"));

    auto none = store.update_settings({std::nullopt});
    EXPECT_EQ(none->rollover_hour, 4);

    auto late = store.update_settings({23});
    ASSERT_TRUE(late.ok());
    EXPECT_EQ(late->rollover_hour, 23);
    EXPECT_EQ(*meta_i64(db(), "rollover_hour"), 23);
    // 24 is the first hour out of range and 255 the largest value the field can carry.
    for (int bad : {24, 255}) {
        auto refused = store.update_settings({static_cast<std::uint8_t>(bad)});
        ASSERT_FALSE(refused.ok());
        EXPECT_EQ(refused.error(), Error::invalid_params("rollover_hour must be an hour of the day, 0-23"));
    }
    EXPECT_EQ(*meta_i64(db(), "rollover_hour"), 23);
    // The stored 23 was a real write, yet the change sequence did not move: settings do not take a
    // number.
    EXPECT_EQ(change_seq(), seq);
}

TEST_F(QueueTest, EmptyLibraryHasNothingToReview) {
    // Nothing to review is a success without a card, so callers have to test for the card and not
    // for an error.
    auto next = store.next_review(std::nullopt);
    ASSERT_TRUE(next.ok());
    EXPECT_FALSE(next->card);
    EXPECT_EQ(next->remaining, (protocol::Remaining{0, 0}));
}

TEST_F(QueueTest, TwentyNewCardsPerDeckPerDay) {
    auto a = deck("A");
    auto b = deck("B");
    // 25 cards for A, five above the cap, and one for B at index 25. The indexes into made rely on
    // the result keeping the order of the batch.
    std::vector<protocol::NewCard> batch(25, protocol::NewCard{a.id, "a", {}});
    batch.push_back({b.id, "b", {}});
    auto made = *store.create_cards({batch});

    auto next = *store.next_review(a.id);
    EXPECT_EQ(next.remaining, (protocol::Remaining{0, 20}));
    ASSERT_TRUE(next.card);
    EXPECT_EQ(next.card->card.id, made[0].card.id);

    // Rating a new card of another deck leaves this deck's cap alone; rating one of its own
    // uses up one place, whatever the answer.
    answer(made[25].card.id, true);
    EXPECT_EQ(store.next_review(a.id)->remaining.new_, 20u);
    // A wrong answer turns the new card into a learning card that is still due. That gives one due
    // card and 19 new ones, although 24 unseen cards are left in A.
    answer(made[0].card.id, false);
    auto after = *store.next_review(a.id);
    EXPECT_EQ(after.remaining, (protocol::Remaining{1, 19}));
    EXPECT_EQ(store.stats(a.id)->new_, 19u);
    // B adds nothing to the total: its one card is no longer new, and after a right answer it is
    // not due today.
    EXPECT_EQ(store.next_review(std::nullopt)->remaining, (protocol::Remaining{1, 19}));

    // The cap is per deck: a sub-deck brings its own twenty.
    auto sub = deck("Sub", a.id);
    std::vector<protocol::NewCard> more(22, protocol::NewCard{sub.id, "s", {}});
    ASSERT_TRUE(store.create_cards({more}).ok());
    // 19 places are left in A, and 20 of the 22 cards in the sub-deck count: 39.
    EXPECT_EQ(store.next_review(a.id)->remaining.new_, 39u);

    // The next review day opens the cap again.
    store.set_clock(T0 + DAY);
    // A still has 24 new cards and the sub-deck 22. Each is capped at 20 again, and B has none
    // left.
    EXPECT_EQ(store.next_review(std::nullopt)->remaining.new_, 40u);
}

TEST_F(QueueTest, PickOrderIsReviewThenNewThenLearning) {
    auto d = deck("D");
    auto learning = card(d.id, "learning");
    auto fresh1 = card(d.id, "new 1");
    auto fresh2 = card(d.id, "new 2");
    auto review = card(d.id, "review");
    store.set_clock(T0 - 3 * DAY);
    answer(review.card.id, true); // review, due two days later: overdue now
    store.set_clock(T0);
    answer(learning.card.id, false); // learning, due now

    std::vector<std::string> order;
    for (int i = 0; i < 4; ++i) {
        auto next = store.next_review(std::nullopt);
        ASSERT_TRUE(next.ok());
        ASSERT_TRUE(next->card);
        // Asking twice without a change gives the same card.
        EXPECT_EQ(store.next_review(std::nullopt)->card->card.id, next->card->card.id);
        order.push_back(next->card->card.id);
        // The clock moves on by a millisecond per answer, so no two reviews in the loop share a
        // time.
        store.set_clock(T0 + 1 + i);
        // A right answer takes a card out of the day, so the next pick shows the next group. The
        // learning card comes last although it was due from the start.
        answer(next->card->card.id, next->card->card.id != learning.card.id);
    }
    EXPECT_EQ(order,
              (std::vector<std::string>{review.card.id, fresh1.card.id, fresh2.card.id, learning.card.id}));
}

TEST_F(QueueTest, ReviewCardDueLaterTodayComesBeforeNewCards) {
    auto d = deck("D");
    store.set_clock(T0 - 2 * DAY + 3 * HOUR); // due two days later: 15:00 today, before the 04:00 day end
    auto review = card(d.id, "review");
    answer(review.card.id, true);
    store.set_clock(T0);
    auto fresh = card(d.id, "new");
    auto next = *store.next_review(std::nullopt);
    ASSERT_TRUE(next.card);
    // Due is judged against the end of the review day and not against the clock: a card due at
    // 15:00 counts at noon and goes before the new one.
    EXPECT_EQ(next.card->card.id, review.card.id);
    EXPECT_EQ(next.remaining, (protocol::Remaining{1, 1}));
    // The due filter of the card list takes in new cards as well, so both are returned.
    EXPECT_EQ(
        store.cards({.deck_id = std::nullopt, .q = std::nullopt, .tag = std::nullopt, .due = true})->size(),
        2u);
    (void)fresh;
}

TEST_F(QueueTest, DeletedCardsDecksAndBranchesAreOutOfEverySet) {
    auto top = deck("Top");
    auto gone = deck("Gone", top.id);
    auto below = deck("Below", gone.id);
    auto kept = card(top.id, "kept");
    auto deleted = card(top.id, "deleted");
    auto under_gone = card(below.id, "under a deleted deck");
    // A wrong answer would leave this card due now, so its absence from the counts below comes
    // from the deletion alone.
    answer(deleted.card.id, false);
    ASSERT_TRUE(store.delete_card(deleted.card.id).ok());
    // Only the middle deck is deleted; the live deck below it is cut off with it.
    sql_exec(db(), "UPDATE decks SET deleted = 1 WHERE id = '" + gone.id + "'");

    // Of the three cards just one remains. The card in Below has a live deck of its own, but the
    // way down to it passes through a deleted one.
    auto next = *store.next_review(top.id);
    EXPECT_EQ(next.remaining, (protocol::Remaining{0, 1}));
    EXPECT_EQ(next.card->card.id, kept.card.id);
    EXPECT_EQ(*queue::deck_subtree(db(), top.id), std::vector<std::string>{top.id});
    // An unknown id comes back as a list of itself, so this function can't serve as a check that a
    // deck exists. next_review makes that check and answers not_found for the deleted deck.
    EXPECT_EQ(*queue::deck_subtree(db(), "no such deck"), std::vector<std::string>{"no such deck"});
    EXPECT_EQ(store.next_review(gone.id).error(), Error::not_found("deck", gone.id));
    (void)under_gone;
}

TEST_F(QueueTest, CountsAgreeWithTheSetsWhateverTheScope) {
    auto d = deck("D");
    auto c = card(d.id, "x");
    answer(c.card.id, false);
    std::int64_t end = queue::day_window(db(), T0, 4)->end;
    // A null scope means the whole library, while an empty list means no deck at all. Passing null
    // for an empty list would widen the count from nothing to everything.
    EXPECT_EQ(*queue::count_rows(db(), queue::DUE_SQL, {{":day_end", end}, {":scope", nullptr}}), 1u);
    EXPECT_EQ(*queue::count_rows(db(), queue::DUE_SQL, {{":day_end", end}, {":scope", "[]"}}), 0u);
    // The card was answered wrong at T0 and is due then, so an end of T0 leaves it out: a card has
    // to be due before the end to count.
    EXPECT_EQ(*queue::count_rows(db(), queue::DUE_SQL, {{":day_end", T0}, {":scope", nullptr}}), 0u);
}

} // namespace
} // namespace kestrin_core::store::testing
