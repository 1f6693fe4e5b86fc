#pragma once
// Repair of repeated sibling keys: a note for every later duplicate, then renaming in place
// so the frame can still be built.

#include <string>
#include <unordered_set>
#include <vector>

#include "quarn/quarn/key_diagnostics/check.hpp"
#include "quarn/quarn/key_diagnostics/notes.hpp"

namespace quarn::key_diagnostics {

namespace detail {

template <ElementAccess A, class F>
void for_each_in_group(const typename A::Element& e, F&& f) {
    for (const auto& c : A::memo_children(e))
        f(c);
    for (const auto& c : A::children(e))
        f(c);
}

template <ElementAccess A>
void collect_notes(const typename A::Element& e, const std::string& path, std::vector<Note>& notes,
                   std::vector<std::uint64_t>& scratch) {
    const bool memo = A::is_memo(e);
    if (!A::virtual_rows(e) && (!memo || !std::ranges::empty(A::children(e)) || A::memo_duplicate_keys(e))) {
        std::unordered_set<std::string_view> seen;
        for_each_in_group<A>(e, [&](const auto& child) {
            const auto key = A::key(child);
            if (key && !seen.insert(*key).second)
                notes.push_back({std::string(*key), duplicate_message(*key, path)});
        });
    }
    std::size_t number = 0;
    for_each_in_group<A>(e, [&](const auto& child) {
        const std::size_t n = number++;
        if (subtree_keys_unique<A>(scratch, child))
            return;
        const auto key = A::key(child);
        const std::string child_path = path + "/" + (key ? std::string(*key) : "#" + std::to_string(n));
        collect_notes<A>(child, child_path, notes, scratch);
    });
}

template <ElementAccess A>
void rename_in_place(typename A::Element& e, std::vector<std::uint64_t>& scratch) {
    const bool repeats =
        !A::virtual_rows(e) && (!group_unique<A>(e, scratch) || (A::is_memo(e) && A::memo_duplicate_keys(e)));
    if (repeats) {
        if (A::is_memo(e))
            A::expand_memo(e);
        std::vector<std::string> keys;
        for (const auto& child : A::children(e))
            if (const auto k = A::key(child))
                keys.emplace_back(*k);
        const std::vector<Renamed> renamed = dedup_keys(keys);
        // Positions count keyed children only; map them back.
        std::size_t keyed = 0, next = 0;
        for (auto& child : A::children(e)) {
            if (!A::key(child))
                continue;
            if (next < renamed.size() && renamed[next].position == keyed) {
                A::set_key(child, std::move(keys[keyed]));
                ++next;
            }
            ++keyed;
        }
    }
    for (auto& child : A::children(e))
        if (!subtree_keys_unique<A>(scratch, child))
            rename_in_place<A>(child, scratch);
}

} // namespace detail

// Notes for every repeated key under `e` (its path given), in the order found; the later
// duplicates are renamed. Empty, and nothing changes, when the tree is clean.
template <ElementAccess A>
std::vector<Note> repair_at(typename A::Element& e, const std::string& path) {
    std::vector<Note> notes;
    if (clean<A>(e))
        return notes;
    std::vector<std::uint64_t>& scratch = thread_scratch();
    detail::collect_notes<A>(e, path, notes, scratch);
    if (!notes.empty())
        detail::rename_in_place<A>(e, scratch);
    return notes;
}

// `repair_at` with the element's key as the path, or "#0" when it has none.
template <ElementAccess A>
std::vector<Note> repair(typename A::Element& e) {
    const auto key = A::key(e);
    return repair_at<A>(e, key ? std::string(*key) : std::string("#0"));
}

} // namespace quarn::key_diagnostics
