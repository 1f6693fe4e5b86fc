#pragma once
// A built memoised subtree: the root element without its key and children, the shared body
// holding the children, a process-wide identifier and whether the whole subtree is inert.
// Immutable once made, but for a lookup hint of the window's memo cache.

#include <cstdint>

#include "base/rc.hpp"
#include "quarn/quarn/el/el.hpp"

namespace quarn::el {

struct Built {
    // What flattening reads first of every placeholder's build, beside the shared count.
    std::uint64_t id = 0;
    bool inert = false;
    // Where the build's node range last lay in its window's range table: a hint that spares
    // the table's index when it still holds, checked against `id` before use.
    mutable std::uint32_t range_hint = ~std::uint32_t{0};
    base::Rc<MemoBody> body;
    El element;
};

// The cached children an element stands for: its own body, else its build's. A placeholder
// holds no count on the body (its build does), so reading the body never touches the count.
inline const MemoBody* memo_body_of(const El& e) {
    if (e.memo_body)
        return e.memo_body.get();
    return e.memo_built ? e.memo_built->body.get() : nullptr;
}

} // namespace quarn::el
