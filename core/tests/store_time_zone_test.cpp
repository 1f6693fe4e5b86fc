// The review day in real time zones: daylight-saving changes, half- and quarter-hour offsets,
// and rollover hours at both ends of the day, seen through the window itself, the due and new
// sets with their cap, and the pick of the next card. Needs the system's zone files (tzdata).

#include <algorithm>
#include <filesystem>

#include "core/store/internal.hpp"
#include "core/store/queue.hpp"
#include "core/tests/store_fixture.hpp"

namespace kestrin_core::store::testing {
namespace {

constexpr std::int64_t MINUTE = 60'000;

struct Case {
    const char* tz;
    int hour;
    std::int64_t now;
    // The review day around `now`, worked out by hand from the zone's offsets.
    std::int64_t start, end;
};

const Case CASES[] = {
    {"UTC", 0, MIDNIGHT + 23 * HOUR, MIDNIGHT, MIDNIGHT + 24 * HOUR},
    {"UTC", 23, MIDNIGHT + 23 * HOUR, MIDNIGHT + 23 * HOUR, MIDNIGHT + 47 * HOUR},
    {"UTC", 23, MIDNIGHT + 23 * HOUR - 1, MIDNIGHT - HOUR, MIDNIGHT + 23 * HOUR},
    // Summer time begins on Sunday 2026-03-08: Saturday's review day, 04:00 EST to 04:00 EDT,
    // is 23 hours long.
    {"America/New_York", 4, MIDNIGHT - 3 * DAY + 17 * HOUR, MIDNIGHT - 3 * DAY + 9 * HOUR,
     MIDNIGHT - 2 * DAY + 8 * HOUR},
    // ... and the day after it is 24 hours again, at the new offset.
    {"America/New_York", 4, MIDNIGHT - 2 * DAY + 8 * HOUR, MIDNIGHT - 2 * DAY + 8 * HOUR,
     MIDNIGHT - DAY + 8 * HOUR},
    // It ends on Sunday 2026-11-01: Saturday's review day is 25 hours long.
    {"America/New_York", 4, MIDNIGHT + 339'720 * MINUTE, MIDNIGHT + 338'880 * MINUTE,
     MIDNIGHT + 340'380 * MINUTE},
    // UTC+5:30: 00:00 UTC is 05:30 local, after the 04:00 rollover; 22:00 UTC is 03:30, before it.
    {"Asia/Kolkata", 4, MIDNIGHT, MIDNIGHT - 90 * MINUTE, MIDNIGHT + 1'350 * MINUTE},
    {"Asia/Kolkata", 4, MIDNIGHT - 2 * HOUR, MIDNIGHT - 1'530 * MINUTE, MIDNIGHT - 90 * MINUTE},
    // UTC+13:45 in the southern summer: 00:00 UTC is 13:45 local.
    {"Pacific/Chatham", 23, MIDNIGHT, MIDNIGHT - 885 * MINUTE, MIDNIGHT + 555 * MINUTE},
    // UTC+12:45 in the southern winter.
    {"Pacific/Chatham", 23, MIDNIGHT + 175'635 * MINUTE, MIDNIGHT + 174'855 * MINUTE,
     MIDNIGHT + 176'295 * MINUTE},
    // Summer time ends on 2026-04-05 at 03:45 local: that day is 25 hours long.
    {"Pacific/Chatham", 0, MIDNIGHT + 37'335 * MINUTE, MIDNIGHT + 36'615 * MINUTE,
     MIDNIGHT + 38'115 * MINUTE},
};

std::string name(const Case& c) {
    return std::string(c.tz) + " hour " + std::to_string(c.hour) + " at " + std::to_string(c.now);
}

class TimeZoneTest : public StoreTest {
  protected:
    void SetUp() override {
        for (const char* zone : {"America/New_York", "Asia/Kolkata", "Pacific/Chatham", "UTC"})
            if (!std::filesystem::exists(std::filesystem::path("/usr/share/zoneinfo") / zone))
                GTEST_SKIP() << "the system's zone files (Debian package tzdata) are missing";
    }

    void set_schedule(const std::string& card_id, std::int64_t due) {
        sql_exec(db(), "UPDATE schedules SET state = 'review', due = " + std::to_string(due) +
                           " WHERE card_id = '" + card_id + "'");
    }

    // The queue of deck `deck_id` at `at`: its counts in the pick, the statistics and the deck
    // list, and the card picked.
    void expect_queue(const std::string& deck_id, std::int64_t at, protocol::Remaining remaining,
                      const std::string& picked) {
        store.set_clock(at);
        auto next = store.next_review(deck_id);
        ASSERT_TRUE(next.ok()) << next.error().message;
        EXPECT_EQ(next->remaining, remaining) << "at " << at;
        ASSERT_TRUE(next->card) << "at " << at;
        EXPECT_EQ(next->card->card.id, picked) << "at " << at;

        auto stats = *store.stats(deck_id);
        EXPECT_EQ(stats.due, remaining.due) << "at " << at;
        EXPECT_EQ(stats.new_, remaining.new_) << "at " << at;
        auto decks = *store.decks();
        auto own =
            std::find_if(decks.begin(), decks.end(), [&](const auto& s) { return s.deck.id == deck_id; });
        ASSERT_NE(own, decks.end());
        EXPECT_EQ(own->due, remaining.due) << "at " << at;
        EXPECT_EQ(own->new_, remaining.new_) << "at " << at;
    }
};

TEST_F(TimeZoneTest, ReviewDayFollowsTheLocalRolloverHour) {
    for (const Case& c : CASES) {
        ScopedTimeZone tz(c.tz);
        auto day = queue::day_window(db(), c.now, c.hour);
        ASSERT_TRUE(day.ok()) << day.error().message;
        EXPECT_EQ(day->start, c.start) << name(c);
        EXPECT_EQ(day->end, c.end) << name(c);
    }
}

// In each case a deck of 23 cards: one first rated the moment before the review day began, due
// the moment before it ends; one first rated as the day began, due as it ends; 21 new.
TEST_F(TimeZoneTest, SetsCapAndPickChangeAtTheDayBoundaries) {
    for (const Case& c : CASES) {
        SCOPED_TRACE(name(c));
        ScopedTimeZone tz(c.tz);
        ASSERT_TRUE(store.update_settings({static_cast<std::uint8_t>(c.hour)}).ok());
        store.set_clock(c.start - DAY);
        auto d = deck(name(c));
        std::vector<protocol::NewCard> batch(23, protocol::NewCard{d.id, "q", {}});
        auto made = *store.create_cards({batch});
        const std::string& before = made[0].card.id;
        const std::string& at_start = made[1].card.id;
        store.set_clock(c.start - 1);
        answer(before, true);
        set_schedule(before, c.end - 1);
        // The day before: nothing due yet, and it introduced one card.
        expect_queue(d.id, c.start - 1, {0, 19}, at_start);

        store.set_clock(c.start);
        answer(at_start, true);
        set_schedule(at_start, c.end);
        // Today: one card due; the one introduced today uses a place of the twenty.
        for (std::int64_t at : {c.start, c.now, c.end - 1})
            expect_queue(d.id, at, {1, 19}, before);
        // The next day: both due, and the cap is whole again.
        expect_queue(d.id, c.end, {2, 20}, before);
    }
}

} // namespace
} // namespace kestrin_core::store::testing
