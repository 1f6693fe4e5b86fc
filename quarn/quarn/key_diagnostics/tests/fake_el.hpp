/*
 * Models an element tree with plain values and gives templated key checks a static way to read and
 * change it. Checks read keys, children and memo flags without touching the tree; repair goes
 * through set_key and expand_memo, which alter the element in place.
 */
#pragma once
// A small element tree for tests and benchmarks, with its diagnostics adapter.

#include <optional>
#include <string>
#include <vector>

#include "quarn/quarn/key_diagnostics/element_access.hpp"

namespace quarn::key_diagnostics::testing {

struct FakeEl {
    std::optional<std::string> key;
    std::vector<FakeEl> children;
    bool memo = false;
    std::vector<FakeEl> cached;
    bool memo_dup = false;
    bool virtual_rows = false;
    bool dup_flag = false; // the memo verdict ORed in by expansion

    static FakeEl keyed(std::string k, std::vector<FakeEl> kids = {}) {
        FakeEl e;
        e.key = std::move(k);
        e.children = std::move(kids);
        return e;
    }
    static FakeEl unkeyed(std::vector<FakeEl> kids = {}) {
        FakeEl e;
        e.children = std::move(kids);
        return e;
    }

    std::vector<std::string> child_keys() const {
        std::vector<std::string> out;
        for (const auto& c : children)
            out.push_back(c.key.value_or("-"));
        return out;
    }
};

struct FakeAccess {
    using Element = FakeEl;
    static std::optional<std::string_view> key(const FakeEl& e) {
        if (!e.key)
            return std::nullopt;
        // The view points into the element's own string, so it ends with the next set_key or when
        // the element moves or dies.
        return std::string_view(*e.key);
    }
    static const std::vector<FakeEl>& children(const FakeEl& e) { return e.children; }
    static std::vector<FakeEl>& children(FakeEl& e) { return e.children; }
    static bool is_memo(const FakeEl& e) { return e.memo; }
    static const std::vector<FakeEl>& memo_children(const FakeEl& e) { return e.cached; }
    static bool memo_duplicate_keys(const FakeEl& e) { return e.memo && e.memo_dup; }
    static bool virtual_rows(const FakeEl& e) { return e.virtual_rows; }
    static void set_key(FakeEl& e, std::string k) { e.key = std::move(k); }
    static void expand_memo(FakeEl& e) {
        // Cached children go before the own ones: cached [a] and own [b] become [a, b].
        e.children.insert(e.children.begin(), e.cached.begin(), e.cached.end());
        e.cached.clear();
        // Once memo is false, memo_duplicate_keys answers false, so the verdict has to be kept
        // here.
        e.dup_flag |= e.memo_dup;
        e.memo = false;
    }
};

static_assert(ElementAccess<FakeAccess>);

} // namespace quarn::key_diagnostics::testing
