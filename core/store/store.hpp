#pragma once
// The library store: one library in one SQLite file, `kestrin.db` in the home folder.
//
// Every local write is one transaction that takes exactly one new change sequence number and
// stamps every row it writes with it in `dirty`; that is how sync finds what to send.
// Decks and cards are never removed: deleting leaves a tombstone (`deleted` = 1) so the
// deletion can travel. Schedules are derived from the review log and rebuilt, never edited.

#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "core/base.hpp"
#include "core/model/records.hpp"
#include "core/protocol.hpp"
#include "srs/scheduler.hpp"

struct sqlite3;

namespace kestrin_core::model {
struct Export;
}

namespace kestrin_core::store {

class StatementCache;
class CardIndex;

// A connection as the store's functions take it: the SQLite handle and the statement cache kept
// with it. A bare handle converts to one without a cache, whose statements are prepared per use.
struct Db {
    Db(sqlite3* handle, StatementCache* statements = nullptr) : handle(handle), statements(statements) {}

    sqlite3* handle;
    StatementCache* statements;
};

struct SqliteCloser {
    void operator()(sqlite3* db) const noexcept;
};

// The store's one SQLite connection, the cache of statements prepared on it and the day's sets
// held in memory for it; when dropped, the index lets go of the connection, the cached
// statements are finalised and then the connection is closed.
class SqliteConnection {
  public:
    explicit SqliteConnection(sqlite3* handle, std::filesystem::path file = {});
    SqliteConnection(SqliteConnection&& o) noexcept;
    SqliteConnection& operator=(SqliteConnection&& o) noexcept;
    ~SqliteConnection();

    sqlite3* get() const { return handle_.get(); }
    Db db() const { return {handle_.get(), statements_.get()}; }
    CardIndex& card_index() const { return *card_index_; }
    // The library file as it was named when opened (empty for a URI or an in-memory database):
    // messages about the file name it as the user gave it.
    const std::filesystem::path& file() const { return file_; }

  private:
    std::filesystem::path file_;
    std::unique_ptr<sqlite3, SqliteCloser> handle_;
    // Declared after the handle, so they go first: no statement outlives its connection, and the
    // index takes its change hook off while the connection is still open.
    std::unique_ptr<StatementCache> statements_;
    std::unique_ptr<CardIndex> card_index_;
};

// Opens (creating when missing) the library file, and its folder with any missing parents.
// Folders and files it creates are private to the user. An existing empty file is refused with a
// `storage` error that says so and leaves it as it is: no library starts out empty, so it is one
// that something cut short, and starting a new one in it would hide that.
Result<SqliteConnection> open_connection(const std::filesystem::path& path);

// A meta value: integers and flags are stored as integers, text as text.
struct MetaValue {
    std::variant<std::int64_t, std::string> value;

    MetaValue(bool b) : value(std::int64_t{b ? 1 : 0}) {}
    template <class T>
    requires(std::is_integral_v<T> && !std::is_same_v<T, bool>) MetaValue(T v)
        : value(static_cast<std::int64_t>(v)) {}
    MetaValue(std::string_view s) : value(std::string(s)) {}
    MetaValue(const char* s) : value(std::string(s)) {}
    MetaValue(std::string s) : value(std::move(s)) {}
};

// Upserts one meta row.
Result<void> meta_set(Db db, std::string_view key, const MetaValue& value);
// Read one meta row; none when the key is absent. A value of another type is a `storage` error.
Result<std::optional<std::int64_t>> meta_i64(Db db, std::string_view key);
Result<std::optional<bool>> meta_bool(Db db, std::string_view key);
Result<std::optional<std::string>> meta_text(Db db, std::string_view key);

// Raises "change_seq" by one inside the caller's transaction and returns the new value.
Result<std::int64_t> bump_change_seq(Db db);

// One deck row, deleted or not; none when no row has the id.
Result<std::optional<model::Deck>> load_deck(Db db, std::string_view id);

class Store {
  public:
    // Prepares an open connection: a 5-second busy timeout, an integrity check, WAL, synchronous
    // NORMAL; creates the schema of a new file (a device's library gets the help deck, a hub's
    // stays empty); refuses a file of the other role with `wrong_store`. A damaged file is found
    // before anything is written to it and refused with a `storage` error that names it, says it
    // was left untouched and how to start afresh beside it.
    static Result<Store> open_with(SqliteConnection conn, bool hub);

    Store(Store&&) noexcept = default;
    Store& operator=(Store&&) noexcept = default;

    sqlite3* conn() const { return conn_.get(); }
    // The connection with its statement cache, as the store's own functions use it.
    Db db() const { return conn_.db(); }
    const kestrin_srs::Scheduler& scheduler() const { return scheduler_; }
    bool hub() const { return hub_; }
    bool hosting() const { return hosting_; }
    // Keeps the in-memory flag equal to the stored one; called after the meta row changed.
    void set_hosting_flag(bool on) { hosting_ = on; }

    // A fixed clock for store operations (only the sample library sets one).
    std::optional<std::int64_t> clock() const { return clock_; }
    void set_clock(std::optional<std::int64_t> ms) { clock_ = ms; }
    // The fixed clock when set, else the wall clock.
    std::int64_t now() const;

    // Decks.
    Result<model::Deck> create_deck(const protocol::NewDeck& deck);
    Result<model::Deck> update_deck(const protocol::DeckUpdate& update);
    Result<void> delete_deck(std::string_view id);
    Result<std::vector<model::DeckSummary>> decks();
    // None for every deck, else the compact JSON array of the deck's subtree ids.
    Result<std::optional<std::string>> deck_scope(const std::optional<std::string>& deck_id);
    // The deck list, the next card and the statistics come from the day's sets held in memory
    // (core/store/card_index.hpp) when on, the default, and from the statements alone when off;
    // both give the same answers, which is what turning it off is for.
    void use_card_index(bool on) { use_card_index_ = on; }

    // Cards and tags.
    Result<model::CardView> create_card(const protocol::NewCard& card);
    Result<std::vector<model::CardView>> create_cards(const protocol::NewCards& cards);
    Result<model::CardView> update_card(const protocol::CardUpdate& update);
    Result<void> delete_card(std::string_view id);
    Result<model::CardView> card(std::string_view id);
    Result<std::vector<model::CardView>> cards(const protocol::CardQuery& query);
    Result<std::vector<protocol::TagSummary>> tags(const std::optional<std::string>& deck_id);

    // Review queue and settings.
    Result<protocol::NextReview> next_review(const std::optional<std::string>& deck_id);
    Result<protocol::Settings> settings();
    Result<protocol::Settings> update_settings(const protocol::SettingsUpdate& update);

    // Answers, history and statistics.
    Result<model::CardView> answer(const protocol::Answer& answer);
    Result<model::CardHistory> history(std::string_view card_id);
    Result<protocol::Stats> stats(const std::optional<std::string>& deck_id);

    // Writes an imported library as new decks (under `parent_id`, or at the top level), cards and
    // reviews, in one transaction (core/store/importing.cpp).
    Result<protocol::Imported> import(model::Export data, const std::optional<std::string>& parent_id);

  private:
    Store(SqliteConnection conn, bool hub) : conn_(std::move(conn)), hub_(hub) {}
    // None for every deck, else the deck's subtree ids; `not_found` for a missing deck.
    Result<std::optional<std::vector<std::string>>> scope_decks(const std::optional<std::string>& deck_id);

    std::optional<std::int64_t> clock_;
    SqliteConnection conn_;
    kestrin_srs::Scheduler scheduler_;
    bool hub_ = false;
    bool hosting_ = false;
    bool use_card_index_ = true;
};

} // namespace kestrin_core::store
