#pragma once
// Whole-tree checks: every sibling group of a tree has distinct keys. A memo placeholder's
// cached verdict spares a walk of its cached subtree; virtual rows are the list's concern.

#include <cstdint>
#include <vector>

#include "quarn/quarn/key_diagnostics/siblings.hpp"

namespace quarn::key_diagnostics {

// This thread's scratch hash list.
std::vector<std::uint64_t>& thread_scratch();

// One element's own sibling group (memo cached children, then own children) is unique, or
// exempt; the recursion into children is the caller's.
template <ElementAccess A>
bool group_unique(const typename A::Element& e, std::vector<std::uint64_t>& scratch) {
    if (A::is_memo(e) && A::memo_duplicate_keys(e))
        return false;
    if (A::virtual_rows(e))
        return true;
    const auto& own = A::children(e);
    if (A::is_memo(e) && std::ranges::empty(own))
        return true;
    return siblings_keys_unique<A>(A::memo_children(e), own, scratch);
}

template <ElementAccess A>
bool subtree_keys_unique(std::vector<std::uint64_t>& scratch, const typename A::Element& e) {
    if (!group_unique<A>(e, scratch))
        return false;
    for (const auto& child : A::children(e))
        if (!subtree_keys_unique<A>(scratch, child))
            return false;
    return true;
}

template <ElementAccess A>
bool keys_unique(const typename A::Element& e, std::vector<std::uint64_t>& scratch) {
    return subtree_keys_unique<A>(scratch, e);
}

// `keys_unique` with this thread's scratch.
template <ElementAccess A>
bool check_subtree_keys(const typename A::Element& e) {
    return keys_unique<A>(e, thread_scratch());
}

template <ElementAccess A>
bool clean(const typename A::Element& e) {
    return check_subtree_keys<A>(e);
}

} // namespace quarn::key_diagnostics
