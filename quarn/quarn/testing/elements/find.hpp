#pragma once
// Tests read views back from their built elements: these find one by its key.

#include <string_view>

#include "quarn/quarn/el/el.hpp"

namespace quarn::testing::elements {

// The first element keyed `key` in `e`'s subtree (`e` itself included), depth first; null when
// none is.
inline const el::El* find(const el::El& e, std::string_view key) {
    if (e.key_ == key)
        return &e;
    for (const el::El& c : e.children_)
        if (const el::El* hit = find(c, key))
            return hit;
    return nullptr;
}

// The child of `e` keyed `key`, looking no deeper; null when none is.
inline const el::El* child_keyed(const el::El& e, std::string_view key) {
    for (const el::El& c : e.children_)
        if (c.key_ == key)
            return &c;
    return nullptr;
}

} // namespace quarn::testing::elements
