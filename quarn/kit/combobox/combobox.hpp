#pragma once
// A combobox as its owner keeps it: the search field's edit state, the option made active by
// the keyboard or the pointer and the query it was made active under, the open flag; the
// fuzzy filter that ranks options as the user types; and the rows of its pop-up list.

#include <cstddef>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "quarn/kit/kit/kit.hpp"
#include "quarn/kit/popup_list/popup_list.hpp"
#include "quarn/quarn/edit/text_edit.hpp"

namespace quarn_kit::combobox {

struct ComboboxOption {
    std::string value; // what a pick hands on
    std::string label;
    std::string description; // empty: none
    bool disabled = false;
};

struct ComboboxState {
    quarn::edit::TextEdit query;
    std::string committed;            // the query when `value` was made active
    std::optional<std::string> value; // the active option's value
    bool open = false;

    // The active option among `candidates` (indices into `options`; one past the end is a
    // broken invariant): the one holding `value` while the query is still the one it was made
    // active under, else the first enabled one.
    static std::optional<std::size_t> active_index(const ComboboxState& state,
                                                   std::span<const ComboboxOption> options,
                                                   std::span<const std::size_t> candidates);
    // Closed: no highlight, the field unfocused, its composition and pending marks dropped, its
    // undo group ended.
    void close();
};

// Scores `candidate` (lower-cased here, one code point at a time) against the query's code
// points (already lower-cased): 10 a matched character, 22 when the one before matched too, 8
// more at a word start, −1 any other character, which also breaks a run. Whether every query
// character matched, and the sum.
std::pair<bool, int> fuzzy_score(std::u32string_view query, std::string_view candidate);

// The options matching the query, best first (ties in their given order); every option, in
// order, for a blank query. Label and description both count; the better score ranks.
std::vector<std::size_t> filtered(std::span<const ComboboxOption> options, std::string_view query);

// The query was edited: the typed text becomes the committed one and no option stays chosen.
// The first enabled match, for the caller to scroll into view.
std::optional<std::size_t> text_changed(ComboboxState& state, std::span<const ComboboxOption> options);
// Down (+1) or Up (−1): the active option moves among the enabled matches, wrapping, and stays
// active until the text changes. The option moved to, if any.
std::optional<std::size_t> step(ComboboxState& state, std::span<const ComboboxOption> options, int delta);
// Return: the active option's value, if any; the combobox closes either way.
std::optional<std::string> pick_active(ComboboxState& state, std::span<const ComboboxOption> options);

// The pop-up list items of the filtered options, in order, each with a check that shows only
// on the option whose value is `current`.
std::vector<popup_list::PopupItem> option_rows(const kit::Kit& kit, std::span<const ComboboxOption> options,
                                               std::span<const std::size_t> filtered,
                                               const std::optional<std::string>& current);

} // namespace quarn_kit::combobox
