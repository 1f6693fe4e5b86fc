#pragma once
// The library file's schema (version 1) and its creation.

#include <cstdint>
#include <string_view>

#include "core/base.hpp"

namespace kestrin_core::store {
struct Db;
}

namespace kestrin_core::store::schema {

// The schema version this program creates; any other non-zero version is opened as it is.
inline constexpr std::int64_t VERSION = 1;

// The declarations of a new library file, run as one batch: every table and index as SQLite
// keeps its text, each ended by ";\n".
std::string_view declarations();

// Runs "PRAGMA <name>" and returns column 0 of its single row; no row is an error.
Result<std::int64_t> query_pragma_row(Db db, std::string_view pragma);

} // namespace kestrin_core::store::schema
