#pragma once
// Orders of cards: the eight card orders, the natural text comparison and the title key.

#include <compare>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "core/model/records.hpp"
#include "core/protocol.hpp"

namespace kestrin_core::sort {

// The text without the Markdown marker characters # * _ ` ~ >, wherever they stand.
std::string strip_markers(std::string_view text);

// Sorts cards in place by an order. Cards without a key for the order (never rated, for
// example) trail in both directions, oldest first; ties go by creation time, then id.
// `seed` is read only by the random order.
void sort(std::vector<model::CardView>& cards, protocol::CardSort order, bool desc, std::uint32_t seed);

// Compares texts with runs of ASCII digits taken as numbers: "Card 2" < "Card 10".
// Leading zeros carry no weight.
std::weak_ordering natural_cmp(std::string_view a, std::string_view b);

// A side's sort title: its first non-blank line without Markdown markers and list dashes, in
// lower case.
std::string title_key(std::string_view side);

} // namespace kestrin_core::sort
