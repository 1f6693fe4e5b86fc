#pragma once
// A built memoised subtree: the root element without its key and children, the shared body
// holding the children, a process-wide identifier and whether the whole subtree is inert.
// Immutable once made.

#include <cstdint>

#include "base/rc.hpp"
#include "quarn/quarn/el/el.hpp"

namespace quarn::el {

struct Built {
    // What flattening reads first of every placeholder's build, beside the shared count.
    std::uint64_t id = 0;
    bool inert = false;
    base::Rc<MemoBody> body;
    El element;
};

} // namespace quarn::el
