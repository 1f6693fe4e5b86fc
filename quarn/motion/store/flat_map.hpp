#pragma once
// A small open-addressing hash map (linear probing, backward-shift deletion). It allocates
// only when it grows, so a store that has reached its size creates and frees tracks
// without touching the allocator.

#include <cstddef>
#include <cstdint>
#include <vector>

namespace quarn_motion::store {

// 64-bit finaliser of MurmurHash3: cheap and mixes every input bit into the low bits.
inline std::uint64_t mix64(std::uint64_t x) {
    x ^= x >> 33;
    x *= 0xff51afd7ed558ccdULL;
    x ^= x >> 33;
    x *= 0xc4ceb9fe1a85ec53ULL;
    x ^= x >> 33;
    return x;
}

template <class K, class V, class Hash>
class FlatMap {
  public:
    std::size_t size() const { return size_; }
    bool empty() const { return size_ == 0; }

    V* find(const K& key) {
        if (size_ == 0)
            return nullptr;
        for (std::size_t i = home(key);; i = (i + 1) & mask()) {
            Slot& s = slots_[i];
            if (!s.used)
                return nullptr;
            if (s.key == key)
                return &s.value;
        }
    }
    const V* find(const K& key) const { return const_cast<FlatMap*>(this)->find(key); }

    // Inserts or overwrites.
    void set(const K& key, const V& value) {
        if ((size_ + 1) * 4 > slots_.size() * 3)
            grow();
        for (std::size_t i = home(key);; i = (i + 1) & mask()) {
            Slot& s = slots_[i];
            if (!s.used) {
                s = {key, value, true};
                ++size_;
                return;
            }
            if (s.key == key) {
                s.value = value;
                return;
            }
        }
    }

    bool erase(const K& key) {
        if (size_ == 0)
            return false;
        std::size_t i = home(key);
        for (;; i = (i + 1) & mask()) {
            if (!slots_[i].used)
                return false;
            if (slots_[i].key == key)
                break;
        }
        // Shift later members of the probe run back so lookups never stop at a hole early.
        std::size_t hole = i;
        for (std::size_t j = (i + 1) & mask(); slots_[j].used; j = (j + 1) & mask()) {
            const std::size_t want = home(slots_[j].key);
            // Move j into the hole unless its home lies cyclically in (hole, j].
            const bool stays = hole <= j ? (hole < want && want <= j) : (hole < want || want <= j);
            if (!stays) {
                slots_[hole] = slots_[j];
                hole = j;
            }
        }
        slots_[hole].used = false;
        --size_;
        return true;
    }

    void reserve(std::size_t n) {
        while (n * 4 > slots_.size() * 3)
            grow();
    }

    template <class F>
    void for_each(F&& f) const {
        for (const Slot& s : slots_)
            if (s.used)
                f(s.key, s.value);
    }

  private:
    struct Slot {
        K key{};
        V value{};
        bool used = false;
    };

    std::size_t mask() const { return slots_.size() - 1; }
    std::size_t home(const K& key) const { return static_cast<std::size_t>(Hash{}(key)) & mask(); }

    void grow() {
        std::vector<Slot> old = std::move(slots_);
        slots_.assign(old.empty() ? 16 : old.size() * 2, Slot{});
        size_ = 0;
        for (const Slot& s : old)
            if (s.used)
                set(s.key, s.value);
    }

    std::vector<Slot> slots_;
    std::size_t size_ = 0;
};

} // namespace quarn_motion::store
