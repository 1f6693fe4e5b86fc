// Cards and tags: batches, updates, deletion, the filtered and sorted list and the tag summary.

#include "core/tests/store_fixture.hpp"

// Queries name only the members a case sets; the rest stay absent.
#pragma GCC diagnostic ignored "-Wmissing-field-initializers"

namespace kestrin_core::store::testing {
namespace {

using CardsTest = StoreTest;

// Keeps the order of the views, so one comparison with a list of ids checks both which cards came
// back and how they were sorted.
std::vector<std::string> ids_of(const std::vector<model::CardView>& views) {
    std::vector<std::string> ids;
    for (const auto& v : views)
        ids.push_back(v.card.id);
    return ids;
}

TEST_F(CardsTest, ABatchSharesOneNumberAndKeepsItsOrder) {
    auto d = deck("D");
    // Read after the deck is made, because creating a deck takes a change number of its own.
    std::int64_t seq = change_seq();
    // The first card's tags all shrink under normalising: "#Vocab " and "vocab" both become
    // "vocab" and are kept once, while "##" leaves nothing and is dropped. The third card has
    // empty content and unsorted tags.
    auto made = store.create_cards(
        {{{d.id, "one\n---\n1", {"#Vocab ", "vocab", "##"}}, {d.id, "two", {}}, {d.id, "", {"b", "A"}}}});
    ASSERT_TRUE(made.ok());
    ASSERT_EQ(made->size(), 3u);
    EXPECT_EQ(change_seq(), seq + 1);
    // The clock stands still at T0, yet the three cards get T0, T0 + 1 and T0 + 2, so creation
    // time alone tells their order within the batch.
    for (std::size_t i = 0; i < 3; ++i) {
        const auto& v = (*made)[i];
        EXPECT_EQ(v.card.created_at, T0 + static_cast<std::int64_t>(i));
        EXPECT_EQ(v.card.updated_at, v.card.created_at);
        EXPECT_EQ(v.schedule,
                  (model::Schedule{model::State::New, v.card.created_at, 0, 0, 0, 0, std::nullopt}));
        // Each row carries the batch's single number in its dirty column, not one number per card.
        EXPECT_EQ(sql_int(db(), "SELECT dirty FROM cards WHERE id = '" + v.card.id + "'"), seq + 1);
        // Ids rise as strings along the batch, so sorting by id gives creation order too.
        if (i) {
            EXPECT_LT((*made)[i - 1].card.id, v.card.id);
        }
    }
    EXPECT_EQ((*made)[0].card.tags, std::vector<std::string>{"vocab"});
    EXPECT_EQ((*made)[0].sides, (std::vector<std::string>{"one", "1"}));
    // "b" and "A" come back lower-cased and sorted, not in the order given.
    EXPECT_EQ((*made)[2].card.tags, (std::vector<std::string>{"a", "b"}));
    // Empty content still yields one side, an empty one, rather than no sides.
    EXPECT_EQ((*made)[2].sides, std::vector<std::string>{""});
    EXPECT_EQ(sql_text(db(), "SELECT tags FROM cards WHERE id = '" + (*made)[2].card.id + "'"),
              "[\"a\",\"b\"]");
    // A card without tags stores an empty JSON array, not a null or an empty string.
    EXPECT_EQ(sql_text(db(), "SELECT tags FROM cards WHERE id = '" + (*made)[1].card.id + "'"), "[]");
}

TEST_F(CardsTest, ABatchWithABadDeckWritesNothing) {
    auto good = deck("Good");
    auto gone = deck("Gone");
    // A deleted deck keeps its row, so this covers an id that exists in the table but must count
    // as missing.
    ASSERT_TRUE(store.delete_deck(gone.id).ok());
    std::int64_t seq = change_seq();
    // Compared with the count beforehand and not with zero, since the fixture's cards that are
    // marked deleted still have rows.
    std::int64_t cards = sql_int(db(), "SELECT COUNT(*) FROM cards");
    auto made = store.create_cards({{{good.id, "fine", {}}, {gone.id, "lost", {}}, {"missing", "lost", {}}}});
    ASSERT_FALSE(made.ok());
    // Two entries are bad; the error names the first in batch order. The good entry stands before
    // both, so the count below shows that it was not left behind.
    EXPECT_EQ(made.error(), Error::not_found("deck", gone.id));
    EXPECT_EQ(change_seq(), seq);
    EXPECT_EQ(sql_int(db(), "SELECT COUNT(*) FROM cards"), cards);

    // An empty batch writes nothing yet still takes its number.
    auto none = store.create_cards({});
    ASSERT_TRUE(none.ok());
    EXPECT_TRUE(none->empty());
    // The refused batch took no number, so this one step comes from the empty batch alone.
    EXPECT_EQ(change_seq(), seq + 1);
}

TEST_F(CardsTest, UpdateReplacesOnlyWhatIsGiven) {
    auto a = deck("A");
    auto b = deck("B");
    auto c = card(a.id, "front\n---\nback", {"x", "y"});
    // Answered first, so that the schedule compared below belongs to a card with a review behind
    // it and not to an untouched new one.
    answer(c.card.id, true);
    auto before = *store.card(c.card.id);

    std::int64_t seq = change_seq();
    auto tags_only =
        store.update_card({c.card.id, std::nullopt, std::vector<std::string>{"Word", "#word"}, std::nullopt});
    ASSERT_TRUE(tags_only.ok());
    EXPECT_EQ(tags_only->card.tags, std::vector<std::string>{"word"});
    EXPECT_EQ(tags_only->card.content, "front\n---\nback");
    // The clock has not moved, so the update steps one past the stored T0. The two updates that
    // follow reach T0 + 2 and T0 + 3 in the same way.
    EXPECT_EQ(tags_only->card.updated_at, T0 + 1);
    EXPECT_EQ(tags_only->schedule, before.schedule);
    EXPECT_EQ(change_seq(), seq + 1);

    // An empty tag list is a value and clears the tags; std::nullopt would have kept them.
    auto moved = store.update_card({c.card.id, std::string("new"), std::vector<std::string>{}, b.id});
    ASSERT_TRUE(moved.ok());
    EXPECT_EQ(moved->card.deck_id, b.id);
    EXPECT_EQ(moved->card.content, "new");
    EXPECT_TRUE(moved->card.tags.empty());
    EXPECT_EQ(moved->sides, std::vector<std::string>{"new"});
    EXPECT_EQ(moved->card.created_at, c.card.created_at);

    // With no member given the card is still written: it gets a later updated_at and takes the
    // third number since seq was read.
    auto nothing = store.update_card({c.card.id, std::nullopt, std::nullopt, std::nullopt});
    ASSERT_TRUE(nothing.ok());
    EXPECT_EQ(nothing->card.updated_at, T0 + 3);
    EXPECT_EQ(change_seq(), seq + 3);

    // The card moved to the other deck above, so it outlives this deletion and the next error can
    // only be about the target deck.
    ASSERT_TRUE(store.delete_deck(a.id).ok());
    auto to_deleted = store.update_card({c.card.id, std::nullopt, std::nullopt, a.id});
    ASSERT_FALSE(to_deleted.ok());
    EXPECT_EQ(to_deleted.error(), Error::not_found("deck", a.id));
}

TEST_F(CardsTest, DeletedCardsAreGoneForEveryOperation) {
    auto d = deck("D");
    auto c = card(d.id, "q");
    answer(c.card.id, true);
    std::int64_t seq = change_seq();
    ASSERT_TRUE(store.delete_card(c.card.id).ok());
    EXPECT_EQ(change_seq(), seq + 1);
    // Deleting only marks the row. It stays in the table with the new change number in dirty, and
    // the card's review stays as well.
    EXPECT_EQ(sql_int(db(), "SELECT deleted FROM cards WHERE id = '" + c.card.id + "'"), 1);
    EXPECT_EQ(sql_int(db(), "SELECT dirty FROM cards WHERE id = '" + c.card.id + "'"), seq + 1);
    EXPECT_EQ(sql_int(db(), "SELECT COUNT(*) FROM reviews WHERE card_id = '" + c.card.id + "'"), 1);

    Error gone = Error::not_found("card", c.card.id);
    EXPECT_EQ(store.card(c.card.id).error(), gone);
    EXPECT_EQ(store.delete_card(c.card.id).error(), gone);
    EXPECT_EQ(store.update_card({c.card.id, std::string("x"), std::nullopt, std::nullopt}).error(), gone);
    EXPECT_EQ(store.answer({c.card.id, true, std::nullopt}).error(), gone);
    EXPECT_EQ(store.history(c.card.id).error(), gone);
    // Still the number taken by the deletion itself: the refused calls in between wrote nothing.
    EXPECT_EQ(change_seq(), seq + 1);
    EXPECT_TRUE(store.cards({})->empty());
}

TEST_F(CardsTest, ListFiltersByScopeSearchTagAndDue) {
    auto top = deck("Top");
    auto sub = deck("Sub", top.id);
    auto other = deck("Other");
    auto c1 = card(top.id, "Hola amigo", {"spanish"});
    // The capital É is deliberate: only ASCII letters fold in a search, so "école" must find the
    // third card and pass over this one.
    auto c2 = card(sub.id, "HOLA again\n---\nÉcole", {"spanish", "greeting"});
    auto c3 = card(other.id, "école", {"french"});
    auto c4 = card(other.id, "due one");
    answer(c4.card.id, false); // learning, due now

    struct Case {
        const char* name;
        protocol::CardQuery query;
        std::vector<std::string> ids;
    };
    // An empty search matches everything, but a tag that normalises to nothing matches no card.
    // The new cards count as due today because their schedule starts at their creation time.
    // Filters combine, so the last case keeps the one card that passes all three.
    const Case cases[] = {
        {"all", {}, {c1.card.id, c2.card.id, c3.card.id, c4.card.id}},
        {"deck with sub-decks", {.deck_id = top.id}, {c1.card.id, c2.card.id}},
        {"sub-deck alone", {.deck_id = sub.id}, {c2.card.id}},
        {"ascii search folds case", {.q = "hola"}, {c1.card.id, c2.card.id}},
        {"non-ascii search keeps case", {.q = "école"}, {c3.card.id}},
        {"empty search", {.q = ""}, {c1.card.id, c2.card.id, c3.card.id, c4.card.id}},
        {"tag is normalised", {.tag = " #SPANISH"}, {c1.card.id, c2.card.id}},
        {"blank tag matches nothing", {.tag = "#"}, {}},
        {"due today", {.due = true}, {c1.card.id, c2.card.id, c3.card.id, c4.card.id}},
        {"due false is no filter", {.due = false}, {c1.card.id, c2.card.id, c3.card.id, c4.card.id}},
        {"desc", {.desc = true}, {c4.card.id, c3.card.id, c2.card.id, c1.card.id}},
        {"limit and offset", {.limit = 2, .offset = 1}, {c2.card.id, c3.card.id}},
        {"limit 0", {.limit = 0}, {}},
        {"combined", {.deck_id = top.id, .q = "again", .tag = "greeting"}, {c2.card.id}},
    };
    for (const Case& c : cases) {
        auto list = store.cards(c.query);
        ASSERT_TRUE(list.ok()) << c.name << ": " << list.error().message;
        EXPECT_EQ(ids_of(*list), c.ids) << c.name;
    }

    // A new card created later than the day's end is not due today.
    store.set_clock(T0 + 2 * DAY);
    // Made with the clock two days ahead and queried after it is set back to T0, so its due time
    // lies beyond today.
    auto future = card(other.id, "future");
    store.set_clock(T0);
    auto due = ids_of(*store.cards({.due = true}));
    EXPECT_EQ(std::count(due.begin(), due.end(), future.card.id), 0);
    EXPECT_EQ(due.size(), 4u);

    EXPECT_EQ(store.cards({.deck_id = "nope"}).error(), Error::not_found("deck", "nope"));
}

TEST_F(CardsTest, DefaultPageIsFiftyOldestFirst) {
    auto d = deck("D");
    std::vector<protocol::NewCard> batch(60, protocol::NewCard{d.id, "c", {}});
    auto made = store.create_cards({batch});
    ASSERT_TRUE(made.ok());
    auto list = store.cards({});
    ASSERT_EQ(list->size(), 50u);
    EXPECT_EQ(list->front().card.id, made->front().card.id);
    // Index 49 is the fiftieth of the 60 cards made, so the page is the oldest fifty and not the
    // newest.
    EXPECT_EQ(list->back().card.id, (*made)[49].card.id);
}

TEST_F(CardsTest, OtherOrdersSortEverythingThenPage) {
    auto d = deck("D");
    std::vector<protocol::NewCard> batch;
    // Names run from "Card 20" down to "Card 1", so name order is the reverse of creation order
    // and an unsorted list can't pass.
    for (int i = 1; i <= 20; ++i)
        batch.push_back({d.id, "Card " + std::to_string(21 - i), {}});
    auto made = store.create_cards({batch});
    ASSERT_TRUE(made.ok());
    // Sorting must come before paging: taking this page by age first would give "Card 10" down to
    // "Card 6". The numbers also compare by value, because plain text order would put "Card 10" to
    // "Card 19" ahead of "Card 2".
    auto page = store.cards({.limit = 5, .offset = 10, .sort = protocol::CardSort::Name});
    ASSERT_TRUE(page.ok());
    std::vector<std::string> titles;
    for (const auto& v : *page)
        titles.push_back(v.card.content);
    EXPECT_EQ(titles, (std::vector<std::string>{"Card 11", "Card 12", "Card 13", "Card 14", "Card 15"}));
    auto desc = store.cards({.limit = 2, .sort = protocol::CardSort::Name, .desc = true});
    EXPECT_EQ(desc->front().card.content, "Card 20");
    // An offset past the end gives an empty list, not an error.
    auto beyond = store.cards({.offset = 100, .sort = protocol::CardSort::Due});
    EXPECT_TRUE(beyond->empty());
}

TEST_F(CardsTest, DamagedTagsCostOnlyThatCardItsTags) {
    auto d = deck("D");
    auto good = card(d.id, "good", {"kept"});
    auto bad = card(d.id, "bad", {"lost"});
    // Text that isn't JSON, an object, an array of numbers and a bare string. The last one spells
    // the tag searched for below, yet must not match because it is not an array.
    for (const char* damaged : {"not json", "{\"a\":1}", "[1,2]", "\"kept\""}) {
        sql_exec(db(),
                 std::string("UPDATE cards SET tags = '") + damaged + "' WHERE id = '" + bad.card.id + "'");
        auto list = store.cards({});
        ASSERT_TRUE(list.ok()) << damaged << ": " << list.error().message;
        // The damaged card stays in the list; it merely shows no tags.
        ASSERT_EQ(list->size(), 2u);
        EXPECT_TRUE((*list)[1].card.tags.empty()) << damaged;
        EXPECT_EQ((*list)[0].card.tags, std::vector<std::string>{"kept"});
        auto tagged = store.cards({.tag = "kept"});
        ASSERT_TRUE(tagged.ok()) << damaged;
        EXPECT_EQ(ids_of(*tagged), std::vector<std::string>{good.card.id}) << damaged;
        auto tags = store.tags(std::nullopt);
        ASSERT_TRUE(tags.ok()) << damaged;
        ASSERT_EQ(tags->size(), 1u) << damaged;
        EXPECT_EQ(tags->front().tag, "kept");
        EXPECT_EQ(tags->front().cards, 1u);
    }
}

TEST_F(CardsTest, TagSummaryPutsTheDecksTagsFirst) {
    auto a = deck("A");
    auto b = deck("B");
    card(a.id, "1", {"old", "shared"});
    // The clock moves between cards so that the last-used times in the summary differ.
    store.set_clock(T0 + 10);
    card(b.id, "2", {"recent", "shared"});
    store.set_clock(T0 + 20);
    // A tag carried only by a deleted card must vanish from the summary, although its time would
    // have been the latest.
    auto gone = card(b.id, "3", {"ghost"});
    ASSERT_TRUE(store.delete_card(gone.card.id).ok());

    auto all = store.tags(std::nullopt);
    ASSERT_TRUE(all.ok());
    // Latest use comes first. At T0 + 10 "recent" goes before "shared" although "shared" is on
    // more cards, so the count doesn't decide the order.
    EXPECT_EQ(*all, (std::vector<protocol::TagSummary>{
                        {"recent", 1, T0 + 10}, {"shared", 2, T0 + 10}, {"old", 1, T0}}));

    auto for_a = store.tags(a.id);
    ASSERT_TRUE(for_a.ok());
    // The deck only changes the order: its own tags lead, then the rest. Counts and times still
    // span the library, so "shared" keeps 2 cards and the time of its use in the other deck.
    EXPECT_EQ(*for_a, (std::vector<protocol::TagSummary>{
                          {"shared", 2, T0 + 10}, {"old", 1, T0}, {"recent", 1, T0 + 10}}));
    EXPECT_EQ(store.tags(std::string("nope")).error(), Error::not_found("deck", "nope"));
}

} // namespace
} // namespace kestrin_core::store::testing
