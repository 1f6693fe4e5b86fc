#pragma once
// The migration of a new library file, run by Store::open_with.

#include "core/base.hpp"
#include "srs/scheduler.hpp"

namespace kestrin_core::store {
struct Db;
}

namespace kestrin_core::store::schema {

// Creates the schema and the creation rows in one transaction; a device's library also gets
// the help deck. On failure the file is left at version 0 without tables.
Result<void> migrate(Db db, const kestrin_srs::Scheduler& scheduler, bool hub);

} // namespace kestrin_core::store::schema
