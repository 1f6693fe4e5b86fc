#pragma once
// Content a library starts with: the help deck of every new device library, and the sample
// library of the temporary development home.

#include <cstdint>
#include <filesystem>

#include "core/base.hpp"
#include "srs/scheduler.hpp"

struct sqlite3;

namespace kestrin_core::seed {

// 2026-01-01 00:00:00 UTC: the time of the help deck's fixed identifiers and rows.
inline constexpr std::int64_t SEED_TIME = 1'767'225'600'000;

// Writes the help deck "Kestrin basics" and its five cards under fixed identifiers, every row
// marked `dirty` = seq, and gives each card its starting schedule. Runs inside the transaction
// that creates a new device library.
Result<void> write_help_deck(sqlite3* db, const kestrin_srs::Scheduler& scheduler, std::int64_t seq);

// Builds the sample library in a home folder: a Spanish deck and a programming deck with a
// made-up review history over the last 30 days.
Result<void> sample_library(const std::filesystem::path& home);

} // namespace kestrin_core::seed
