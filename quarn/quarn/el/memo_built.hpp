#pragma once
// A built memoised subtree: the root element without its key and children, the shared body
// holding the children, a process-wide identifier and whether the whole subtree is inert.
// Immutable once made.

#include <cstdint>

#include "base/rc.hpp"
#include "quarn/quarn/el/el.hpp"

namespace quarn::el {

struct Built {
    El element;
    base::Rc<MemoBody> body;
    std::uint64_t id = 0;
    bool inert = false;
};

} // namespace quarn::el
