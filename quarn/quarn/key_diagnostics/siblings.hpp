#pragma once
// Whether a sibling group repeats a key. Runs on every frame's trees, so the common case
// allocates nothing: small groups are compared pairwise, large ones hashed into a reused
// scratch list.

#include <algorithm>
#include <array>
#include <cstdint>
#include <string_view>
#include <vector>

#include "base/small_sort.hpp"
#include "quarn/quarn/key_diagnostics/element_access.hpp"

namespace quarn::key_diagnostics {

// SipHash-1-3 with zero keys over the key's bytes and one byte 0xFF: the same value in every
// frame and run.
std::uint64_t sibling_key_hash(std::string_view key);

// Replaces the scratch content with one hash per keyed element of `first`, then `second`.
template <class A, class R1, class R2>
void hash_sibling_keys(const R1& first, const R2& second, std::vector<std::uint64_t>& scratch) {
    scratch.clear();
    for (const auto& e : first)
        if (const auto k = A::key(e))
            scratch.push_back(sibling_key_hash(*k));
    for (const auto& e : second)
        if (const auto k = A::key(e))
            scratch.push_back(sibling_key_hash(*k));
}

// Groups up to this size are compared pairwise.
inline constexpr std::size_t PAIRWISE_LIMIT = 8;

// Whether no key repeats among the keyed elements of both lists together. Equal hashes of a
// large group count as a repeat.
template <class A, class R1, class R2>
bool siblings_keys_unique(const R1& cached, const R2& own, std::vector<std::uint64_t>& scratch) {
    std::array<std::string_view, PAIRWISE_LIMIT> keys;
    std::size_t keyed = 0;
    auto count = [&](const auto& list) {
        for (const auto& e : list)
            if (const auto k = A::key(e)) {
                if (keyed < keys.size())
                    keys[keyed] = *k;
                ++keyed;
            }
    };
    count(cached);
    count(own);
    if (keyed <= 1)
        return true;
    if (keyed <= PAIRWISE_LIMIT) {
        for (std::size_t i = 0; i < keyed; ++i)
            for (std::size_t j = i + 1; j < keyed; ++j)
                if (keys[i] == keys[j])
                    return false;
        return true;
    }
    hash_sibling_keys<A>(cached, own, scratch);
    base::sort_small(scratch);
    return std::adjacent_find(scratch.begin(), scratch.end()) == scratch.end();
}

} // namespace quarn::key_diagnostics
