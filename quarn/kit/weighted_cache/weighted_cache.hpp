#pragma once
// A cache whose entries carry an estimated cost in bytes. When the total passes the budget the
// least recently used entries go, down to three quarters of the budget, but never one used while
// the current or the previous element tree was built: those are on screen or about to be.
// One per thread, borrowed by one user at a time; values are handles (shared pointers), so a
// value handed out stays valid after its entry leaves.

#include <algorithm>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

#include "base/check.hpp"
#include "quarn/quarn/runtime/cx/commit_generation.hpp"

namespace quarn_kit::weighted_cache {

// Text keys are looked up by view without building a string.
template <class Key>
struct KeyHash : std::hash<Key> {};
template <>
struct KeyHash<std::string> {
    using is_transparent = void;
    std::size_t operator()(std::string_view s) const { return std::hash<std::string_view>{}(s); }
};

template <class Key, class Value>
class WeightedCache {
  public:
    struct Entry {
        Value value;
        std::uint64_t cost = 0;
        std::uint64_t tick = 0;
        std::uint64_t generation = 0;
    };

    explicit WeightedCache(std::uint64_t budget) : budget_(budget) {}

    // The entry's value, stamped as used now; none when the key is absent.
    template <class K>
    std::optional<Value> lookup(const K& key) {
        auto it = map_.find(key);
        if (it == map_.end())
            return std::nullopt;
        it->second.tick = ++ticks_;
        it->second.generation = quarn::runtime::cx::commit_generation();
        return it->second.value;
    }

    // The entry under `key`, not stamped; null when absent. Valid until the next change.
    template <class K>
    const Entry* peek(const K& key) const {
        auto it = map_.find(key);
        return it == map_.end() ? nullptr : &it->second;
    }

    // Stores the entry (replacing one under the same key) and evicts when the total passes the
    // budget.
    void insert(Key key, Value value, std::uint64_t cost) {
        Entry entry{std::move(value), cost, ++ticks_, quarn::runtime::cx::commit_generation()};
        auto [it, fresh] = map_.try_emplace(std::move(key), std::move(entry));
        if (!fresh) {
            total_ -= it->second.cost;
            it->second = std::move(entry);
        }
        total_ += cost;
        if (total_ > budget_)
            evict();
    }

    // Takes the entry out without stamping it and without touching the total: the caller
    // subtracts its cost (see `forget_cost`) or puts it back.
    template <class K>
    std::optional<Entry> remove(const K& key) {
        auto it = map_.find(key);
        if (it == map_.end())
            return std::nullopt;
        Entry entry = std::move(it->second);
        map_.erase(it);
        return entry;
    }
    void forget_cost(std::uint64_t cost) { total_ -= std::min(cost, total_); }

    std::uint64_t total() const { return total_; }
    std::uint64_t budget() const { return budget_; }
    std::size_t size() const { return map_.size(); }
    template <class K>
    bool contains(const K& key) const {
        return map_.find(key) != map_.end();
    }

  private:
    void evict() {
        std::uint64_t g = quarn::runtime::cx::commit_generation();
        struct Candidate {
            std::uint64_t tick, cost;
        };
        std::vector<Candidate> candidates;
        for (const auto& [key, entry] : map_)
            if (g == 0 || entry.generation + 1 < g)
                candidates.push_back({entry.tick, entry.cost});
        if (candidates.empty())
            return;
        std::sort(candidates.begin(), candidates.end(), [](const Candidate& a, const Candidate& b) {
            return a.tick != b.tick ? a.tick < b.tick : a.cost < b.cost;
        });
        const std::uint64_t target = budget_ / 4 * 3;
        std::uint64_t remaining = total_ - candidates[0].cost;
        std::size_t last = 0;
        while (remaining > target && last + 1 < candidates.size()) {
            ++last;
            remaining -= candidates[last].cost;
        }
        const std::uint64_t threshold = candidates[last].tick;
        std::erase_if(map_, [&](const auto& item) {
            const Entry& e = item.second;
            return (g == 0 || e.generation + 1 < g) && e.tick <= threshold;
        });
        total_ = remaining;
    }

    std::unordered_map<Key, Entry, KeyHash<Key>, std::equal_to<>> map_;
    std::uint64_t total_ = 0;
    std::uint64_t budget_;
    std::uint64_t ticks_ = 0;
};

// A per-thread cache lent to one user at a time. A nested borrow (a value's producer reaching
// the same cache) is a programming error and stops the program.
template <class Cache>
class Borrowed {
  public:
    explicit Borrowed(std::uint64_t budget, const char* name) : cache_(budget), name_(name) {}

    template <class F>
    decltype(auto) with(F&& f) {
        KESTRIN_ASSERT(!borrowed_, name_);
        borrowed_ = true;
        struct Release {
            bool& flag;
            ~Release() { flag = false; }
        } release{borrowed_};
        return std::forward<F>(f)(cache_);
    }

  private:
    Cache cache_;
    const char* name_;
    bool borrowed_ = false;
};

} // namespace quarn_kit::weighted_cache
