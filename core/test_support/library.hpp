#pragma once
// Libraries of any size for benchmarks and window tests, written straight into the store's
// tables: decks in a two-level tree, cards with tags, and a month of answers with the schedules
// they give. The same arguments always give the same library, byte for byte apart from SQLite's
// own bookkeeping.

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/store/store.hpp"

namespace kestrin_core::test_support {

struct LibraryShape {
    int cards = 10'000;
    int decks = 200;                      // every tenth at the top, the nine after it below it
    std::int64_t now = 1'773'144'000'000; // 2026-03-10 12:00 UTC: the moment the answers lead up to
    int first_deck_cards = 0;             // the first this many cards all go to Deck 0
};

// The fixed id of deck or card `n` ('D' or 'C'), as the generator writes them.
std::string library_id(char kind, int n);

// A card's answers: (time, rating) pairs, oldest first.
using Answers = std::vector<std::pair<std::int64_t, int>>;

// Writes a card's answers as reviews "R…" numbered from `review_n` on, and the schedule they
// give, as the store's own rebuild would. For a card the caller inserted itself.
void write_answers(store::Store& st, const std::string& card, std::int64_t created_at, const Answers& answers,
                   int& review_n);

// Fills an open store: four cards in ten never rated, the rest rated three times over the last
// month, a few first rated on the day. Stops the program on a storage failure.
void generate(store::Store& st, const LibraryShape& shape);

// Makes `home` (when missing) and writes a new library into its kestrin.db; refuses a home that
// already holds one.
Result<void> make_library(const std::filesystem::path& home, const LibraryShape& shape);

// How a closed library file gets damaged by a failing disk, a copy cut short or another program:
// cut to a third of its length, its first page written over past the file header (where the
// schema starts), the page in the middle of the file written over, or emptied.
enum class Damage : std::uint8_t { Truncated, SchemaOverwritten, PageOverwritten, Emptied };
inline constexpr Damage DAMAGES[] = {Damage::Truncated, Damage::SchemaOverwritten, Damage::PageOverwritten,
                                     Damage::Emptied};
// "truncated", "schema", "page", "empty": make-library's --damage names.
std::string_view damage_name(Damage damage);
std::optional<Damage> damage_named(std::string_view name);
Result<void> damage_library(const std::filesystem::path& file, Damage damage);

} // namespace kestrin_core::test_support
