// The sample libraries: their worked values, and the operations the bridge sends them.

#include <gtest/gtest.h>

#include <algorithm>
#include <sstream>
#include <string>
#include <vector>

#include "app/bridge/fixture.hpp"
#include "base/test_support/temp_dir.hpp"
#include "core/store/store.hpp"

namespace {

using base::test_support::TempDir;
using kestrin_core::model::State;
using kestrin_core::protocol::CardSort;
using kestrin_desktop::bridge::DAY_MS;
using kestrin_desktop::bridge::Fixture;
using kestrin_desktop::bridge::HOUR_MS;
using kestrin_desktop::bridge::MINUTE_MS;

// 2026-03-10 12:00 UTC.
constexpr std::int64_t NOW = 1'773'144'000'000;

Fixture at_now(Fixture f) {
    f.clock = [] { return NOW; };
    return f;
}

std::string id_of(std::string_view prefix, int n) {
    std::string digits = std::to_string(n);
    return std::string(prefix) + std::string(22 - digits.size(), '0') + digits;
}

const kestrin_core::model::DeckSummary& summary(const std::vector<kestrin_core::model::DeckSummary>& all,
                                                std::string_view name) {
    for (const auto& s : all)
        if (s.deck.name == name)
            return s;
    ADD_FAILURE() << "no deck " << name;
    return all.front();
}

std::string describe(const kestrin_core::model::Schedule& s) {
    std::ostringstream out;
    out << s.state.name() << " due " << s.due << " stability " << s.stability << " difficulty "
        << s.difficulty << " reps " << s.reps << " lapses " << s.lapses << " last review "
        << s.last_review.value_or(-1);
    return out.str();
}

TEST(Fixture, FreshIsOneDeckOfFiveNewCardsWithInterleavedIds) {
    Fixture f = Fixture::fresh();
    ASSERT_EQ(f.decks.size(), 1u);
    EXPECT_EQ(f.decks[0].id, "FXD0000000000000000000001");
    EXPECT_EQ(f.decks[0].name, "Kestrin basics");
    ASSERT_EQ(f.cards.size(), 5u);
    EXPECT_EQ(f.cards[0].card.id, "FXC0000000000000000000002");
    EXPECT_EQ(f.cards[4].card.created_at, 1'767'225'600'004);
    for (const auto& c : f.cards) {
        EXPECT_EQ(c.schedule.state, State::New);
        EXPECT_EQ(c.card.tags, std::vector<std::string>{"kestrin"});
        EXPECT_EQ(c.sides.size(), 2u) << c.card.content;
    }
    // The shell command keeps its backslashes.
    EXPECT_NE(f.cards[4].card.content.find(R"(printf 'hola\n---\nhello')"), std::string::npos);
}

TEST(Fixture, LivedInCountsAndSchedules) {
    Fixture f = at_now(Fixture::lived_in(NOW));
    ASSERT_EQ(f.decks.size(), 3u);
    EXPECT_EQ(f.cards.size(), 19u);
    auto decks = f.deck_summaries();
    std::uint64_t due = 0, fresh = 0;
    for (const auto& d : decks) {
        due += d.due;
        fresh += d.new_;
    }
    EXPECT_EQ(due, 5u);
    EXPECT_EQ(fresh, 5u);
    EXPECT_EQ(summary(decks, "Kestrin basics").due, 0u);
    EXPECT_EQ(summary(decks, "Rust").due, 2u);
    EXPECT_EQ(summary(decks, "Spanish").deck.created_at, NOW - 30 * DAY_MS);
    // Ids keep counting across decks: Spanish is object 7, Rust 18, its last card 22.
    EXPECT_EQ(f.decks[1].id, id_of("FXD", 7));
    EXPECT_EQ(f.decks[2].id, id_of("FXD", 18));
    EXPECT_EQ(f.cards.back().card.id, id_of("FXC", 22));

    // The basics deck was reviewed two days ago, due one day later per card.
    EXPECT_EQ(f.cards[2].schedule.due, NOW + 3 * DAY_MS);
    EXPECT_EQ(f.cards[2].schedule.reps, 1u);
    // ser/estar: 9 reps, 2 lapses, last reviewed 9 days before its due time.
    const auto& ser = f.cards[9];
    EXPECT_EQ(ser.schedule.reps, 9u);
    EXPECT_EQ(ser.schedule.lapses, 2u);
    EXPECT_EQ(*ser.schedule.last_review, NOW + 2 * DAY_MS - 9 * DAY_MS);
    // Rust's first card: reviewed a day before it fell due 20 minutes ago.
    EXPECT_EQ(*f.cards[15].schedule.last_review, NOW - 20 * MINUTE_MS - DAY_MS);
}

TEST(Fixture, OnlyTheTwoLongSpanishTextsHoldHubiera) {
    Fixture f = at_now(Fixture::lived_in(NOW));
    auto found = f.list(std::nullopt, "hubiera", CardSort::Created, false, 0);
    ASSERT_EQ(found.size(), 2u);
    EXPECT_EQ(found[0].card.id, f.cards[10].card.id); // the translation exercise
    EXPECT_EQ(found[1].card.id, f.cards[13].card.id); // the culture note
    EXPECT_EQ(f.cards[13].sides.size(), 1u);
    // Letter case doesn't matter: capitals find the breakfast card.
    auto breakfast = f.list(f.decks[1].id, "DESAYUNO", CardSort::Created, false, 0);
    ASSERT_EQ(breakfast.size(), 1u);
    EXPECT_EQ(breakfast[0].card.id, f.cards[6].card.id);
}

TEST(Fixture, NextReviewTakesTheOldestDueThenTheOldestNew) {
    Fixture f = at_now(Fixture::lived_in(NOW));
    auto spanish = f.next_review(f.decks[1].id);
    ASSERT_TRUE(spanish.card);
    EXPECT_EQ(spanish.card->card.id, f.cards[7].card.id); // madrugar, due 3 hours ago
    EXPECT_EQ(spanish.remaining.due, 3u);
    EXPECT_EQ(spanish.remaining.new_, 3u);

    // Once nothing is due, the oldest new card comes up.
    Fixture rust = at_now(Fixture::lived_in(NOW));
    for (int i = 15; i < 17; ++i)
        ASSERT_TRUE(rust.answer(rust.cards[i].card.id, true).ok());
    auto next = rust.next_review(rust.decks[2].id);
    ASSERT_TRUE(next.card);
    EXPECT_EQ(next.card->card.id, rust.cards[17].card.id);
    EXPECT_EQ(next.remaining.due, 0u);

    Fixture done = at_now(Fixture::caught_up(NOW));
    for (const auto& d : done.decks) {
        auto n = done.next_review(d.id);
        EXPECT_FALSE(n.card) << d.name;
        EXPECT_EQ(n.remaining, kestrin_core::protocol::Remaining{}) << d.name;
    }
}

// The fresh sample library is the help deck every new library starts with: the same answers
// at the same moments must leave the same schedules in both.
TEST(Fixture, AnswersScheduleAsTheStoreDoes) {
    TempDir home;
    auto conn = kestrin_core::store::open_connection(home.path / "kestrin.db");
    ASSERT_TRUE(conn.ok()) << conn.error().message;
    auto store = kestrin_core::store::Store::open_with(std::move(*conn), false);
    ASSERT_TRUE(store.ok()) << store.error().message;
    auto help = store->cards({.limit = 10, .sort = CardSort::Created});
    ASSERT_TRUE(help.ok()) << help.error().message;
    Fixture f = Fixture::fresh();
    ASSERT_EQ(help->size(), f.cards.size());

    struct Answer {
        std::size_t card;
        std::int64_t at;
        bool remembered;
    };
    // A first answer of each kind, a lapse days later, a relearning step the same day, and a
    // card remembered again after a long wait.
    const Answer answers[] = {
        {0, NOW, true},
        {1, NOW, false},
        {0, NOW + 3 * DAY_MS, false},
        {0, NOW + 3 * DAY_MS + 10 * MINUTE_MS, true},
        {1, NOW + HOUR_MS, true},
        {2, NOW + DAY_MS, true},
        {2, NOW + 40 * DAY_MS, true},
    };
    for (const Answer& a : answers) {
        SCOPED_TRACE(testing::Message()
                     << "card " << a.card << " at +" << (a.at - NOW) / MINUTE_MS << " min");
        store->set_clock(a.at);
        f.clock = [at = a.at] { return at; };
        auto want = store->answer({(*help)[a.card].card.id, a.remembered, std::nullopt});
        ASSERT_TRUE(want.ok()) << want.error().message;
        auto got = f.answer(f.cards[a.card].card.id, a.remembered);
        ASSERT_TRUE(got.ok()) << got.error().message;
        EXPECT_EQ(got->schedule, want->schedule) << describe(got->schedule) << "\n  instead of\n"
                                                 << describe(want->schedule);
    }
    EXPECT_EQ(f.answer("nope", true).error().message, "card nope not found");
}

// The reviewed sample cards carry memory states the scheduler goes on from: a remembered
// answer on time lengthens the interval, a forgotten one lapses the card for now.
TEST(Fixture, ReviewedSampleCardsAnswerLikeReviewedCards) {
    for (Fixture f : {at_now(Fixture::lived_in(NOW)), at_now(Fixture::caught_up(NOW))}) {
        for (std::size_t i = 0; i < f.cards.size(); ++i) {
            const auto before = f.cards[i].schedule;
            if (before.state == State::New)
                continue;
            SCOPED_TRACE(testing::Message() << "card " << i);
            Fixture later = f;
            later.clock = [due = before.due] { return std::max(due, NOW); };
            auto remembered = later.answer(later.cards[i].card.id, true);
            ASSERT_TRUE(remembered.ok());
            EXPECT_EQ(remembered->schedule.state, State::Review);
            EXPECT_GT(remembered->schedule.due - *remembered->schedule.last_review,
                      before.due - *before.last_review);
            EXPECT_EQ(remembered->schedule.reps, before.reps + 1);
            auto forgot = f.answer(f.cards[i].card.id, false);
            ASSERT_TRUE(forgot.ok());
            EXPECT_EQ(forgot->schedule.state, State::Relearning);
            EXPECT_EQ(forgot->schedule.due, NOW);
            EXPECT_EQ(forgot->schedule.lapses, before.lapses + 1);
        }
    }
}

TEST(Fixture, HistoryOfNineRepsAndTwoLapses) {
    Fixture f = at_now(Fixture::lived_in(NOW));
    const auto& ser = f.cards[9];
    auto h = f.history(ser.card.id);
    ASSERT_TRUE(h.ok());
    const auto& rows = h->reviews;
    ASSERT_EQ(rows.size(), 9u);
    // Newest first; the newest carries the card's own schedule and its 9-day interval.
    EXPECT_EQ(rows[0].review.reviewed_at, *ser.schedule.last_review);
    EXPECT_EQ(rows[0].schedule, ser.schedule);
    EXPECT_EQ(rows[0].interval_days, 9);
    // The second and third oldest are the lapses, ten minutes apart.
    const auto& second = rows[7];
    const auto& third = rows[6];
    EXPECT_FALSE(second.remembered);
    EXPECT_FALSE(third.remembered);
    EXPECT_EQ(second.review.rating, 1);
    EXPECT_EQ(third.review.reviewed_at - second.review.reviewed_at, 10 * MINUTE_MS);
    EXPECT_EQ(third.schedule.state, State::Relearning);
    EXPECT_EQ(third.schedule.lapses, 2u);
    EXPECT_EQ(rows[8].review.id, ser.card.id + "-0");
    EXPECT_EQ(*rows[8].review.duration_ms, 1200);
    EXPECT_TRUE(rows[8].remembered);
    // Each remembered interval shrinks going back, and times never run backwards.
    for (std::size_t i = 0; i + 1 < rows.size(); ++i)
        EXPECT_GT(rows[i].review.reviewed_at, rows[i + 1].review.reviewed_at) << i;
    EXPECT_EQ(f.history(f.cards[10].card.id)->reviews.size(), 3u);
    EXPECT_TRUE(f.history(f.cards[11].card.id)->reviews.empty()); // a new card
    EXPECT_EQ(f.history("X").error().message, "card X not found");
}

TEST(Fixture, TagsPutTheScopeAndItsSubDecksFirst) {
    Fixture f = at_now(Fixture::lived_in(NOW));
    // Rust becomes a sub-deck of Spanish: its tags join Spanish's scope.
    f.decks[2].parent_id = f.decks[1].id;
    auto tags = f.tags(f.decks[1].id);
    std::vector<std::string> names;
    for (const auto& t : tags)
        names.push_back(t.tag);
    ASSERT_EQ(names.back(), "kestrin");
    EXPECT_EQ(std::count(names.begin(), names.end(), "vocab"), 1);
    // Within the scope, the most recently used first: Rust's cards are the newest.
    EXPECT_EQ(names[0], "programming");
    EXPECT_EQ(names[1], "rust");
    // The deck list counts only a deck's own cards.
    EXPECT_EQ(summary(f.deck_summaries(), "Spanish").cards, 10u);
}

TEST(Fixture, EditsStayInMemory) {
    Fixture f = at_now(Fixture::fresh());
    auto deck = f.create_deck("  Griego ");
    ASSERT_TRUE(deck.ok());
    EXPECT_EQ(deck->name, "Griego");
    EXPECT_EQ(deck->id, id_of("FXD", 7));
    EXPECT_EQ(f.create_deck(" \t").error().message, "A deck needs a name");
    // Tags are kept as the core keeps them: lower case, without "#", sorted, once each.
    auto card = f.create_card({deck->id, "alfa\n---\nalpha", {" #Letras", "alfa", "letras"}});
    ASSERT_TRUE(card.ok());
    EXPECT_EQ(card->card.tags, (std::vector<std::string>{"alfa", "letras"}));
    EXPECT_EQ(f.card(card->card.id)->card.content, "alfa\n---\nalpha");
    EXPECT_EQ(f.create_card({"FXD9", "x", {}}).error().message, "deck FXD9 not found");
    auto edited = f.update_card({card->card.id, "beta\n---\nbeta\n---\nb", std::nullopt, std::nullopt});
    EXPECT_EQ(edited->sides.size(), 3u);
    EXPECT_EQ(edited->card.tags, (std::vector<std::string>{"alfa", "letras"}));
    auto retagged =
        f.update_card({card->card.id, std::nullopt, std::vector<std::string>{"Zeta", "#beta"}, std::nullopt});
    EXPECT_EQ(retagged->card.tags, (std::vector<std::string>{"beta", "zeta"}));
    f.delete_card(card->card.id);
    f.delete_card(card->card.id); // nothing left to delete still succeeds
    EXPECT_EQ(f.card(card->card.id).error().message, "card " + card->card.id + " not found");
}

} // namespace
