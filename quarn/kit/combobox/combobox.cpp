/*
 * Ranks options against the typed text and tracks which one is active. Positions in the options
 * span are the common currency: filtered yields them best first, enabled drops the disabled ones,
 * and active_index turns the stored value back into one. The state holds a value and the query
 * text it was chosen under, not a position, so a choice lapses when the text changes. text_changed
 * and step write that pair, and pick_active resolves it and then closes.
 */
#include "quarn/kit/combobox/combobox.hpp"

#include <unicode/uchar.h>

#include <algorithm>

#include "base/check.hpp"
#include "base/trim.hpp"
#include "base/utf8.hpp"

namespace quarn_kit::combobox {

namespace {

// Uses the same one-to-one mapping as fuzzy_score, so both sides compare code point by code point.
// The call to next advances i.
std::u32string lower_points(std::string_view s) {
    std::u32string out;
    for (std::size_t i = 0; i < s.size();)
        out.push_back(static_cast<char32_t>(u_tolower(static_cast<UChar32>(base::utf8::next(s, i)))));
    return out;
}

std::vector<std::size_t> enabled(std::span<const ComboboxOption> options,
                                 const std::vector<std::size_t>& list) {
    std::vector<std::size_t> out;
    for (std::size_t i : list)
        if (!options[i].disabled)
            out.push_back(i);
    return out;
}

} // namespace

std::optional<std::size_t> ComboboxState::active_index(const ComboboxState& state,
                                                       std::span<const ComboboxOption> options,
                                                       std::span<const std::size_t> candidates) {
    // Checks the whole list before any lookup, so a bad index is caught even behind a candidate
    // that would have matched.
    for (std::size_t i : candidates)
        KESTRIN_ASSERT(i < options.size(), "a filtered index past the combobox's options");
    // Values should be unique: with duplicates, the first enabled candidate holding the value
    // wins.
    if (state.value && state.query.text() == state.committed)
        for (std::size_t i : candidates)
            if (!options[i].disabled && options[i].value == *state.value)
                return i;
    // Also reached when the remembered option is disabled or no longer among the candidates.
    for (std::size_t i : candidates)
        if (!options[i].disabled)
            return i;
    return std::nullopt;
}

void ComboboxState::close() {
    open = false;
    value.reset();
    query.focused = false;
    query.clear_pending();
    query.clear_preedit();
    query.break_history_group();
}

// Greedy, with no backtracking: each query character takes its first possible place. For "ab", "a
// ab" scores 18 - 1 - 1 + 10 = 26, because the first "a" is used and the adjacent pair earns no
// run bonus. Characters after the last match still cost 1 each, so of two equal matches the
// shorter text ranks higher.
std::pair<bool, int> fuzzy_score(std::u32string_view query, std::string_view candidate) {
    std::size_t q = 0;
    int score = 0;
    bool previous_matched = false;
    char32_t previous = 0;
    bool first = true;
    for (std::size_t i = 0; i < candidate.size();) {
        const char32_t c =
            static_cast<char32_t>(u_tolower(static_cast<UChar32>(base::utf8::next(candidate, i))));
        if (q < query.size() && c == query[q]) {
            score += previous_matched ? 22 : 10;
            if (first || !u_isalnum(static_cast<UChar32>(previous)))
                score += 8;
            ++q;
            previous_matched = true;
        } else {
            score -= 1;
            previous_matched = false;
        }
        previous = c;
        first = false;
    }
    // A partial match keeps its score, so callers must test the flag before using the number.
    return {q == query.size(), score};
}

std::vector<std::size_t> filtered(std::span<const ComboboxOption> options, std::string_view query) {
    // Only the ends are trimmed; a space inside the query must be matched like any other
    // character.
    const std::string_view q = base::trim_ascii_space(query);
    std::vector<std::size_t> out;
    if (q.empty()) {
        for (std::size_t i = 0; i < options.size(); ++i)
            out.push_back(i);
        return out;
    }
    const std::u32string points = lower_points(q);
    std::vector<std::pair<int, std::size_t>> scored;
    for (std::size_t i = 0; i < options.size(); ++i) {
        const auto [in_label, label_score] = fuzzy_score(points, options[i].label);
        const auto [in_description, description_score] = fuzzy_score(points, options[i].description);
        if (!in_label && !in_description)
            continue;
        // The maximum is taken only when both match, since a failed score can be the larger. For
        // "ab", label "a" fails with 18 while description "xxaxxb" matches with 16, and 16 must
        // count.
        const int score = in_label && in_description ? std::max(label_score, description_score)
                          : in_label                 ? label_score
                                                     : description_score;
        scored.emplace_back(score, i);
    }
    std::stable_sort(scored.begin(), scored.end(),
                     [](const auto& a, const auto& b) { return a.first > b.first; });
    for (const auto& [score, i] : scored)
        out.push_back(i);
    return out;
}

std::optional<std::size_t> text_changed(ComboboxState& state, std::span<const ComboboxOption> options) {
    state.value.reset();
    state.committed = std::string(state.query.text());
    const auto list = enabled(options, filtered(options, state.query.text()));
    if (list.empty())
        return std::nullopt;
    return list.front();
}

std::optional<std::size_t> step(ComboboxState& state, std::span<const ComboboxOption> options, int delta) {
    const auto matches = filtered(options, state.query.text());
    const auto list = enabled(options, matches);
    if (list.empty())
        return std::nullopt;
    std::size_t at = 0;
    // The active option is never disabled, so the find succeeds. With nothing chosen yet it is the
    // first entry, and Down goes to the second.
    if (const auto active = ComboboxState::active_index(state, options, matches))
        at = static_cast<std::size_t>(std::find(list.begin(), list.end(), *active) - list.begin());
    const auto n = static_cast<std::ptrdiff_t>(list.size());
    // The remainder can be negative, hence the added n: from 0 with delta -1 and n = 5, -1 + 5
    // gives 4, the last entry.
    const auto next = static_cast<std::size_t>(((static_cast<std::ptrdiff_t>(at) + delta) % n + n) % n);
    state.value = options[list[next]].value;
    state.committed = std::string(state.query.text());
    return list[next];
}

std::optional<std::string> pick_active(ComboboxState& state, std::span<const ComboboxOption> options) {
    const auto matches = filtered(options, state.query.text());
    std::optional<std::string> picked;
    // Must come before close, which resets the value that active_index reads.
    if (const auto active = ComboboxState::active_index(state, options, matches))
        picked = options[*active].value;
    state.close();
    return picked;
}

std::vector<popup_list::PopupItem> option_rows(const kit::Kit& kit, std::span<const ComboboxOption> options,
                                               std::span<const std::size_t> filtered,
                                               const std::optional<std::string>& current) {
    std::vector<popup_list::PopupItem> out;
    out.reserve(filtered.size());
    for (std::size_t i : filtered) {
        KESTRIN_ASSERT(i < options.size(), "a filtered index past the combobox's options");
        const ComboboxOption& o = options[i];
        // Each row carries the check and only its opacity differs.
        popup_list::PopupItem item =
            popup_list::PopupItem(o.value, o.label)
                .description(o.description)
                .trailing(quarn::el::icon(*kit.icon_check_small, 14)
                              .key("check")
                              .color(kit.palette.icon_base)
                              .opacity(current && *current == o.value ? 1.0f : 0.0f));
        item.disabled = o.disabled;
        out.push_back(std::move(item));
    }
    return out;
}

} // namespace quarn_kit::combobox
