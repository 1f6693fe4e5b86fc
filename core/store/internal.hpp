#pragma once
// What the store's own source files share: the SQLite statement wrapper, parameter binding,
// the write transaction and the row mappers. Only files below core/store include it.

#include <sqlite3.h>

#include <cstdint>
#include <filesystem>
#include <initializer_list>
#include <list>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <variant>
#include <vector>

#include "core/base.hpp"
#include "core/store/store.hpp"

namespace kestrin_core::store {

// SQLite's current error text on this connection as a `storage` error.
Error storage_error(sqlite3* db);

// The `storage` error of a library file Kestrin won't use: the file, what is wrong with it
// (`problem` follows the path: "is damaged (...)"), that it was left untouched, and what the user
// can do.
Error unusable_library(const std::filesystem::path& file, std::string_view problem, std::string_view advice);

// One value bound to a statement parameter. Text is borrowed until the bind call copies it.
struct Param {
    std::variant<std::nullptr_t, std::int64_t, double, std::string_view> value;

    Param(std::nullptr_t) : value(nullptr) {}
    Param(bool b) : value(std::int64_t{b ? 1 : 0}) {}
    Param(int v) : value(std::int64_t{v}) {}
    Param(unsigned v) : value(std::int64_t{v}) {}
    Param(std::int64_t v) : value(v) {}
    Param(double v) : value(v) {}
    Param(std::string_view s) : value(s) {}
    Param(const std::string& s) : value(std::string_view(s)) {}
    Param(const char* s) : value(std::string_view(s)) {}
    Param(const std::optional<std::string>& s) : value(nullptr) {
        if (s)
            value = std::string_view(*s);
    }
    Param(std::optional<std::int64_t> v) : value(nullptr) {
        if (v)
            value = *v;
    }
};

struct NamedParam {
    const char* name; // with its ":" prefix, as written in the statement
    Param value;
};

// A prepared statement, given back on every path: a cached one returns to its cache reset with
// its bindings cleared, so no statement stays mid-step holding a read transaction open between
// operations; any other is finalised.
class Statement {
  public:
    // The statement for `sql`: the cached one when the connection has a cache and that statement
    // is not in use already (operations nest), else one prepared for this use alone.
    static Result<Statement> prepare(Db db, std::string_view sql);

    Statement(Statement&& o) noexcept
        : stmt_(std::exchange(o.stmt_, nullptr)), db_(o.db_), cache_(std::exchange(o.cache_, nullptr)) {}
    Statement& operator=(Statement&&) = delete;
    ~Statement();

    // Binds ?1, ?2, ... in order.
    Result<void> bind(std::initializer_list<Param> params);
    Result<void> bind_at(int index, const Param& p);
    // Binds named parameters; a name the statement lacks is a programming error.
    Result<void> bind_named(std::initializer_list<NamedParam> params);

    // Steps once: true when a row is ready, false when the statement is done.
    Result<bool> step();
    // Runs a statement that returns no rows; returns the number of changed rows.
    Result<std::int64_t> run();
    // Resets for another run with fresh bindings.
    void reset();

    bool is_null(int col) const;
    Result<std::int64_t> i64(int col) const;
    Result<std::optional<std::int64_t>> opt_i64(int col) const;
    Result<double> f64(int col) const;
    Result<std::string> text(int col) const;
    Result<std::optional<std::string>> opt_text(int col) const;
    Result<bool> boolean(int col) const;
    // An integer column that must fit 0 to `max` (ratings, counts).
    Result<std::uint32_t> bounded(int col, std::uint32_t max) const;
    // A column's value when it has exactly this type, else none; a text view lasts until the
    // next step. For readers that treat a value of another type as a case of their own.
    std::optional<std::int64_t> if_i64(int col) const;
    std::optional<std::string_view> if_text(int col) const;

    sqlite3* db() const { return db_; }

  private:
    Statement(sqlite3* db, sqlite3_stmt* s, StatementCache* cache) : stmt_(s), db_(db), cache_(cache) {}
    Error column_type_error(int col) const;

    sqlite3_stmt* stmt_;
    sqlite3* db_;
    StatementCache* cache_; // none when the statement is this use's alone
};

// The statements prepared on one connection, kept by their exact text between operations. Most
// texts are fixed; the few built per call (the rollover hour, the sort direction, a table name)
// have a handful of forms each: every operation of the store together uses about 80 texts. The
// bound, past which the least recently used idle statement is finalised, holds all of them and
// keeps a text built from anything else from growing the cache without end.
class StatementCache {
  public:
    static constexpr std::size_t CAPACITY = 128;

    StatementCache() = default;
    StatementCache(const StatementCache&) = delete;
    StatementCache& operator=(const StatementCache&) = delete;
    // Finalises every statement; none may be in use.
    ~StatementCache();

    // The idle cached statement for `sql`, now marked in use, or none.
    sqlite3_stmt* take(std::string_view sql);
    // Keeps a statement prepared for `sql` (none cached under it), marked in use.
    void add(std::string_view sql, sqlite3_stmt* stmt);
    // Whether a statement is cached under `sql`, in use or not.
    bool holds(std::string_view sql) const { return by_sql_.contains(sql); }
    // Marks a statement taken or added idle again; the caller has reset it.
    void give_back(sqlite3_stmt* stmt);

    std::size_t size() const { return entries_.size(); }

  private:
    struct Entry {
        std::string sql;
        sqlite3_stmt* stmt;
        bool in_use;
    };
    void trim();

    std::list<Entry> entries_;                                                // most recently used first
    std::unordered_map<std::string_view, std::list<Entry>::iterator> by_sql_; // keys view Entry::sql
    std::unordered_map<sqlite3_stmt*, std::list<Entry>::iterator> by_stmt_;
};

// Runs one statement with positional parameters; returns the number of changed rows.
Result<std::int64_t> execute(Db db, std::string_view sql, std::initializer_list<Param> params = {});
// Runs "COMMIT".
Result<void> commit(Db db);
// Runs "ROLLBACK" when the connection is inside a transaction; its own error is ignored.
void rollback(sqlite3* db) noexcept;

// A write transaction begun with "BEGIN DEFERRED". It rolls back when dropped uncommitted, so a
// failure anywhere between begin and commit leaves the library, change sequence included, as it was.
class Transaction {
  public:
    static Result<Transaction> begin(Db db);
    Transaction(Transaction&& o) noexcept : db_(std::exchange(o.db_, Db(nullptr))) {}
    Transaction& operator=(Transaction&&) = delete;
    ~Transaction();

    // Commits; a failed commit is rolled back and its error returned.
    Result<void> commit();

  private:
    explicit Transaction(Db db) : db_(db) {}
    Db db_;
};

// Row mappers. Deck columns: id, name, parent_id, created_at, updated_at, deleted.
inline constexpr std::string_view DECK_COLUMNS =
    "d.id, d.name, d.parent_id, d.created_at, d.updated_at, d.deleted";
// The start of every card read: the card's seven columns, then its schedule.
inline constexpr std::string_view CARD_VIEW_SELECT =
    "SELECT c.id, c.deck_id, c.content, c.tags, c.created_at, c.updated_at, c.deleted, s.state, s.due, "
    "s.stability, s.difficulty, s.reps, s.lapses, s.last_review FROM cards c JOIN schedules s ON s.card_id = "
    "c.id";

Result<model::Deck> deck_from_row(const Statement& row);
// Columns 0 to 6: id, deck_id, content, tags, created_at, updated_at, deleted.
Result<model::Card> card_from_row(const Statement& row);
// The card columns, then state, due, stability, difficulty, reps, lapses, last_review.
Result<model::CardView> view_from_row(const Statement& row);
// Columns 0 to 4: id, card_id, rating, reviewed_at, duration_ms.
Result<model::Review> review_from_row(const Statement& row);

// A live deck, or `not_found` naming the id looked up; a deleted deck counts as missing.
Result<model::Deck> live_deck(Db db, std::string_view id);

// Writes a deck or a card with its `dirty` mark (insert or full update).
Result<void> put_deck(Db db, const model::Deck& deck, std::int64_t dirty);
Result<void> put_card(Db db, const model::Card& card, std::int64_t dirty);

// The effective rollover hour: the stored hour when it is 0 to 23, else 4.
Result<int> rollover_hour(Db db);

// Adds with saturation, for times that come from outside the library.
inline std::int64_t saturating_add(std::int64_t a, std::int64_t b) {
    std::int64_t r;
    if (__builtin_add_overflow(a, b, &r))
        return b > 0 ? INT64_MAX : INT64_MIN;
    return r;
}
inline std::int64_t saturating_sub(std::int64_t a, std::int64_t b) {
    std::int64_t r;
    if (__builtin_sub_overflow(a, b, &r))
        return b < 0 ? INT64_MAX : INT64_MIN;
    return r;
}

} // namespace kestrin_core::store

namespace kestrin_core::store::queue {

// "SELECT COUNT(*) FROM (" + sql + ")", read as an unsigned count (a negative reads as 0).
Result<std::uint64_t> count_rows(Db db, std::string_view sql, std::initializer_list<NamedParam> params);

} // namespace kestrin_core::store::queue

namespace kestrin_core::store {

// A compact JSON array of strings, as the JSON writer writes it (tags, deck scopes).
std::string encode_string_array(const std::vector<std::string>& items);
// The strings of a JSON array of strings; none for any other text.
std::optional<std::vector<std::string>> decode_string_array(std::string_view text);

} // namespace kestrin_core::store
