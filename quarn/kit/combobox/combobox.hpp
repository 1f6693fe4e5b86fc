#pragma once
// A combobox's filtering: which options a query keeps and in what order. Pure; the owner keeps
// the query, the open flag and the highlighted option.

#include <cstddef>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace quarn_kit::combobox {

struct ComboOption {
    std::string value;
    std::string label;
    std::string description; // empty for none
    bool disabled = false;
};

// Walks `candidate` for the characters of `query` in order: a match scores 10, 22 right after
// another match, 8 more at a word's start; every other character -1, also those after the last
// match. Whether every query character matched, and the score.
std::pair<bool, int> fuzzy_score(std::u32string_view query, std::u32string_view candidate);

// The options a query keeps: all, in order, for a blank query; otherwise those whose lower-cased
// label or description match, best score first, ties in option order.
std::vector<std::size_t> filtered(const std::vector<ComboOption>& options, std::string_view query);

} // namespace quarn_kit::combobox
