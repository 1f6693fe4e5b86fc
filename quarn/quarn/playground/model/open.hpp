#pragma once
// Finding entries by what a person types: slugs of names, and the options that open the
// playground at a story and a variant.

#include <optional>
#include <string>
#include <string_view>

#include "quarn/quarn/playground/model/model.hpp"

namespace quarn::playground::open {

// Letters and digits of any script in lower case (ICU's simple, per-character mapping), every
// other run of characters one "-", none leading or trailing: "Review / Empty state" gives
// "review-empty-state".
std::string slug(std::string_view name);

} // namespace quarn::playground::open

namespace quarn::playground::variants {

// Selects the story (or keeps the selection without a name) and, with a variant text, chooses
// its variant: a number from 1 ("+" allowed first, digits past 64 bits are no number), else a
// label exactly, else ignoring ASCII case. The error's text otherwise.
std::optional<std::string> open_at(Model& m, const std::optional<std::string>& story,
                                   const std::optional<std::string>& variant);

} // namespace quarn::playground::variants
