#pragma once
// What an element holds of the memo: a placeholder's cached children (the body) and the
// cached build it stands for. The memo module makes both; `Built` is defined after `El`
// (memo_built.hpp), since it holds one.

#include <cstdint>
#include <vector>

namespace quarn::el {

struct El;

// The cached children of a memoised subtree root, shared by the cache, the `Built` and every
// placeholder standing for it.
struct MemoBody {
    std::vector<El> children;
    std::uint8_t needs_measure = 0;      // some child's needs_measure byte, ORed
    std::uint8_t has_focused_input = 0;  // a child subtree holds a focused bound input
    std::uint8_t has_duplicate_keys = 0; // some sibling group below the root repeats a key
    std::uint8_t inert_children = 0;     // every child subtree is inert (see memo::inert)
};

struct Built;

} // namespace quarn::el
