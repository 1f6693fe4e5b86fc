#pragma once
// Raw SQLite writes for generated libraries: tests and benchmarks fill the store's tables
// straight, far faster than through the store, and stop the program on any failure.

#include <sqlite3.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

namespace kestrin_core::test_support {

inline void check(int rc, sqlite3* db) {
    if (rc != SQLITE_OK && rc != SQLITE_DONE && rc != SQLITE_ROW) {
        std::fprintf(stderr, "generated library: %s\n", sqlite3_errmsg(db));
        std::abort();
    }
}

// One prepared statement, bound by chained calls and run once per `run`.
struct Stmt {
    sqlite3_stmt* s = nullptr;
    Stmt(sqlite3* db, const char* sql) { check(sqlite3_prepare_v2(db, sql, -1, &s, nullptr), db); }
    ~Stmt() { sqlite3_finalize(s); }
    Stmt(const Stmt&) = delete;
    Stmt& operator=(const Stmt&) = delete;
    Stmt& text(int i, const std::string& v) {
        sqlite3_bind_text(s, i, v.data(), static_cast<int>(v.size()), SQLITE_TRANSIENT);
        return *this;
    }
    Stmt& i64(int i, std::int64_t v) {
        sqlite3_bind_int64(s, i, v);
        return *this;
    }
    Stmt& f64(int i, double v) {
        sqlite3_bind_double(s, i, v);
        return *this;
    }
    Stmt& null(int i) {
        sqlite3_bind_null(s, i);
        return *this;
    }
    void run() {
        check(sqlite3_step(s), sqlite3_db_handle(s));
        sqlite3_reset(s);
    }
};

inline void exec(sqlite3* db, const char* sql) {
    check(sqlite3_exec(db, sql, nullptr, nullptr, nullptr), db);
}

} // namespace kestrin_core::test_support
