#pragma once
// What an element holds of the memo: a placeholder's cached children and the cache entry it
// stands for. (The memo itself fills these in.)

#include <cstdint>
#include <vector>

namespace quarn::el {

struct El;

struct MemoBody {
    std::vector<El> children;
    std::uint8_t flags = 0; // the cached subtree's needs_measure byte
    std::uint8_t has_duplicate_keys = 0;
};

struct Built {
    std::uint64_t key = 0;
};

} // namespace quarn::el
