#pragma once
// A small set-associative memo of results by the exact bits of a few floats. Motion repeats
// its inputs in batches (a hundred cards flying from one fill to another convert the same two
// colours and start the same springs), and each miss costs powers, roots or a settle search.
// Each set keeps the latest WAYS inputs that hash to it, the oldest replaced first, so two
// inputs that share a set and come by turns don't evict each other. Keys compare bit for bit:
// -0 and 0, or two NaNs, are different inputs.

#include <array>
#include <bit>
#include <cstddef>
#include <cstdint>
#include <utility>

namespace quarn_motion {

template <std::size_t WORDS, class Value, std::size_t SETS, std::size_t WAYS>
class BitsMemo {
    static constexpr std::size_t PAIRS = (WORDS + 1) / 2;

  public:
    // The inputs' bits, two to a word.
    using Key = std::array<std::uint64_t, PAIRS>;

    template <class... F>
    static Key key_of(F... inputs) {
        static_assert(sizeof...(F) == WORDS);
        const std::array<std::uint32_t, 2 * PAIRS> bits{std::bit_cast<std::uint32_t>(inputs)...};
        return packed(bits, std::make_index_sequence<PAIRS>{});
    }

    // The value kept for `key`, or null.
    const Value* find(const Key& key) const {
        const std::uint32_t h = hash(key, std::make_index_sequence<PAIRS>{});
        for (const Way& w : sets_[h % SETS].ways)
            if (w.hash == h && w.used && same(w.key, key, std::make_index_sequence<PAIRS>{}))
                return &w.value;
        return nullptr;
    }

    void put(const Key& key, const Value& value) {
        const std::uint32_t h = hash(key, std::make_index_sequence<PAIRS>{});
        Set& s = sets_[h % SETS];
        s.ways[s.next] = {key, h, value, true};
        s.next = static_cast<std::uint8_t>((s.next + 1) % WAYS);
    }

  private:
    struct Way {
        Key key{};
        std::uint32_t hash = 0; // tells most ways apart with one comparison
        Value value{};
        bool used = false;
    };
    struct Set {
        std::array<Way, WAYS> ways{};
        std::uint8_t next = 0; // the way replaced on the next miss
    };

    // Written out word by word (a loop over the words is not unrolled at -O2), the products
    // independent of each other.
    static constexpr std::array<std::uint64_t, 3> MULTIPLIERS{0x9E3779B97F4A7C15ull, 0xC2B2AE3D27D4EB4Full,
                                                              0x165667B19E3779F9ull};
    static_assert(PAIRS <= MULTIPLIERS.size());
    template <std::size_t... I>
    static Key packed(const std::array<std::uint32_t, 2 * PAIRS>& bits, std::index_sequence<I...>) {
        return {(std::uint64_t{bits[2 * I + 1]} << 32 | bits[2 * I])...};
    }
    template <std::size_t... I>
    static bool same(const Key& a, const Key& b, std::index_sequence<I...>) {
        return ((a[I] ^ b[I]) | ...) == 0;
    }
    template <std::size_t... I>
    static std::uint32_t hash(const Key& key, std::index_sequence<I...>) {
        return static_cast<std::uint32_t>(((key[I] * MULTIPLIERS[I]) + ...) >> 32);
    }

    std::array<Set, SETS> sets_{};
};

} // namespace quarn_motion
