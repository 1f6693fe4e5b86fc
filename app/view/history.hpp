#pragma once
// The card history screen: the card with every side, its deck and tags, when it is due next
// with its scheduling facts, and one row per answer it was ever given.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "app/state/app.hpp"
#include "app/view/review.hpp"
#include "quarn/kit/kit/kit.hpp"
#include "quarn/quarn/el/el.hpp"

namespace kestrin_desktop::view::history {

using quarn::el::El;
using quarn_kit::kit::Kit;

// The page and the toolbar content ("Card history" and its "Back" button).
review::Screen history_screen(const state::App& app, const kestrin_core::model::CardHistory& history,
                              const Kit& kit);

// One fact: its label in capitals over its value.
El fact(const Kit& kit, std::string_view label, std::string value);
// A panel's heading in capitals, with an optional element at its end.
El heading(const Kit& kit, std::string_view title, std::optional<El> trailing);

// How long an answer took: "1 s" at least, "59 s", "1 min", "1 min 1 s"; a negative time is 0.
std::string duration_text(std::int64_t ms);
// The share of answers that were not lapses, to the nearest whole percent: "67%"; "—" before
// any answer.
std::string retention_text(std::uint32_t reps, std::uint32_t lapses);
// "1 review", "12 reviews".
std::string review_count(std::size_t n);

} // namespace kestrin_desktop::view::history
