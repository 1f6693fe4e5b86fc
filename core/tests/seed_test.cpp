// The sample library of the temporary home.

#include "core/base.hpp"
#include "core/home.hpp"
#include "core/seed.hpp"
#include "core/tests/store_fixture.hpp"

#pragma GCC diagnostic ignored "-Wmissing-field-initializers"

namespace kestrin_core::store::testing {
namespace {

TEST(SampleLibrary, HasAMonthOfMadeUpHistory) {
    TempDir dir;
    // Taken before seeding, this gives the lower bound for the creation time checked below; a
    // second reading afterwards gives the upper one.
    std::int64_t before = now_ms();
    ASSERT_TRUE(seed::sample_library(dir.path).ok());
    Store store = open_store(dir.path / "kestrin.db");
    EXPECT_FALSE(store.clock());
    sqlite3* db = store.conn();

    auto decks = *store.decks();
    ASSERT_EQ(decks.size(), 3u);
    // The decks come back sorted by name, and the indexes used from here on rely on that order.
    EXPECT_EQ(decks[0].deck.name, "Kestrin basics");
    EXPECT_EQ(decks[1].deck.name, "Python");
    EXPECT_EQ(decks[2].deck.name, "Spanish");
    const auto& python = decks[1];
    const auto& spanish = decks[2];
    EXPECT_EQ(spanish.cards, 6u);
    EXPECT_EQ(python.cards, 3u);
    // 2,592,000,000 ms is 30 days of 86,400,000 ms. The deck must be dated 30 days before some
    // moment between the two clock readings, so the check holds however long seeding takes.
    EXPECT_GE(spanish.deck.created_at, before - 2'592'000'000);
    EXPECT_LE(spanish.deck.created_at, now_ms() - 2'592'000'000);

    auto es = *store.cards({.deck_id = spanish.deck.id});
    ASSERT_EQ(es.size(), 6u);
    EXPECT_EQ(es[0].sides, (std::vector<std::string>{"**la biblioteca**", "the library"}));
    EXPECT_EQ(es[0].card.tags, (std::vector<std::string>{"places", "vocab"}));
    EXPECT_EQ(es[3].sides.size(), 3u);
    // The indexes count from 0; the message adds 1 to name the card by its place in the deck.
    for (std::size_t n : {3u, 5u})
        EXPECT_EQ(es[n].schedule.state, model::State::New) << n + 1;
    // Two answers without a lapse can still leave a card in learning, so the state doesn't follow
    // from the number of reps alone.
    EXPECT_EQ(es[4].schedule.state, model::State::Learning);
    EXPECT_EQ(es[4].schedule.reps, 2u);
    EXPECT_EQ(es[4].schedule.lapses, 0u);
    EXPECT_EQ(es[0].schedule.reps, 2u);
    EXPECT_EQ(es[2].schedule.reps, 1u);

    auto py = *store.cards({.deck_id = python.deck.id});
    for (const auto& v : py)
        EXPECT_EQ(v.card.tags, (std::vector<std::string>{"programming", "python"}));
    // Two programming cards were first rated today: the deck may introduce 18 more, and has one.
    EXPECT_EQ(py[0].schedule.reps, 1u);
    EXPECT_EQ(py[1].schedule.reps, 1u);
    // Of the three cards two are rated, so the one left is fewer than the 18 still allowed and is
    // counted in full.
    EXPECT_EQ(python.new_, 1u);

    EXPECT_EQ(sql_int(db, "SELECT COUNT(*) FROM reviews"), 9);
    // The same count as above with the filter added means that each review lasts 4000 ms.
    EXPECT_EQ(sql_int(db, "SELECT COUNT(*) FROM reviews WHERE duration_ms = 4000"), 9);
}

TEST(SampleLibrary, FillsTheTemporaryHome) {
    TempDir dir;
    auto home = dir.path / "temp-home";
    ::testing::internal::CaptureStderr();
    // The seeding function is passed in, and the capture must already be running, since the notice
    // is written during this call.
    prepare_temp_home(home, seed::sample_library);
    std::string err = ::testing::internal::GetCapturedStderr();
    EXPECT_EQ(err, "kestrin: temp library at " + home.string() + "\n");
    // Opening the library afresh shows that the decks were stored on disk.
    Store store = open_store(home / "kestrin.db");
    EXPECT_EQ(store.decks()->size(), 3u);
}

} // namespace
} // namespace kestrin_core::store::testing
