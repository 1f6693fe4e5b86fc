#pragma once
// What the store's own source files share: the SQLite statement wrapper, parameter binding,
// the write transaction and the row mappers. Only files below core/store include it.

#include <sqlite3.h>

#include <cstdint>
#include <initializer_list>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

#include "core/result.hpp"
#include "core/store/store.hpp"

namespace kestrin_core::store {

// SQLite's current error text on this connection as a `storage` error.
Error storage_error(sqlite3* db);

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

struct StatementFinalizer {
    void operator()(sqlite3_stmt* s) const noexcept { sqlite3_finalize(s); }
};

// A prepared statement, finalised on every path. Prepared per use: the store keeps none.
class Statement {
  public:
    static Result<Statement> prepare(sqlite3* db, std::string_view sql);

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

    sqlite3* db() const { return db_; }

  private:
    Statement(sqlite3* db, sqlite3_stmt* s) : stmt_(s), db_(db) {}
    Error column_type_error(int col) const;

    std::unique_ptr<sqlite3_stmt, StatementFinalizer> stmt_;
    sqlite3* db_;
};

// Runs one statement with positional parameters; returns the number of changed rows.
Result<std::int64_t> execute(sqlite3* db, std::string_view sql, std::initializer_list<Param> params = {});
// Runs "COMMIT".
Result<void> commit(sqlite3* db);
// Runs "ROLLBACK" when the connection is inside a transaction; its own error is ignored.
void rollback(sqlite3* db) noexcept;

// A write transaction begun with "BEGIN DEFERRED". It rolls back when dropped uncommitted, so a
// failure anywhere between begin and commit leaves the library, change sequence included, as it was.
class Transaction {
  public:
    static Result<Transaction> begin(sqlite3* db);
    Transaction(Transaction&& o) noexcept : db_(std::exchange(o.db_, nullptr)) {}
    Transaction& operator=(Transaction&&) = delete;
    ~Transaction();

    // Commits; a failed commit is rolled back and its error returned.
    Result<void> commit();

  private:
    explicit Transaction(sqlite3* db) : db_(db) {}
    sqlite3* db_;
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

// Writes a deck or a card with its `dirty` mark (insert or full update).
Result<void> put_deck(sqlite3* db, const model::Deck& deck, std::int64_t dirty);
Result<void> put_card(sqlite3* db, const model::Card& card, std::int64_t dirty);

// The effective rollover hour: the stored hour when it is 0 to 23, else 4.
Result<int> rollover_hour(sqlite3* db);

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
Result<std::uint64_t> count_rows(sqlite3* db, std::string_view sql, std::initializer_list<NamedParam> params);
// Column 0 of the first row as text, or none.
Result<std::optional<std::string>> pick_one(sqlite3* db, std::string_view sql,
                                            std::initializer_list<NamedParam> params);

} // namespace kestrin_core::store::queue

namespace kestrin_core::store {

// A compact JSON array of strings, as the JSON writer writes it (tags, deck scopes).
std::string encode_string_array(const std::vector<std::string>& items);
// The strings of a JSON array of strings; none for any other text.
std::optional<std::vector<std::string>> decode_string_array(std::string_view text);

} // namespace kestrin_core::store
