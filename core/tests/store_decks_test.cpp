// Decks: names, moves, deletion of a subtree, and the list with its counts.

#include "core/tests/store_fixture.hpp"

namespace kestrin_core::store::testing {
namespace {

using DecksTest = StoreTest;

// The row must exist and its number must not be null, since sql_int can't turn "" or "NULL" into a
// number and std::stoll throws. The table name is pasted into the SQL as it stands.
std::int64_t dirty_of(sqlite3* db, const std::string& table, const std::string& id) {
    return sql_int(db, "SELECT dirty FROM " + table + " WHERE id = '" + id + "'");
}

// The pointer points into the list passed in, so that list must outlive it. Null means the deck
// isn't listed, which some tests check for.
const model::DeckSummary* find(const std::vector<model::DeckSummary>& list, const std::string& id) {
    for (const auto& s : list)
        if (s.deck.id == id)
            return &s;
    return nullptr;
}

TEST_F(DecksTest, NamesAreTrimmedAndMustNotBeEmpty) {
    auto d = deck("  Spanish \t");
    EXPECT_EQ(d.name, "Spanish");
    EXPECT_EQ(d.created_at, T0);
    EXPECT_EQ(d.updated_at, T0);
    EXPECT_FALSE(d.parent_id);
    // Reads the row back, so the trimmed name is checked in the file and not only in the value
    // returned.
    EXPECT_EQ(*load_deck(db(), d.id), d);

    std::int64_t seq = change_seq();
    // U+3000 is the ideographic space, so trimming has to know more than ASCII blanks.
    for (const char* blank : {"", "   ", "\t\n", "\u3000"}) {
        auto created = store.create_deck({blank, std::nullopt});
        ASSERT_FALSE(created.ok()) << blank;
        EXPECT_EQ(created.error(), Error::invalid_params("deck name can't be empty"));
        auto renamed = store.update_deck({d.id, std::string(blank), std::nullopt});
        ASSERT_FALSE(renamed.ok());
        EXPECT_EQ(renamed.error(), Error::invalid_params("deck name can't be empty"));
    }
    // Neither the refused creations nor the refused renames took a number.
    EXPECT_EQ(change_seq(), seq);
}

// Adding to a deck by name finds a live deck of that name anywhere in the tree, as the tool
// matches names, in the same step that would otherwise make it.
TEST_F(DecksTest, CreateOrExistingFindsALiveDeckByName) {
    auto top = deck("Top");
    // Nested on purpose: a search among top-level decks alone would miss it.
    auto spanish = deck("Spanish", top.id);
    auto gone = deck("Gone");
    ASSERT_TRUE(store.delete_deck(gone.id).ok());
    // The store trims names on the way in, so a padded name has to be written with SQL. Finding it
    // shows that stored names are trimmed for the comparison as well as the one asked for.
    sql_exec(db(), "UPDATE decks SET name = '\tpadded ' WHERE id = '" + deck("x").id + "'");
    struct Case {
        std::string name;
        std::optional<std::string> found; // none: a new deck is made
    };
    const Case cases[] = {
        {"Spanish", spanish.id},  {"  sPANISH\t", spanish.id}, {"top", top.id},
        {"Padded", std::nullopt}, // replaced below by the id of the deck named with padding
        {"Gone", std::nullopt},   {"España", std::nullopt},
    };
    // Taken by value so that the id of the padded deck, known only at run time, can be filled in.
    for (Case c : cases) {
        if (c.name == "Padded")
            c.found = sql_text(db(), "SELECT id FROM decks WHERE name = '\tpadded '");
        std::int64_t seq = change_seq();
        auto got = store.create_deck({c.name, std::nullopt, true});
        ASSERT_TRUE(got.ok()) << c.name << ": " << got.error().message;
        if (c.found) {
            EXPECT_EQ(got->id, *c.found) << c.name;
            EXPECT_EQ(change_seq(), seq) << c.name << ": finding a deck writes nothing";
        } else {
            // This matters for "Gone": a deleted deck of that name must be neither found nor
            // revived, so a new one is made.
            EXPECT_NE(got->id, gone.id) << c.name;
            EXPECT_EQ(got->name, c.name);
            EXPECT_EQ(change_seq(), seq + 1) << c.name;
        }
    }
    // Without the flag a second deck of the same name is made, as before.
    auto second = store.create_deck({"Spanish", std::nullopt});
    ASSERT_TRUE(second.ok());
    EXPECT_NE(second->id, spanish.id);
}

TEST_F(DecksTest, ParentsMustBeLiveDecks) {
    auto gone = deck("Gone");
    ASSERT_TRUE(store.delete_deck(gone.id).ok());
    // One deck that was deleted and one that never existed; callers get the same error for both.
    for (const std::string& parent : {gone.id, std::string("01NOSUCHDECK0000000000000")}) {
        auto created = store.create_deck({"Child", parent});
        ASSERT_FALSE(created.ok());
        EXPECT_EQ(created.error(), Error::not_found("deck", parent));
    }
    auto top = deck("Top");
    // The outer optional says whether the parent changes at all, the inner one holds the new
    // parent.
    auto moved = store.update_deck({top.id, std::nullopt, std::optional<std::string>(gone.id)});
    ASSERT_FALSE(moved.ok());
    EXPECT_EQ(moved.error(), Error::not_found("deck", gone.id));
}

TEST_F(DecksTest, UpdateChecksInOrderAndAlwaysWrites) {
    auto a = deck("A");
    auto b = deck("B", a.id);
    auto c = deck("C", b.id);
    auto sibling = deck("S");

    // A missing deck before an empty name, an empty name before a bad parent.
    auto missing = store.update_deck({"nope", std::string(" "), std::optional<std::string>("nope2")});
    EXPECT_EQ(missing.error(), Error::not_found("deck", "nope"));
    auto empty = store.update_deck({a.id, std::string(" "), std::optional<std::string>("nope2")});
    EXPECT_EQ(empty.error().message, "deck name can't be empty");

    // The deck itself, its child and its grandchild: the check has to cover the whole chain, not
    // just the direct parent.
    for (const std::string& inside : {a.id, b.id, c.id}) {
        auto r = store.update_deck({a.id, std::nullopt, std::optional<std::string>(inside)});
        ASSERT_FALSE(r.ok());
        EXPECT_EQ(r.error(), Error::invalid_params("a deck can't be moved inside itself"));
    }

    auto under_sibling = store.update_deck({b.id, std::nullopt, std::optional<std::string>(sibling.id)});
    ASSERT_TRUE(under_sibling.ok());
    EXPECT_EQ(under_sibling->parent_id, sibling.id);
    // std::in_place builds an outer optional that is set and holds an empty inner one, which means
    // "move to the top level". A plain std::nullopt here would mean "leave the parent alone".
    auto to_top =
        store.update_deck({b.id, std::nullopt, std::optional<std::optional<std::string>>(std::in_place)});
    ASSERT_TRUE(to_top.ok());
    EXPECT_FALSE(to_top->parent_id);

    // Nothing to change still raises updated_at past the old value and takes a number.
    std::int64_t seq = change_seq();
    auto same = store.update_deck({c.id, std::nullopt, std::nullopt});
    ASSERT_TRUE(same.ok());
    EXPECT_EQ(same->name, "C");
    EXPECT_EQ(same->parent_id, b.id);
    EXPECT_EQ(same->created_at, T0);
    // The clock is still at T0, so the time is the old value plus one. It also shows that the two
    // moves of the parent deck left this deck's own time at T0.
    EXPECT_EQ(same->updated_at, T0 + 1);
    EXPECT_EQ(change_seq(), seq + 1);
    EXPECT_EQ(dirty_of(db(), "decks", c.id), seq + 1);

    store.set_clock(T0 + DAY);
    auto later = store.update_deck({c.id, std::string("Renamed"), std::nullopt});
    // Once the clock is ahead of the stored T0 + 1, its time is used as it is, not one past the
    // old value.
    EXPECT_EQ(later->updated_at, T0 + DAY);
    EXPECT_EQ(later->name, "Renamed");
}

TEST_F(DecksTest, DeletingMarksTheWholeSubtreeWithOneNumber) {
    auto a = deck("A");
    auto b = deck("B", a.id);
    auto c = deck("C", b.id);
    auto other = deck("Other");
    auto ca = card(a.id, "a");
    auto cc = card(c.id, "c");
    auto co = card(other.id, "o");
    // Gives the deepest card a review and a schedule, so the checks below can show that deletion
    // keeps both.
    answer(cc.card.id, true);
    std::int64_t reviews = sql_int(db(), "SELECT COUNT(*) FROM reviews");

    // Moved past the creation times, so that the deleted rows must show exactly the time of the
    // deletion.
    store.set_clock(T0 + 5);
    std::int64_t seq = change_seq();
    ASSERT_TRUE(store.delete_deck(a.id).ok());
    EXPECT_EQ(change_seq(), seq + 1);
    // Decks at all three levels and the cards at the top and bottom of the tree, all of which must
    // share one number and one time.
    for (const auto& [table, id] : {std::pair{"decks", a.id},
                                    {"decks", b.id},
                                    {"decks", c.id},
                                    {"cards", ca.card.id},
                                    {"cards", cc.card.id}}) {
        EXPECT_EQ(sql_int(db(), std::string("SELECT deleted FROM ") + table + " WHERE id = '" + id + "'"), 1)
            << id;
        EXPECT_EQ(dirty_of(db(), table, id), seq + 1) << id;
        EXPECT_EQ(sql_int(db(), std::string("SELECT updated_at FROM ") + table + " WHERE id = '" + id + "'"),
                  T0 + 5);
    }
    EXPECT_EQ(sql_int(db(), "SELECT deleted FROM decks WHERE id = '" + other.id + "'"), 0);
    EXPECT_EQ(sql_int(db(), "SELECT deleted FROM cards WHERE id = '" + co.card.id + "'"), 0);
    EXPECT_EQ(sql_int(db(), "SELECT COUNT(*) FROM reviews"), reviews);
    EXPECT_EQ(sql_int(db(), "SELECT COUNT(*) FROM schedules WHERE card_id = '" + cc.card.id + "'"), 1);

    // Deleting twice is an error and takes no number, so the second call can't mark the rows as
    // changed again.
    auto again = store.delete_deck(a.id);
    ASSERT_FALSE(again.ok());
    EXPECT_EQ(again.error(), Error::not_found("deck", a.id));
    EXPECT_EQ(change_seq(), seq + 1);
}

TEST_F(DecksTest, RowsAtTheLastPossibleTimeStayReadableWhenDeleted) {
    auto a = deck("A");
    auto c = card(a.id, "q");
    // The largest 64-bit value leaves no room for the usual step of one past the old time.
    sql_exec(db(), "UPDATE decks SET updated_at = 9223372036854775807; UPDATE cards SET updated_at = "
                   "9223372036854775807");
    auto renamed = store.update_deck({a.id, std::string("B"), std::nullopt});
    ASSERT_TRUE(renamed.ok());
    // The time stays at the maximum instead of wrapping round to a negative value.
    EXPECT_EQ(renamed->updated_at, INT64_MAX);
    ASSERT_TRUE(store.update_card({c.card.id, std::string("x"), std::nullopt, std::nullopt}).ok());
    ASSERT_TRUE(store.delete_deck(a.id).ok());
    // SQLite turns an integer sum that overflows into a floating-point value, so the column's type
    // is checked along with its digits.
    for (const char* table : {"decks", "cards"})
        EXPECT_EQ(
            sql_text(db(), std::string("SELECT typeof(updated_at) || ' ' || updated_at FROM ") + table +
                               " WHERE deleted = 1 AND updated_at > 0 ORDER BY updated_at DESC LIMIT 1"),
            "integer 9223372036854775807")
            << table;
    auto row = load_deck(db(), a.id);
    ASSERT_TRUE(row.ok()) << row.error().message;
    EXPECT_TRUE((*row)->deleted);
}

TEST_F(DecksTest, ListCountsRollUpToLiveAncestors) {
    auto parent = deck("Parent");
    auto left = deck("Left", parent.id);
    auto right = deck("Right", parent.id);
    auto grandchild = deck("Grandchild", left.id);
    // Three new cards in each of the two middle decks and none in the parent, so everything the
    // parent shows is rolled up from below.
    for (const auto& d : {left, right})
        for (int i = 0; i < 3; ++i)
            card(d.id, "new " + std::to_string(i));
    auto g = card(grandchild.id, "g");
    answer(g.card.id, false); // learning, due now: due today, and counts against the grandchild's cap

    auto list = store.decks();
    ASSERT_TRUE(list.ok());
    ASSERT_EQ(list->size(), 4u);
    // Holds the deck by reference; the decks are locals of the test and outlive the loop.
    struct Expect {
        const model::Deck& deck;
        std::uint64_t cards, due, new_;
    };
    // The parent's 7 cards are 3 + 3 + 1. The answered card is due and no longer new, so it adds 1
    // to due and nothing to new in each deck above it, which leaves the parent 6 new ones.
    for (const Expect& e : {Expect{parent, 7, 1, 6}, Expect{left, 4, 1, 3}, Expect{right, 3, 0, 3},
                            Expect{grandchild, 1, 1, 0}}) {
        const auto* s = find(*list, e.deck.id);
        ASSERT_TRUE(s) << e.deck.name;
        EXPECT_EQ(s->deck, e.deck);
        EXPECT_EQ(s->cards, e.cards) << e.deck.name;
        EXPECT_EQ(s->due, e.due) << e.deck.name;
        EXPECT_EQ(s->new_, e.new_) << e.deck.name;
    }
}

TEST_F(DecksTest, BrokenParentLinksNeitherLoopNorLeak) {
    auto a = deck("A");
    auto b = deck("B");
    auto orphan_parent = deck("Gone");
    auto orphan = deck("Orphan", orphan_parent.id);
    card(a.id, "a");
    card(b.id, "b");
    card(orphan.id, "o");
    // Sync can leave two decks naming each other, and a live deck under a deleted one.
    sql_exec(db(), "UPDATE decks SET parent_id = '" + b.id + "' WHERE id = '" + a.id + "'");
    // This second link closes the loop. It is written with SQL because update_deck refuses to move
    // a deck inside itself.
    sql_exec(db(), "UPDATE decks SET parent_id = '" + a.id + "' WHERE id = '" + b.id + "'");
    // Marks this one row only. Calling delete_deck would delete the child deck with it, and no
    // live deck would be left under a deleted one.
    sql_exec(db(), "UPDATE decks SET deleted = 1 WHERE id = '" + orphan_parent.id + "'");

    auto list = store.decks();
    ASSERT_TRUE(list.ok());
    // Each deck of the loop lies below the other, so both count both cards, and each card once.
    EXPECT_EQ(find(*list, a.id)->cards, 2u);
    EXPECT_EQ(find(*list, b.id)->cards, 2u);
    // The orphan is still listed with its own card, while its deleted parent is absent and
    // collects nothing.
    EXPECT_EQ(find(*list, orphan.id)->cards, 1u);
    EXPECT_EQ(find(*list, orphan_parent.id), nullptr);
}

// Decks hanging into a cycle count toward every deck of it, once.
TEST_F(DecksTest, TreesBelowACycleCountOnceTowardEachOfItsDecks) {
    auto a = deck("A");
    auto b = deck("B");
    auto c = deck("C", a.id);
    auto d = deck("D", c.id);
    auto e = deck("E", b.id);
    // One card per deck makes each count equal to the number of decks in that subtree.
    for (const auto& x : {a, b, c, d, e})
        card(x.id, x.name);
    sql_exec(db(), "UPDATE decks SET parent_id = '" + b.id + "' WHERE id = '" + a.id + "'");
    sql_exec(db(), "UPDATE decks SET parent_id = '" + a.id + "' WHERE id = '" + b.id + "'");
    auto list = store.decks();
    ASSERT_TRUE(list.ok());
    // Both decks of the loop reach all five. The third deck counts itself and its child, 2, and
    // the last two count only themselves.
    for (auto [x, cards] : {std::pair{a, 5u}, {b, 5u}, {c, 2u}, {d, 1u}, {e, 1u}})
        EXPECT_EQ(find(*list, x.id)->cards, cards) << x.name;
    // A scope only goes down, so starting below the loop never climbs into it.
    auto scope = store.deck_scope(c.id);
    ASSERT_TRUE(scope.ok());
    EXPECT_EQ(**scope, "[\"" + c.id + "\",\"" + d.id + "\"]");
    auto around = store.deck_scope(a.id);
    ASSERT_TRUE(around.ok());
    // Checks only that each deck is named, because the order within a loop isn't fixed here.
    for (const auto& x : {a, b, c, d, e})
        EXPECT_NE(around->value().find(x.id), std::string::npos) << x.name;
}

// A chain thousands of decks deep (one import can make one) lists, scopes and moves like a
// shallow tree: every deck counts the card at the bottom, and the top can't move below it.
TEST_F(DecksTest, DeepChainsListScopeAndMove) {
    // Deep enough to catch code that recurses once per level or walks the whole chain again for
    // each deck.
    constexpr int DEPTH = 5000;
    auto top = deck("Level 0");
    std::string bottom = top.id;
    // One transaction for all the inserts; otherwise SQLite would commit each of the thousands of
    // rows by itself.
    sql_exec(db(), "BEGIN");
    for (int i = 1; i < DEPTH; ++i) {
        std::string id = "chain" + std::to_string(i);
        sql_exec(db(), "INSERT INTO decks (id, name, parent_id, created_at, updated_at) VALUES ('" + id +
                           "', 'Level " + std::to_string(i) + "', '" + bottom + "', 0, 0)");
        // The next deck hangs under this one, and after the loop this is the id of the deepest
        // deck.
        bottom = id;
    }
    sql_exec(db(), "COMMIT");
    card(bottom, "deep");
    auto list = store.decks();
    ASSERT_TRUE(list.ok());
    ASSERT_EQ(list->size(), static_cast<std::size_t>(DEPTH));
    // Only the bottom deck holds a card, so a count of 1 at each level shows that it rolled up the
    // full chain.
    for (const auto& s : *list)
        ASSERT_EQ(s.cards, 1u) << s.deck.name;
    auto scope = store.deck_scope(top.id);
    ASSERT_TRUE(scope.ok());
    // The scope is a JSON array of ids, so 5000 decks are parted by 4999 commas.
    EXPECT_EQ(std::count(scope->value().begin(), scope->value().end(), ','), DEPTH - 1);
    // Refusing this move takes a walk along the whole chain, from the new parent to the top deck.
    auto moved = store.update_deck({top.id, std::nullopt, std::optional<std::string>(bottom)});
    ASSERT_FALSE(moved.ok());
    EXPECT_EQ(moved.error(), Error::invalid_params("a deck can't be moved inside itself"));
    auto stats = store.stats(top.id);
    ASSERT_TRUE(stats.ok());
    EXPECT_EQ(stats->cards, 1u);
}

TEST_F(DecksTest, ListOrderIgnoresAsciiCaseThenGoesById) {
    // Made before its upper-case twin, which plain byte order would put first; with case ignored
    // the two tie and the lower id wins.
    auto lower = deck("alpha");
    auto upper = deck("ALPHA");
    auto accented = deck("Ébène");
    auto zulu = deck("zulu");
    auto list = store.decks();
    ASSERT_TRUE(list.ok());
    std::vector<std::string> ids;
    for (const auto& s : *list)
        ids.push_back(s.deck.id);
    // Equal without case, so by id (creation order); non-ASCII letters sort by their bytes.
    EXPECT_EQ(ids, (std::vector<std::string>{lower.id, upper.id, zulu.id, accented.id}));
}

TEST_F(DecksTest, DeckScopeNamesTheLiveSubtree) {
    auto a = deck("A");
    auto b = deck("B", a.id);
    // Needed only as part of the subtree deleted below: it must drop out of the scope along with
    // its parent.
    auto c = deck("C", b.id);
    auto d = deck("D", a.id);
    ASSERT_TRUE(store.delete_deck(b.id).ok());
    // Without a deck the call succeeds but holds no scope, which is different from an empty one.
    EXPECT_FALSE(*store.deck_scope(std::nullopt));
    auto scope = store.deck_scope(a.id);
    ASSERT_TRUE(scope.ok());
    // The deck itself comes first, then the live child; the deleted branch is left out.
    EXPECT_EQ(**scope, "[\"" + a.id + "\",\"" + d.id + "\"]");
    EXPECT_EQ(store.deck_scope(b.id).error(), Error::not_found("deck", b.id));
    // A quote inside an id must neither break the lookup nor change the id reported in the error.
    EXPECT_EQ(store.deck_scope("x\"y").error(), Error::not_found("deck", "x\"y"));
    (void)c;
}

} // namespace
} // namespace kestrin_core::store::testing
