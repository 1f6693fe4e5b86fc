// Opening a library file: schema, roles, creation rows, the help deck, privacy of the files,
// and the change sequence discipline.

#include <sys/stat.h>

#include "base/test_support/files.hpp"
#include "core/seed.hpp"
#include "core/store/schema.hpp"
#include "core/test_support/library.hpp"
#include "core/tests/store_fixture.hpp"

namespace kestrin_core::store::testing {
namespace {

// Joins the stored CREATE statements in rowid order, each closed with ";\n", to match the form of
// schema::declarations(). Indexes that SQLite makes by itself have a NULL sql and are left out,
// since no declaration stands for them.
std::string schema_of(sqlite3* db) {
    std::string out;
    sqlite3_stmt* s = nullptr;
    sqlite3_prepare_v2(db, "SELECT sql FROM sqlite_master WHERE sql IS NOT NULL ORDER BY rowid", -1, &s,
                       nullptr);
    // The pointer from sqlite3_column_text is valid only until the next step, so the text is
    // copied within the loop.
    while (sqlite3_step(s) == SQLITE_ROW)
        out += std::string(reinterpret_cast<const char*>(sqlite3_column_text(s, 0))) + ";\n";
    sqlite3_finalize(s);
    return out;
}

// Keeps the nine permission bits and drops the file type. A function that returns a value can't
// use ASSERT, so a failed stat is reported by EXPECT and the zeroed struct gives mode 0.
unsigned mode_of(const std::filesystem::path& p) {
    struct stat st {};
    EXPECT_EQ(::stat(p.c_str(), &st), 0) << p;
    return st.st_mode & 0777;
}

TEST(StoreOpen, NewDeviceLibraryHasTheSchemaMetaAndHelpDeck) {
    TempDir dir;
    // Neither folder exists yet, so opening the library has to create both.
    auto file = dir.path / "a" / "b" / "kestrin.db";
    Store store = open_store(file);
    sqlite3* db = store.conn();

    // What the file holds is what the store declares, statement for statement.
    EXPECT_EQ(schema_of(db), schema::declarations());
    // A version of 1 shows that the migration ran on the new file.
    EXPECT_EQ(*schema::query_pragma_row(db, "user_version"), 1);
    EXPECT_EQ(sql_text(db, "PRAGMA journal_mode"), "wal");
    // Unlike the journal mode, which is stored in the file, this and the busy timeout belong to
    // the connection. They have to be read on the store's own handle.
    EXPECT_EQ(sql_int(db, "PRAGMA synchronous"), 1); // NORMAL
    EXPECT_EQ(sql_int(db, "PRAGMA busy_timeout"), 5000);

    // Writing the help deck was the library's first change. A hub's library has no help deck and
    // starts at 0.
    EXPECT_EQ(*meta_i64(db, "change_seq"), 1);
    auto device_id = *meta_text(db, "device_id");
    // meta_text gives a result that holds an optional. The star above took off the result, so this
    // asks whether the row exists.
    ASSERT_TRUE(device_id);
    EXPECT_EQ(device_id->size(), 26u);
    // Tests for an absent row, not for a value of 0: a device's library has no "hub" entry at all.
    EXPECT_FALSE(*meta_i64(db, "hub"));
    EXPECT_FALSE(store.hub());
    EXPECT_FALSE(store.hosting());

    // One row with id, name, no parent, both times, deleted 0 and dirty 1. The time 1767225600000
    // is 2026-01-01T00:00:00Z, so the deck is dated by a constant and not by the clock.
    EXPECT_EQ(
        sql_text(
            db, "SELECT group_concat(id || ' ' || name || ' ' || ifnull(parent_id, '-') || ' ' || created_at "
                "|| ' ' || updated_at || ' ' || deleted || ' ' || dirty, '|') FROM decks"),
        "01KDVDNA000000000000000000 Kestrin basics - 1767225600000 1767225600000 0 1");
    // Written out in full because the ids are fixed. They also ascend as strings in the order the
    // cards are listed.
    const char* card_ids[] = {"01KDVDNA000000000000000001", "01KDVDNA010000000000000002",
                              "01KDVDNA020000000000000003", "01KDVDNA030000000000000004",
                              "01KDVDNA040000000000000005"};
    // An empty query sets no filter and returns all the cards.
    auto views = store.cards({});
    ASSERT_TRUE(views.ok());
    ASSERT_EQ(views->size(), 5u);
    // Card i is dated i milliseconds after SEED_TIME, which gives the five distinct times and a
    // definite order. A new card falls due at its creation time, so the same value is expected
    // twice.
    for (int i = 0; i < 5; ++i) {
        const auto& v = (*views)[static_cast<std::size_t>(i)];
        EXPECT_EQ(v.card.id, card_ids[i]);
        EXPECT_EQ(v.card.deck_id, "01KDVDNA000000000000000000");
        EXPECT_EQ(v.card.tags, std::vector<std::string>{"kestrin"});
        EXPECT_EQ(v.card.created_at, seed::SEED_TIME + i);
        EXPECT_EQ(v.sides.size(), 2u);
        EXPECT_EQ(v.schedule.state, model::State::New);
        EXPECT_EQ(v.schedule.due, seed::SEED_TIME + i);
    }
    // The question contains `---` within a line and the card still has just two sides, so only a
    // line of its own separates sides.
    EXPECT_EQ((*views)[0].sides[0], "What does a line with only `---` do in a card?");
    // The doubled backslashes leave a visible backslash and n in the answer, as a terminal user
    // would type them.
    EXPECT_EQ((*views)[4].sides[1],
              "Create a deck, then add cards: write the question, a line with `---`, then the "
              "answer. From a terminal: `printf 'hola\\n---\\nhello' | kestrin add --deck "
              "Spanish -`.");
    // Deck and cards share the number 1, since seeding is one write.
    EXPECT_EQ(sql_int(db, "SELECT COUNT(*) FROM cards WHERE dirty = 1"), 5);

    // Folders and files of the library are the user's alone.
    EXPECT_EQ(mode_of(dir.path / "a"), 0700u);
    EXPECT_EQ(mode_of(dir.path / "a" / "b"), 0700u);
    EXPECT_EQ(mode_of(file), 0600u);
    // The log file exists while the store is open. Closing the last connection normally removes
    // it, so it is checked here with the store still alive.
    EXPECT_EQ(mode_of(file.string() + "-wal"), 0600u);
}

TEST(StoreOpen, NewHubLibraryIsEmpty) {
    TempDir dir;
    Store store = open_store(dir.path / "kestrin.db", true);
    sqlite3* db = store.conn();
    EXPECT_TRUE(store.hub());
    // Nothing is seeded into a hub's library, so no number has been taken yet.
    EXPECT_EQ(*meta_i64(db, "change_seq"), 0);
    EXPECT_EQ(*meta_i64(db, "hub"), 1);
    EXPECT_EQ(sql_int(db, "SELECT COUNT(*) FROM decks"), 0);
    EXPECT_EQ(sql_int(db, "SELECT COUNT(*) FROM cards"), 0);
    EXPECT_EQ(sql_int(db, "SELECT COUNT(*) FROM schedules"), 0);
}

TEST(StoreOpen, AFileOfTheOtherRoleIsRefusedAndLeftAlone) {
    struct Case {
        bool created_as_hub;
        std::optional<std::int64_t> hub_value; // meta "hub" as rewritten after creation
        bool opened_as_hub;
        // Null means that the open succeeds.
        const char* message;
    };
    // The role is read from the stored value and not from how the file began. Zero counts as a
    // device's store, so a file created as a hub and rewritten to 0 is refused to a hub and opens
    // for a device. A value such as 7 still counts as a hub's.
    const Case cases[] = {
        {false, std::nullopt, true, "this is a device's store, not a hub's"},
        {true, 1, false, "this is a hub's store, not a device's"},
        {true, 0, true, "this is a device's store, not a hub's"},
        {true, 0, false, nullptr},
        {true, 7, true, nullptr},
    };
    for (const Case& c : cases) {
        TempDir dir;
        auto file = dir.path / "kestrin.db";
        {
            // The inner block closes the store before the size is taken, so that nothing is still
            // waiting in the log.
            Store store = open_store(file, c.created_as_hub);
            if (c.hub_value)
                sql_exec(store.conn(),
                         "UPDATE meta SET value = " + std::to_string(*c.hub_value) + " WHERE key = 'hub'");
        }
        auto before = std::filesystem::file_size(file);
        // The connection itself opens whatever the role. The refusal comes from open_with, which
        // compares the stored role with the one asked for.
        auto opened = Store::open_with(*open_connection(file), c.opened_as_hub);
        if (!c.message) {
            EXPECT_TRUE(opened.ok()) << c.created_as_hub << " " << c.opened_as_hub;
            continue;
        }
        ASSERT_FALSE(opened.ok());
        EXPECT_EQ(opened.error().code, base::Code::WrongStore);
        EXPECT_EQ(opened.error().message, c.message);
        EXPECT_EQ(std::filesystem::file_size(file), before);
    }
}

TEST(StoreOpen, ReopeningRunsNoMigrationAndNeverSeedsAgain) {
    TempDir dir;
    auto file = dir.path / "kestrin.db";
    std::string device_id;
    {
        Store store = open_store(file);
        device_id = **meta_text(store.conn(), "device_id");
        // Deleting the help deck makes a second seeding visible: it would bring back a live deck
        // or add a row.
        ASSERT_TRUE(store.delete_deck("01KDVDNA000000000000000000").ok());
    }
    Store store = open_store(file);
    EXPECT_EQ(**meta_text(store.conn(), "device_id"), device_id);
    // The row stays in the table with its deleted mark, so there is one deck in all and none that
    // is live.
    EXPECT_EQ(sql_int(store.conn(), "SELECT COUNT(*) FROM decks"), 1);
    EXPECT_EQ(sql_int(store.conn(), "SELECT COUNT(*) FROM decks WHERE deleted = 0"), 0);
    // Seeding took 1 and the deletion 2. Reopening took none.
    EXPECT_EQ(*meta_i64(store.conn(), "change_seq"), 2);
}

TEST(StoreOpen, HelpDeckIdsAreTheSameInEveryLibrary) {
    TempDir a, b;
    Store one = open_store(a.path / "kestrin.db");
    Store two = open_store(b.path / "kestrin.db");
    // Collects deck and card ids in one string, so a single comparison covers the whole help deck.
    const char* ids =
        "SELECT group_concat(id, ',') FROM (SELECT id FROM decks UNION ALL SELECT id FROM cards)";
    EXPECT_EQ(sql_text(one.conn(), ids), sql_text(two.conn(), ids));
    // The device id, in contrast, is made separately for each library.
    EXPECT_NE(**meta_text(one.conn(), "device_id"), **meta_text(two.conn(), "device_id"));
}

TEST(StoreOpen, HostingFlagIsReadOnlyForADevicesStore) {
    TempDir dir;
    auto device = dir.path / "device.db";
    auto hub = dir.path / "hub.db";
    // The temporary store lives until the end of the full statement, so its connection is valid
    // during sql_exec and is closed before the file is opened again.
    sql_exec(open_store(device).conn(), "INSERT INTO meta (key, value) VALUES ('hosting', 1)");
    sql_exec(open_store(hub, true).conn(), "INSERT INTO meta (key, value) VALUES ('hosting', 1)");
    EXPECT_TRUE(open_store(device).hosting());
    // The hub's file holds the same row, yet the flag reads false: hosting is looked at only in a
    // device's store.
    EXPECT_FALSE(open_store(hub, true).hosting());
}

TEST(StoreOpen, ALaterVersionOpensUnchanged) {
    TempDir dir;
    auto file = dir.path / "kestrin.db";
    // A version above the one this store writes. Opening must neither migrate the file nor set the
    // number back.
    sql_exec(open_store(file).conn(), "PRAGMA user_version = 2");
    Store store = open_store(file);
    EXPECT_EQ(*schema::query_pragma_row(store.conn(), "user_version"), 2);
    EXPECT_EQ(*meta_i64(store.conn(), "change_seq"), 1);
}

TEST(StoreOpen, AFailedMigrationLeavesTheFileAtVersionZero) {
    TempDir dir;
    auto file = dir.path / "kestrin.db";
    {
        // A plain SQLite connection makes the file without the store's setup. Its version stays 0,
        // so the store takes it for a new library and runs the migration, which then collides with
        // the existing cards table.
        sqlite3* raw = nullptr;
        ASSERT_EQ(sqlite3_open(file.c_str(), &raw), SQLITE_OK);
        sql_exec(raw, "CREATE TABLE cards (x)");
        sqlite3_close(raw);
    }
    auto opened = Store::open_with(*open_connection(file), false);
    ASSERT_FALSE(opened.ok());
    EXPECT_EQ(opened.error().code, base::Code::Storage);
    EXPECT_EQ(opened.error().message, "table cards already exists");

    // A fresh connection shows what really reached the file, apart from the state of the failed
    // one.
    sqlite3* raw = nullptr;
    ASSERT_EQ(sqlite3_open(file.c_str(), &raw), SQLITE_OK);
    EXPECT_EQ(sql_int(raw, "PRAGMA user_version"), 0);
    // The old table is the only entry in the schema. Had part of the migration stayed, other names
    // would appear here, and the next open would collide with those as well.
    EXPECT_EQ(sql_text(raw, "SELECT group_concat(name) FROM sqlite_master"), "cards");
    sqlite3_close(raw);
}

TEST(StoreOpen, FilesThatCannotBeOpenedGiveIoOrStorage) {
    TempDir dir;
    // One ordinary file serves both cases: first as a path component where a folder is needed,
    // then as a database with the wrong content.
    auto blocker = dir.path / "file";
    {
        std::FILE* f = std::fopen(blocker.c_str(), "w");
        std::fputs("not a database, not at all", f);
        std::fclose(f);
    }

    // Folders can't be created below an ordinary file, so the error is Io and arises before SQLite
    // has anything to read.
    auto under_file = open_connection(blocker / "home" / "kestrin.db");
    ASSERT_FALSE(under_file.ok());
    EXPECT_EQ(under_file.error().code, base::Code::Io);

    // SQLite reads a file only when it is first used, so the connection to the garbage opens and
    // the failure shows up in open_with, as Storage.
    auto garbage = Store::open_with(*open_connection(blocker), false);
    ASSERT_FALSE(garbage.ok());
    EXPECT_EQ(garbage.error().code, base::Code::Storage);
}

TEST(StoreOpen, ADamagedFileIsNamedAndLeftUntouched) {
    namespace ts = kestrin_core::test_support;
    // Shared by the cases in which the file may still hold something worth keeping, so the advice
    // is to rename it and not to remove it.
    const std::string keep =
        "Kestrin left it untouched: to start afresh beside it, rename it (for example to "
        "kestrin-damaged.db) and open Kestrin again.";
    struct Case {
        ts::Damage damage;
        std::string problem;
        std::string advice;
    };
    // Three kinds of damage lead to the same message. The emptied file needs its own, because
    // SQLite accepts a file of zero length as a new database: without a separate check it would be
    // filled with a fresh library and the loss would go unnoticed.
    const Case cases[] = {
        {ts::Damage::Truncated, "is damaged (database disk image is malformed)", keep},
        {ts::Damage::SchemaOverwritten, "is damaged (database disk image is malformed)", keep},
        {ts::Damage::PageOverwritten, "is damaged (database disk image is malformed)", keep},
        {ts::Damage::Emptied, "is empty: it holds no library",
         "Kestrin left it untouched: to start a new library there, remove it and open Kestrin again."},
    };
    for (const Case& c : cases) {
        TempDir dir;
        auto file = dir.path / "kestrin.db";
        // The store is a temporary and closes at once, so the file is complete before it is
        // damaged.
        open_store(file);
        ASSERT_TRUE(ts::damage_library(file, c.damage));
        auto before = base::test_support::read_file(file);

        // TRY returns from the enclosing function on an error, so it needs one that returns a
        // Result. The lambda lets the failure come from either step, the connection or the store.
        auto opened = [&]() -> Result<Store> {
            return Store::open_with(TRY(open_connection(file)), false);
        }();
        ASSERT_FALSE(opened.ok()) << ts::damage_name(c.damage);
        EXPECT_EQ(opened.error().code, base::Code::Storage);
        EXPECT_EQ(opened.error().message, file.string() + " " + c.problem + ". " + c.advice)
            << ts::damage_name(c.damage);
        // Compared byte for byte, as a repair or a changed header could leave the size as it was.
        EXPECT_EQ(base::test_support::read_file(file), before) << ts::damage_name(c.damage);
        // Opening may create a log or shared-memory file beside the library. After the refusal the
        // folder must hold the library alone.
        std::vector<std::string> left;
        for (const auto& e : std::filesystem::directory_iterator(dir.path))
            left.push_back(e.path().filename().string());
        EXPECT_EQ(left, std::vector<std::string>{"kestrin.db"}) << ts::damage_name(c.damage);
    }
}

TEST(StoreOpen, ADamagedFileKeepsTheLogItsLastRunLeft) {
    // A run that ended before its log was folded into the file: the log holds the last change.
    TempDir dir;
    auto file = dir.path / "kestrin.db", log = dir.path / "kestrin.db-wal";
    open_store(file);
    {
        // The journal mode is stored in the file, so this plain connection writes to the log too.
        // Normally the last close folds the log into the file and deletes it. The option turns
        // that off and so leaves the state of a run that ended early.
        sqlite3* raw = nullptr;
        ASSERT_EQ(sqlite3_open(file.c_str(), &raw), SQLITE_OK);
        sqlite3_db_config(raw, SQLITE_DBCONFIG_NO_CKPT_ON_CLOSE, 1, nullptr);
        sql_exec(raw, "UPDATE meta SET value = value + 1 WHERE key = 'change_seq'");
        sqlite3_close(raw);
    }
    // Makes sure that there is a log to protect, or the comparison at the end would prove nothing.
    ASSERT_GT(std::filesystem::file_size(log), 0u);
    ASSERT_TRUE(kestrin_core::test_support::damage_library(
        file, kestrin_core::test_support::Damage::PageOverwritten));
    auto before = base::test_support::read_file(file), log_before = base::test_support::read_file(log);

    auto opened = [&]() -> Result<Store> { return Store::open_with(TRY(open_connection(file)), false); }();
    ASSERT_FALSE(opened.ok());
    // The advice names both files, since the log holds a change that the library file lacks and
    // the two have to be moved together.
    EXPECT_EQ(opened.error().message,
              file.string() +
                  " is damaged (database disk image is malformed). Kestrin left it untouched: to start "
                  "afresh beside it, rename it and kestrin.db-wal (for example to kestrin-damaged.db and "
                  "kestrin-damaged.db-wal) and open Kestrin again.");
    EXPECT_EQ(base::test_support::read_file(file), before);
    // Closing the refused connection could also fold in or delete the log, so it is compared as
    // well.
    EXPECT_EQ(base::test_support::read_file(log), log_before);
}

TEST(StoreOpen, MetaValuesKeepTheirTypes) {
    TempDir dir;
    Store store = open_store(dir.path / "kestrin.db");
    sqlite3* db = store.conn();
    ASSERT_TRUE(meta_set(db, "n", 42).ok());
    ASSERT_TRUE(meta_set(db, "flag", true).ok());
    ASSERT_TRUE(meta_set(db, "text", "hello").ok());
    ASSERT_TRUE(meta_set(db, "n", 43).ok()); // upsert
    // The inner query sorts by key so that the joined text is definite. A bool is stored as the
    // integer 1, and the second write to "n" replaced 42 instead of adding a row.
    EXPECT_EQ(
        sql_text(
            db,
            "SELECT group_concat(key || ':' || typeof(value) || ':' || value, ' ') FROM (SELECT * FROM meta "
            "WHERE key IN ('n', 'flag', 'text') ORDER BY key)"),
        "flag:integer:1 n:integer:43 text:text:hello");
    EXPECT_EQ(*meta_i64(db, "n"), 43);
    EXPECT_EQ(*meta_bool(db, "flag"), true);
    EXPECT_EQ(*meta_text(db, "text"), "hello");
    // A key without a row is a success with an empty optional, not an error.
    EXPECT_FALSE(*meta_i64(db, "absent"));

    // A value of another type is an error in both directions. Text is not read as the number 0,
    // and an integer is not turned into text.
    auto wrong = meta_i64(db, "text");
    ASSERT_FALSE(wrong.ok());
    EXPECT_EQ(wrong.error().code, base::Code::Storage);
    EXPECT_FALSE(meta_bool(db, "text").ok());
    EXPECT_FALSE(meta_text(db, "n").ok());
}

TEST_F(StoreTest, EveryWriteTakesOneNumberAndAFailedOneTakesNone) {
    // Read after the fixture's setup, so the expectations below are differences and do not depend
    // on where the sequence starts.
    std::int64_t start = change_seq();
    auto a = deck("A");
    auto b = deck("B");
    EXPECT_EQ(sql_int(db(), "SELECT dirty FROM decks WHERE id = '" + a.id + "'"), start + 1);
    EXPECT_EQ(sql_int(db(), "SELECT dirty FROM decks WHERE id = '" + b.id + "'"), start + 2);

    // A write whose statement fails inside the transaction rolls its number back with it.
    sql_exec(db(), "CREATE TRIGGER no_decks BEFORE INSERT ON decks BEGIN SELECT RAISE(FAIL, 'refused'); END");
    // RAISE(FAIL) stops the statement but rolls nothing back and leaves the transaction open. The
    // number returns to start + 2 only because the store rolls back itself.
    auto failed = store.create_deck({"C", std::nullopt});
    ASSERT_FALSE(failed.ok());
    EXPECT_EQ(failed.error().code, base::Code::Storage);
    EXPECT_EQ(failed.error().message, "refused");
    EXPECT_EQ(change_seq(), start + 2);
    // Autocommit is on only when no transaction is open. One left behind would take in later
    // writes without committing them.
    EXPECT_TRUE(sqlite3_get_autocommit(db()));

    // Without the change sequence row a write fails rather than stamping nothing.
    sql_exec(db(), "DROP TRIGGER no_decks; DELETE FROM meta WHERE key = 'change_seq'");
    auto no_seq = store.create_deck({"C", std::nullopt});
    ASSERT_FALSE(no_seq.ok());
    EXPECT_EQ(no_seq.error().code, base::Code::Storage);
    // Covers both failed attempts, as each tried to create a deck named C.
    EXPECT_EQ(sql_int(db(), "SELECT COUNT(*) FROM decks WHERE name = 'C'"), 0);
}

} // namespace
} // namespace kestrin_core::store::testing
