// The statement wrapper, transactions and plain statement helpers of the store.

#include <climits>
#include <memory>
#include <string>

#include "core/store/card_index.hpp"
#include "core/store/internal.hpp"

namespace kestrin_core::store {

// sqlite3_errmsg reports the connection's latest failure, so the error must be built before
// another call on the handle replaces it. A null handle is what SQLite leaves when it could not
// allocate the connection.
Error storage_error(sqlite3* db) {
    return Error::from_storage_error(db ? sqlite3_errmsg(db) : "out of memory");
}

void SqliteCloser::operator()(sqlite3* db) const noexcept { sqlite3_close_v2(db); }

SqliteConnection::SqliteConnection(sqlite3* handle, std::filesystem::path file)
    : file_(std::move(file)), handle_(handle), statements_(std::make_unique<StatementCache>()),
      card_index_(std::make_unique<CardIndex>()) {}
SqliteConnection::SqliteConnection(SqliteConnection&& o) noexcept = default;
SqliteConnection::~SqliteConnection() = default;

// A defaulted assignment would replace the members in declaration order and close the old handle
// while its statements were still cached.
SqliteConnection& SqliteConnection::operator=(SqliteConnection&& o) noexcept {
    if (this != &o) {
        // The old index and statements go before the old handle, as in the destructor.
        card_index_ = std::move(o.card_index_);
        statements_ = std::move(o.statements_);
        handle_ = std::move(o.handle_);
        file_ = std::move(o.file_);
    }
    return *this;
}

StatementCache::~StatementCache() {
    for (Entry& e : entries_) {
        KESTRIN_ASSERT(!e.in_use, "a connection dropped while one of its statements is in use");
        sqlite3_finalize(e.stmt);
    }
}

// Null means the text is not cached or its statement is busy; a statement has one set of bindings
// and one position, so two users cannot share it.
sqlite3_stmt* StatementCache::take(std::string_view sql) {
    auto found = by_sql_.find(sql);
    if (found == by_sql_.end() || found->second->in_use)
        return nullptr;
    found->second->in_use = true;
    entries_.splice(entries_.begin(), entries_, found->second);
    return found->second->stmt;
}

// Takes ownership of the statement and enters it as in use, so the trim below can only finalise
// others.
void StatementCache::add(std::string_view sql, sqlite3_stmt* stmt) {
    KESTRIN_ASSERT(!by_sql_.contains(sql), "a statement cached twice under one text");
    entries_.push_front({std::string(sql), stmt, true});
    by_sql_.emplace(entries_.front().sql, entries_.begin());
    by_stmt_.emplace(stmt, entries_.begin());
    trim();
}

// The statement must be reset by now. Once marked idle it can be finalised by this very trim, so
// the caller may not touch it afterwards.
void StatementCache::give_back(sqlite3_stmt* stmt) {
    auto found = by_stmt_.find(stmt);
    KESTRIN_ASSERT(found != by_stmt_.end(), "a statement given back to a cache that does not hold it");
    found->second->in_use = false;
    trim();
}

// Walks from the least recently taken entry towards the front. With one entry too many and the
// last one in use, that one is passed over and the next idle one goes.
void StatementCache::trim() {
    // Statements in use stay whatever the count; the cache shrinks back as they return.
    for (auto it = entries_.end(); entries_.size() > CAPACITY && it != entries_.begin();) {
        --it;
        if (it->in_use)
            continue;
        sqlite3_finalize(it->stmt);
        by_sql_.erase(it->sql);
        by_stmt_.erase(it->stmt);
        it = entries_.erase(it);
    }
}

Result<Statement> Statement::prepare(Db db, std::string_view sql) {
    StatementCache* cache = db.statements;
    if (cache)
        if (sqlite3_stmt* s = cache->take(sql))
            return Statement(db.handle, s, cache);
    // A text whose cached statement is in use now is prepared again for this use alone.
    const bool keep = cache && !cache->holds(sql);
    sqlite3_stmt* s = nullptr;
    const char* tail = nullptr;
    if (sqlite3_prepare_v3(db.handle, sql.data(), static_cast<int>(sql.size()),
                           keep ? SQLITE_PREPARE_PERSISTENT : 0, &s, &tail) != SQLITE_OK) {
        sqlite3_finalize(s);
        return storage_error(db.handle);
    }
    // Only fixed texts are prepared here; a second statement in one text is a slip.
    KESTRIN_ASSERT(s != nullptr, "an empty statement text");
    if (keep)
        cache->add(sql, s);
    // The cache pointer decides how the destructor releases the handle: with it the statement goes
    // back, without it the statement is finalised.
    return Statement(db.handle, s, keep ? cache : nullptr);
}

Statement::~Statement() {
    if (!stmt_)
        return;
    if (!cache_) {
        sqlite3_finalize(stmt_);
        return;
    }
    // The reset ends the statement's read (or write) of the file; its error, if any, was the
    // last step's and has been reported already.
    sqlite3_reset(stmt_);
    // A reset keeps the bindings, so without this the next user of the text would inherit them.
    // Giving back comes last, as it may finalise the handle.
    sqlite3_clear_bindings(stmt_);
    cache_->give_back(stmt_);
}

Result<void> Statement::bind_at(int index, const Param& p) {
    sqlite3_stmt* s = stmt_;
    int rc = std::visit(
        [&](const auto& v) -> int {
            using T = std::decay_t<decltype(v)>;
            // Null and numbers are matched by exact type; what remains is text. SQLITE_TRANSIENT
            // makes SQLite copy it, so the caller's string may go before the step.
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
        int index = sqlite3_bind_parameter_index(stmt_, p.name);
        KESTRIN_ASSERT(index > 0, "a named parameter the statement does not have");
        TRY(bind_at(index, p.value));
    }
    return {};
}

Result<bool> Statement::step() {
    int rc = sqlite3_step(stmt_);
    if (rc == SQLITE_ROW)
        return true;
    if (rc == SQLITE_DONE)
        return false;
    return storage_error(db_);
}

// The count is that of the latest INSERT, UPDATE or DELETE on the connection, so it says nothing
// after BEGIN or COMMIT. A skipped INSERT OR IGNORE gives 0.
Result<std::int64_t> Statement::run() {
    if (TRY(step()))
        return Error::from_storage_error("a statement that should write returned rows");
    return static_cast<std::int64_t>(sqlite3_changes64(db_));
}

void Statement::reset() {
    sqlite3_reset(stmt_);
    sqlite3_clear_bindings(stmt_);
}

bool Statement::is_null(int col) const { return sqlite3_column_type(stmt_, col) == SQLITE_NULL; }

// The names are indexed by SQLite's type codes, 1 to 5. Text in column 0, named value, gives
// "invalid column type Text at index: 0, name: value".
Error Statement::column_type_error(int col) const {
    static constexpr const char* types[] = {"?", "Integer", "Real", "Text", "Blob", "Null"};
    int t = sqlite3_column_type(stmt_, col);
    const char* name = sqlite3_column_name(stmt_, col);
    return Error::from_storage_error(std::string("invalid column type ") + types[t >= 1 && t <= 5 ? t : 0] +
                                     " at index: " + std::to_string(col) + ", name: " + (name ? name : "?"));
}

// The type is tested first because SQLite would otherwise convert, turning the text "abc" into 0
// without an error.
Result<std::int64_t> Statement::i64(int col) const {
    if (sqlite3_column_type(stmt_, col) != SQLITE_INTEGER)
        return column_type_error(col);
    return static_cast<std::int64_t>(sqlite3_column_int64(stmt_, col));
}

Result<std::optional<std::int64_t>> Statement::opt_i64(int col) const {
    if (is_null(col))
        return std::optional<std::int64_t>();
    return std::optional<std::int64_t>(TRY(i64(col)));
}

Result<double> Statement::f64(int col) const {
    int t = sqlite3_column_type(stmt_, col);
    if (t != SQLITE_FLOAT && t != SQLITE_INTEGER)
        return column_type_error(col);
    return sqlite3_column_double(stmt_, col);
}

Result<std::string> Statement::text(int col) const {
    if (sqlite3_column_type(stmt_, col) != SQLITE_TEXT)
        return column_type_error(col);
    auto p = reinterpret_cast<const char*>(sqlite3_column_text(stmt_, col));
    return std::string(p ? p : "", static_cast<std::size_t>(sqlite3_column_bytes(stmt_, col)));
}

std::optional<std::int64_t> Statement::if_i64(int col) const {
    if (sqlite3_column_type(stmt_, col) != SQLITE_INTEGER)
        return std::nullopt;
    return static_cast<std::int64_t>(sqlite3_column_int64(stmt_, col));
}

// The view points into SQLite's memory and ends with the next step, reset or finalise of the
// statement; text() makes a copy.
std::optional<std::string_view> Statement::if_text(int col) const {
    if (sqlite3_column_type(stmt_, col) != SQLITE_TEXT)
        return std::nullopt;
    auto p = reinterpret_cast<const char*>(sqlite3_column_text(stmt_, col));
    return std::string_view(p ? p : "", static_cast<std::size_t>(sqlite3_column_bytes(stmt_, col)));
}

Result<std::optional<std::string>> Statement::opt_text(int col) const {
    if (is_null(col))
        return std::optional<std::string>();
    return std::optional<std::string>(TRY(text(col)));
}

Result<bool> Statement::boolean(int col) const { return TRY(i64(col)) != 0; }

// The range is tested before the cast: with a max of 4, the stored value 4294967296 would
// otherwise be cut to 0 and pass.
Result<std::uint32_t> Statement::bounded(int col, std::uint32_t max) const {
    std::int64_t v = TRY(i64(col));
    if (v < 0 || v > static_cast<std::int64_t>(max))
        return Error::from_storage_error("integer value out of range at index " + std::to_string(col) + ": " +
                                         std::to_string(v));
    return static_cast<std::uint32_t>(v);
}

Result<std::int64_t> execute(Db db, std::string_view sql, std::initializer_list<Param> params) {
    auto stmt = TRY(Statement::prepare(db, sql));
    TRY(stmt.bind(params));
    return stmt.run();
}

Result<void> commit(Db db) {
    TRY(execute(db, "COMMIT"));
    return {};
}

// SQLite ends a transaction by itself after some errors, such as a full disk; autocommit is then
// back on and a ROLLBACK would fail.
void rollback(sqlite3* db) noexcept {
    if (!sqlite3_get_autocommit(db))
        sqlite3_exec(db, "ROLLBACK", nullptr, nullptr, nullptr);
}

Result<Transaction> Transaction::begin(Db db) {
    TRY(execute(db, "BEGIN DEFERRED"));
    return Transaction(db);
}

// An early return between begin and commit, such as one from TRY, ends here and undoes the writes.
Transaction::~Transaction() {
    if (db_.handle)
        rollback(db_.handle);
}

Result<void> Transaction::commit() {
    // The handle is cleared first, so the destructor does nothing after this. A COMMIT that fails,
    // for instance on a busy file, can leave the transaction open, hence the rollback; the error
    // has its message by then.
    Db db = std::exchange(db_, Db(nullptr));
    auto done = store::commit(db);
    if (!done.ok())
        rollback(db.handle);
    return done;
}

} // namespace kestrin_core::store
