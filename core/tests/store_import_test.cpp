// Importing a Mochi export into a real library file.

#include <fstream>
#include <limits>

#include "core/import/mochi/read.hpp"
#include "core/model/export.hpp"
#include "core/store/importing.hpp"
#include "core/tests/store_fixture.hpp"

namespace kestrin_core::store::testing {
namespace {

using ImportTest = StoreTest;

// The parent is the export's own deck id, not a store id. Leaving it out makes a top-level deck.
// The arguments are moved into the struct in field order.
model::ExportDeck export_deck(std::string id, std::string name,
                              std::optional<std::string> parent = std::nullopt,
                              std::vector<model::ExportCard> cards = {}) {
    return model::ExportDeck{std::move(id), std::move(name), std::move(parent), std::move(cards)};
}

// The parameters stand in a different order from the struct's fields, so that the common short
// calls can stop at the content or the creation time. The tags come last here but second in
// ExportCard.
model::ExportCard export_card(std::string content, std::optional<std::int64_t> created = std::nullopt,
                              std::vector<model::ExportReview> reviews = {},
                              std::vector<std::string> tags = {}) {
    return model::ExportCard{std::move(content), std::move(tags), created, std::move(reviews)};
}

// The text is pasted straight after FROM, so a call can pass a bare table name or a table with a
// WHERE clause. Soft-deleted rows are counted too unless the clause filters on deleted.
std::int64_t count(sqlite3* db, const std::string& sql) { return sql_int(db, "SELECT COUNT(*) FROM " + sql); }

TEST(ImportCreationOrder, ParentsFirst) {
    struct Case {
        std::string name;
        std::vector<model::ExportDeck> decks;
        // Indexes into decks, in the order the decks are to be created.
        std::vector<std::size_t> want;
    };
    // The expected order puts a parent before its children and otherwise follows the listing. An
    // unknown parent id counts as no parent, so "dangling parent" stays {0, 1}. Decks that can
    // never be reached from a root go to the end in listed order: with a under b, b under a and x
    // free, x (1) comes first, then a (0) and b (2).
    const Case cases[] = {
        {"child listed first", {export_deck("c", "C", "p"), export_deck("p", "P")}, {1, 0}},
        {"grandchild first",
         {export_deck("g", "G", "c"), export_deck("c", "C", "p"), export_deck("p", "P")},
         {2, 1, 0}},
        {"same pass after its parent", {export_deck("p", "P"), export_deck("c", "C", "p")}, {0, 1}},
        {"dangling parent", {export_deck("a", "A", "nowhere"), export_deck("b", "B")}, {0, 1}},
        {"cycle comes last",
         {export_deck("a", "A", "b"), export_deck("x", "X"), export_deck("b", "B", "a")},
         {1, 0, 2}},
        {"self parent", {export_deck("s", "S", "s"), export_deck("t", "T")}, {1, 0}},
        {"two passes",
         {export_deck("c2", "C2", "c1"), export_deck("c1", "C1", "p"), export_deck("p", "P"),
          export_deck("q", "Q", "c2")},
         {2, 1, 0, 3}},
    };
    for (const auto& c : cases)
        EXPECT_EQ(importing::creation_order(c.decks), c.want) << c.name;

    // A long chain listed child first is ordered without a pass per deck.
    std::vector<model::ExportDeck> chain;
    // Deck k names deck k + 1 as its parent, which is the worst listing for repeated passes: each
    // pass would place one deck, and 20,001 passes over 20,001 decks come to some 400 million
    // visits.
    const int n = 20'000;
    for (int k = 0; k < n; ++k)
        chain.push_back(export_deck(std::to_string(k), "d", std::to_string(k + 1)));
    chain.push_back(export_deck(std::to_string(n), "root"));
    const auto order = importing::creation_order(chain);
    // The size must hold before front() and back() are read, as both are undefined on an empty
    // vector.
    ASSERT_EQ(order.size(), chain.size());
    // The root was pushed last, so its index is n, and the deepest deck, index 0, has to come out
    // at the end.
    EXPECT_EQ(order.front(), static_cast<std::size_t>(n));
    EXPECT_EQ(order.back(), 0u);
}

TEST_F(ImportTest, WritesDecksCardsAndReviews) {
    // The import is hung under this deck, so an export deck without a parent should get top.id as
    // its parent.
    const auto top = deck("Imports");
    model::Export data;
    // Both numbers come from whoever read the export. The import hands them on in its result
    // unchanged.
    data.skipped = 3;
    data.attachments = 2;
    // The child is listed before its parent to force a reordering. Its name has blanks to trim,
    // and "#Tag" and "tag" must fall together into one tag.
    data.decks.push_back(export_deck("child", "  Verbs ", "lang",
                                     {export_card("run", std::nullopt, {}, {"#Tag", "tag", " other "})}));
    // A blank name, and a card created after its own first review. Of the six reviews, ratings 0
    // and 5 lie outside 1 to 4 and are dropped, which leaves four. The duration of -5 is not kept,
    // but its review is.
    data.decks.push_back(export_deck("lang", "  ", std::nullopt,
                                     {export_card("hola", T0 - 5 * DAY,
                                                  {{T0 - 7 * DAY, 1, 2'000},
                                                   {T0 - 6 * DAY, 3, -5},
                                                   {T0 - DAY, 0, std::nullopt},
                                                   {T0 - DAY, 5, std::nullopt},
                                                   {T0 - DAY, 2, std::nullopt},
                                                   {T0 - DAY, 4, std::nullopt}}),
                                      export_card("later", T0 + DAY), export_card("plain")}));
    // Read after deck("Imports"), which takes a number of its own, so that the difference below
    // belongs to the import alone.
    const std::int64_t seq = change_seq();

    auto got = store.import(data, top.id);
    ASSERT_TRUE(got.ok()) << got.error().message;
    // Two decks, four cards and four reviews share a single step of the sequence, because the
    // import is one write.
    EXPECT_EQ(change_seq(), seq + 1);
    EXPECT_EQ(got->cards, 4u);
    EXPECT_EQ(got->reviews, 4u);
    EXPECT_EQ(got->skipped, 3u);
    EXPECT_EQ(got->attachments, 2u);

    // The result lists decks in creation order, so the parent is at 0 although the export listed
    // it second. The size is asserted first because the references below index into it.
    ASSERT_EQ(got->decks.size(), 2u);
    const model::Deck& lang = got->decks[0];
    const model::Deck& verbs = got->decks[1];
    EXPECT_EQ(lang.name, "Untitled deck");
    EXPECT_EQ(lang.parent_id, top.id);
    EXPECT_EQ(verbs.name, "Verbs");
    EXPECT_EQ(verbs.parent_id, lang.id);
    EXPECT_EQ(lang.created_at, T0);
    // The returned deck has to match the stored row field for field, not just in the fields
    // checked above.
    EXPECT_EQ(*load_deck(db(), verbs.id), verbs);

    // Every row of the import carries the one change sequence number.
    const std::string s = std::to_string(seq + 1);
    // The "Imports" deck carries an earlier number and so is not among the two.
    EXPECT_EQ(count(db(), "decks WHERE dirty = " + s), 2);
    EXPECT_EQ(count(db(), "cards WHERE dirty = " + s), 4);
    EXPECT_EQ(count(db(), "reviews WHERE dirty = " + s), 4);
    // Schedules are found through their cards. A card without reviews has a schedule as well,
    // hence four rows for four cards.
    EXPECT_EQ(count(db(), "schedules WHERE card_id IN (SELECT id FROM cards WHERE dirty = " + s + ")"), 4);

    // The content is placed between single quotes in the SQL, so it must contain none, and it must
    // be unique in the library for the id to be the right one.
    auto card_of = [&](const std::string& content) {
        return sql_text(db(), "SELECT id FROM cards WHERE content = '" + content + "'");
    };
    const std::string hola = card_of("hola");
    // Created no later than its first review; updated now.
    EXPECT_EQ(sql_int(db(), "SELECT created_at FROM cards WHERE id = '" + hola + "'"), T0 - 7 * DAY);
    EXPECT_EQ(sql_int(db(), "SELECT updated_at FROM cards WHERE id = '" + hola + "'"), T0);
    // Ratings 2 and 4 share the time T0 - DAY, so rating is the second sort key to make the result
    // definite: 1 at seven days back, 3 at six, then 2 and 4 at one.
    EXPECT_EQ(
        sql_text(db(), "SELECT group_concat(rating, ',') FROM (SELECT rating FROM reviews WHERE card_id = '" +
                           hola + "' ORDER BY reviewed_at, rating)"),
        "1,3,2,4");
    EXPECT_EQ(sql_text(db(), "SELECT duration_ms FROM reviews WHERE card_id = '" + hola + "' AND rating = 1"),
              "2000");
    // A negative duration is stored as NULL, which sql_text spells "NULL", rather than as zero or
    // as the negative number.
    EXPECT_EQ(sql_text(db(), "SELECT duration_ms FROM reviews WHERE card_id = '" + hola + "' AND rating = 3"),
              "NULL");
    // The schedule is built from the kept reviews: four reps, not the six entries of the export.
    EXPECT_EQ(sql_int(db(), "SELECT reps FROM schedules WHERE card_id = '" + hola + "'"), 4);
    EXPECT_NE(sql_text(db(), "SELECT prior_state FROM reviews WHERE card_id = '" + hola + "' AND rating = 4"),
              "NULL");

    // A creation time in the future is kept, and updated_at follows it.
    const std::string later = card_of("later");
    EXPECT_EQ(sql_int(db(), "SELECT updated_at FROM cards WHERE id = '" + later + "'"), T0 + DAY);
    // Cards without a creation time count up from now, in the order they are written.
    EXPECT_EQ(sql_int(db(), "SELECT created_at FROM cards WHERE id = '" + card_of("plain") + "'"), T0 + 1);
    // "run" is listed first in the export, but its deck is written after the parent deck. "plain"
    // has therefore already taken T0 + 1.
    EXPECT_EQ(sql_int(db(), "SELECT created_at FROM cards WHERE id = '" + card_of("run") + "'"), T0 + 2);
    // The tags were trimmed, stripped of the "#", lowercased, freed of duplicates and sorted:
    // "#Tag", "tag" and " other " give two.
    EXPECT_EQ(sql_text(db(), "SELECT tags FROM cards WHERE id = '" + card_of("run") + "'"),
              R"(["other","tag"])");

    auto listed = store.card(hola);
    ASSERT_TRUE(listed.ok()) << listed.error().message;
    EXPECT_EQ(listed->card.deck_id, lang.id);
}

TEST_F(ImportTest, EmptyExportStillTakesANumber) {
    model::Export data;
    // A count other than zero shows that the skipped number survives even when there is nothing to
    // write.
    data.skipped = 7;
    const std::int64_t seq = change_seq();
    auto got = store.import(data, std::nullopt);
    ASSERT_TRUE(got.ok());
    EXPECT_EQ(*got, (protocol::Imported{{}, 0, 0, 7, 0}));
    // The sequence moves on although no deck, card or review row was added.
    EXPECT_EQ(change_seq(), seq + 1);
}

TEST_F(ImportTest, CyclesAndDanglingParents) {
    model::Export data;
    // a and b name each other as parent, and the parent of c is not in the export.
    data.decks = {export_deck("a", "A", "b"), export_deck("b", "B", "a"), export_deck("c", "C", "gone")};
    auto top = store.import(data, std::nullopt);
    ASSERT_TRUE(top.ok());
    ASSERT_EQ(top->decks.size(), 3u);
    // C counts as a root and is created first. The two decks of the cycle follow in listed order.
    EXPECT_EQ(top->decks[0].name, "C");
    EXPECT_EQ(top->decks[0].parent_id, std::nullopt);
    EXPECT_EQ(top->decks[1].name, "A");
    // When A is created its parent B does not exist yet, so A goes to the top level. B comes next,
    // finds A and is placed under it, which cuts the cycle at one link and keeps the other.
    EXPECT_EQ(top->decks[1].parent_id, std::nullopt);
    EXPECT_EQ(top->decks[2].name, "B");
    EXPECT_EQ(top->decks[2].parent_id, top->decks[1].id);

    // Twice gives two independent copies with the same counts.
    auto again = store.import(data, std::nullopt);
    ASSERT_TRUE(again.ok());
    // Store ids are made anew for each import. The export's ids serve only to link its decks to
    // each other, so a second import does not collide with the first.
    EXPECT_NE(again->decks[0].id, top->decks[0].id);
    EXPECT_EQ(count(db(), "decks WHERE name = 'A' AND deleted = 0"), 2);
}

TEST_F(ImportTest, RefusedImportsWriteNothing) {
    model::Export data;
    std::vector<model::ExportCard> cards;
    // Twelve cards, so that the failure below strikes with nine cards already written and more
    // still to come.
    for (int k = 0; k < 12; ++k)
        cards.push_back(export_card("import-" + std::to_string(k), std::nullopt, {{T0 - DAY, 3, 1'000}}));
    data.decks = {export_deck("d", "D", std::nullopt, cards)};

    const auto gone = deck("Gone");
    ASSERT_TRUE(store.delete_deck(gone.id).ok());
    // Taken after the deletion, which uses a number itself. From here until the last import the
    // sequence must stand still.
    const std::int64_t seq = change_seq();
    const std::int64_t decks_before = count(db(), "decks");

    // A deleted parent and one that never existed are refused with the same error, so a caller
    // can't tell them apart.
    for (const std::string& parent : {gone.id, std::string("01NOSUCHDECK")}) {
        auto refused = store.import(data, parent);
        ASSERT_FALSE(refused.ok());
        EXPECT_EQ(refused.error(), Error::not_found("deck", parent));
    }

    // A storage failure at the tenth card rolls back everything written before it.
    sql_exec(
        db(),
        "CREATE TRIGGER fail_tenth BEFORE INSERT ON cards WHEN (SELECT COUNT(*) FROM cards WHERE content "
        "LIKE 'import-%') >= 9 BEGIN SELECT RAISE(ABORT, 'the tenth card'); END");
    // The trigger runs before each insert and counts the cards already there, so it first fires at
    // the tenth. RAISE(ABORT) undoes just the failing statement and leaves the transaction open.
    // The nine earlier cards vanish only if the import rolls back itself.
    auto failed = store.import(data, std::nullopt);
    ASSERT_FALSE(failed.ok());
    EXPECT_EQ(failed.error().code, base::Code::Storage);
    EXPECT_EQ(change_seq(), seq);
    EXPECT_EQ(count(db(), "decks"), decks_before);
    EXPECT_EQ(count(db(), "cards WHERE content LIKE 'import-%'"), 0);
    EXPECT_EQ(count(db(), "reviews"), 0);

    sql_exec(db(), "DROP TRIGGER fail_tenth");
    // The same data goes in once the trigger is gone. It takes seq + 1, which shows that the three
    // failed attempts used up no number and left no transaction open.
    auto landed = store.import(data, std::nullopt);
    ASSERT_TRUE(landed.ok()) << landed.error().message;
    EXPECT_EQ(landed->cards, 12u);
    EXPECT_EQ(change_seq(), seq + 1);
}

// The reader saturates outside times to the 64-bit range; the import and the schedule
// rebuild must take them as they are, without wrapping around.
TEST_F(ImportTest, TimesAtTheEdgesOfTheRange) {
    constexpr std::int64_t MIN = std::numeric_limits<std::int64_t>::min();
    constexpr std::int64_t MAX = std::numeric_limits<std::int64_t>::max();
    // One millisecond below the limit leaves the creation counter exactly one step before it has
    // to stop.
    store.set_clock(MAX - 1);
    model::Export data;
    // The reviews are listed out of time order, and the gap from MIN to MAX does not fit in a
    // signed 64-bit number. A plain subtraction of the two times would overflow.
    data.decks = {
        export_deck("d", "D", std::nullopt,
                    {export_card("far apart", MAX, {{MIN, 1, MAX}, {MAX, 3, 0}, {0, 2, std::nullopt}}),
                     export_card("no time 1"), export_card("no time 2")})};
    auto got = store.import(data, std::nullopt);
    ASSERT_TRUE(got.ok()) << got.error().message;
    EXPECT_EQ(got->reviews, 3u);

    auto created = [&](const std::string& content) {
        return sql_int(db(), "SELECT created_at FROM cards WHERE content = '" + content + "'");
    };
    // The creation time MAX is pulled back to the earliest review, here the lowest value there is.
    EXPECT_EQ(created("far apart"), MIN);
    // The creation counter stops at the end of the range instead of wrapping.
    EXPECT_EQ(created("no time 1"), MAX);
    EXPECT_EQ(created("no time 2"), MAX);
    const std::string far = sql_text(db(), "SELECT id FROM cards WHERE content = 'far apart'");
    EXPECT_EQ(sql_int(db(), "SELECT reps FROM schedules WHERE card_id = '" + far + "'"), 3);
    // The review at MAX is second in the list and the one at 0 is last, so the schedule must go by
    // review time and not by position.
    EXPECT_EQ(sql_int(db(), "SELECT last_review FROM schedules WHERE card_id = '" + far + "'"), MAX);
    // Adding an interval to a last review at MAX would wrap to a negative number if the sum were
    // not held at the limit.
    EXPECT_GE(sql_int(db(), "SELECT due FROM schedules WHERE card_id = '" + far + "'"), 0);
    auto view = store.card(far);
    ASSERT_TRUE(view.ok()) << view.error().message;
    // The later of creation time and clock wins: MIN against MAX - 1.
    EXPECT_EQ(view->card.updated_at, MAX - 1);
}

TEST_F(ImportTest, FromAFileOnDisk) {
    const auto file = dir.path / "library.edn";
    // The unnamed stream is destroyed at the end of this statement, which flushes and closes the
    // file before it is read. In the raw string "\n" stays as two characters, so turning it into a
    // line break is left to the reader.
    std::ofstream(file) << R"({:decks [{:id "d" :name "Capitals"
                                        :cards [{:content "France?\n---\nParis\n\n#geo"
                                                 :reviews [{:date #inst "2026-03-01T08:00:00Z" :remembered? true}]}
                                                {:content "Spain?" :trashed? true}]}]})";
    auto data = import::mochi::read(file.string());
    ASSERT_TRUE(data.ok()) << data.error().message;
    // The export is moved into the import, so data must not be used after this line.
    auto got = store.import(std::move(*data), std::nullopt);
    ASSERT_TRUE(got.ok()) << got.error().message;
    EXPECT_EQ(got->cards, 1u);
    EXPECT_EQ(got->reviews, 1u);
    // The trashed card is counted by the reader as skipped and never reaches the store.
    EXPECT_EQ(got->skipped, 1u);
    auto cards = store.cards(protocol::CardQuery{});
    ASSERT_TRUE(cards.ok()) << cards.error().message;
    ASSERT_EQ(cards->size(), 1u);
    // The closing "#geo" line has become a tag, and it is gone from the content together with the
    // blank line before it.
    EXPECT_EQ((*cards)[0].card.content, "France?\n---\nParis");
    EXPECT_EQ((*cards)[0].card.tags, std::vector<std::string>{"geo"});
    // The file gives no creation time, so the card is dated back to its one review:
    // 2026-03-01T08:00:00Z in milliseconds.
    EXPECT_EQ((*cards)[0].card.created_at, 1'772'352'000'000);
}

} // namespace
} // namespace kestrin_core::store::testing
