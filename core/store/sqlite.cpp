// The statement wrapper, transactions and plain statement helpers of the store.

#include <climits>
#include <string>

#include "core/store/internal.hpp"

namespace kestrin_core::store {

Error storage_error(sqlite3* db) {
    return Error::from_storage_error(db ? sqlite3_errmsg(db) : "out of memory");
}

void ConnectionCloser::operator()(sqlite3* db) const noexcept { sqlite3_close_v2(db); }

Result<Statement> Statement::prepare(sqlite3* db, std::string_view sql) {
    sqlite3_stmt* s = nullptr;
    const char* tail = nullptr;
    if (sqlite3_prepare_v2(db, sql.data(), static_cast<int>(sql.size()), &s, &tail) != SQLITE_OK) {
        sqlite3_finalize(s);
        return storage_error(db);
    }
    // Only fixed texts are prepared here; a second statement in one text is a slip.
    KESTRIN_ASSERT(s != nullptr, "an empty statement text");
    return Statement(db, s);
}

Result<void> Statement::bind_at(int index, const Param& p) {
    sqlite3_stmt* s = stmt_.get();
    int rc = std::visit(
        [&](const auto& v) -> int {
            using T = std::decay_t<decltype(v)>;
            if constexpr (std::is_same_v<T, std::nullptr_t>)
                return sqlite3_bind_null(s, index);
            else if constexpr (std::is_same_v<T, std::int64_t>)
                return sqlite3_bind_int64(s, index, v);
            else if constexpr (std::is_same_v<T, double>)
                return sqlite3_bind_double(s, index, v);
            else
                return sqlite3_bind_text64(s, index, v.data(), v.size(), SQLITE_TRANSIENT, SQLITE_UTF8);
        },
        p.value);
    if (rc != SQLITE_OK)
        return storage_error(db_);
    return {};
}

Result<void> Statement::bind(std::initializer_list<Param> params) {
    int i = 1;
    for (const Param& p : params)
        TRY(bind_at(i++, p));
    return {};
}

Result<void> Statement::bind_named(std::initializer_list<NamedParam> params) {
    for (const NamedParam& p : params) {
        int index = sqlite3_bind_parameter_index(stmt_.get(), p.name);
        KESTRIN_ASSERT(index > 0, "a named parameter the statement does not have");
        TRY(bind_at(index, p.value));
    }
    return {};
}

Result<bool> Statement::step() {
    int rc = sqlite3_step(stmt_.get());
    if (rc == SQLITE_ROW)
        return true;
    if (rc == SQLITE_DONE)
        return false;
    return storage_error(db_);
}

Result<std::int64_t> Statement::run() {
    if (TRY(step()))
        return Error::from_storage_error("a statement that should write returned rows");
    return static_cast<std::int64_t>(sqlite3_changes64(db_));
}

void Statement::reset() {
    sqlite3_reset(stmt_.get());
    sqlite3_clear_bindings(stmt_.get());
}

bool Statement::is_null(int col) const { return sqlite3_column_type(stmt_.get(), col) == SQLITE_NULL; }

Error Statement::column_type_error(int col) const {
    static constexpr const char* types[] = {"?", "Integer", "Real", "Text", "Blob", "Null"};
    int t = sqlite3_column_type(stmt_.get(), col);
    const char* name = sqlite3_column_name(stmt_.get(), col);
    return Error::from_storage_error(std::string("invalid column type ") + types[t >= 1 && t <= 5 ? t : 0] +
                                     " at index: " + std::to_string(col) + ", name: " + (name ? name : "?"));
}

Result<std::int64_t> Statement::i64(int col) const {
    if (sqlite3_column_type(stmt_.get(), col) != SQLITE_INTEGER)
        return column_type_error(col);
    return static_cast<std::int64_t>(sqlite3_column_int64(stmt_.get(), col));
}

Result<std::optional<std::int64_t>> Statement::opt_i64(int col) const {
    if (is_null(col))
        return std::optional<std::int64_t>();
    return std::optional<std::int64_t>(TRY(i64(col)));
}

Result<double> Statement::f64(int col) const {
    int t = sqlite3_column_type(stmt_.get(), col);
    if (t != SQLITE_FLOAT && t != SQLITE_INTEGER)
        return column_type_error(col);
    return sqlite3_column_double(stmt_.get(), col);
}

Result<std::string> Statement::text(int col) const {
    if (sqlite3_column_type(stmt_.get(), col) != SQLITE_TEXT)
        return column_type_error(col);
    auto p = reinterpret_cast<const char*>(sqlite3_column_text(stmt_.get(), col));
    return std::string(p ? p : "", static_cast<std::size_t>(sqlite3_column_bytes(stmt_.get(), col)));
}

Result<std::optional<std::string>> Statement::opt_text(int col) const {
    if (is_null(col))
        return std::optional<std::string>();
    return std::optional<std::string>(TRY(text(col)));
}

Result<bool> Statement::boolean(int col) const { return TRY(i64(col)) != 0; }

Result<std::uint32_t> Statement::bounded(int col, std::uint32_t max) const {
    std::int64_t v = TRY(i64(col));
    if (v < 0 || v > static_cast<std::int64_t>(max))
        return Error::from_storage_error("integer value out of range at index " + std::to_string(col) + ": " +
                                         std::to_string(v));
    return static_cast<std::uint32_t>(v);
}

Result<std::int64_t> execute(sqlite3* db, std::string_view sql, std::initializer_list<Param> params) {
    auto stmt = TRY(Statement::prepare(db, sql));
    TRY(stmt.bind(params));
    return stmt.run();
}

Result<void> commit(sqlite3* db) {
    TRY(execute(db, "COMMIT"));
    return {};
}

void rollback(sqlite3* db) noexcept {
    if (!sqlite3_get_autocommit(db))
        sqlite3_exec(db, "ROLLBACK", nullptr, nullptr, nullptr);
}

Result<Transaction> Transaction::begin(sqlite3* db) {
    TRY(execute(db, "BEGIN DEFERRED"));
    return Transaction(db);
}

Transaction::~Transaction() {
    if (db_)
        rollback(db_);
}

Result<void> Transaction::commit() {
    sqlite3* db = std::exchange(db_, nullptr);
    auto done = store::commit(db);
    if (!done.ok())
        rollback(db);
    return done;
}

} // namespace kestrin_core::store
