/*
 * Linear probing over a power-of-two table: reset sizes it, and both lookups walk from index_of
 * until they meet the hash or an EMPTY slot. Inserting needs a reset first, and no more distinct
 * hashes than it was given.
 */
#include "quarn/quarn/runtime/key_index/hash_slots.hpp"

#include <bit>

namespace quarn::runtime::key_index {

void HashSlots::reset(std::size_t n) {
    // At most half full, so a probe always meets an EMPTY slot and ends: n = 10 gives 32 slots.
    const std::size_t want = std::bit_ceil(std::max<std::size_t>(16, n * 2));
    if (slots_.size() != want) {
        slots_.assign(want, Slot{0, EMPTY});
    } else {
        // Old hashes may stay, as lookups test value before hash.
        for (Slot& s : slots_)
            s.value = EMPTY;
    }
    mask_ = want - 1;
}

std::size_t HashSlots::index_of(std::uint64_t hash) const {
    // Spread the high bits down: the string hash's low bits alone cluster for short keys.
    return static_cast<std::size_t>((hash * 0x9e3779b97f4a7c15ULL) >> 32) & mask_;
}

std::int32_t& HashSlots::find_or_insert(std::uint64_t hash, std::int32_t fresh, bool& inserted) {
    for (std::size_t i = index_of(hash);; i = (i + 1) & mask_) {
        Slot& s = slots_[i];
        if (s.value == EMPTY) {
            s = {hash, fresh};
            inserted = true;
            return s.value;
        }
        if (s.hash == hash) {
            inserted = false;
            return s.value;
        }
    }
}

std::int32_t HashSlots::find(std::uint64_t hash) const {
    if (slots_.empty())
        return -1;
    for (std::size_t i = index_of(hash);; i = (i + 1) & mask_) {
        const Slot& s = slots_[i];
        if (s.value == EMPTY)
            return -1;
        if (s.hash == hash)
            return s.value;
    }
}

} // namespace quarn::runtime::key_index
