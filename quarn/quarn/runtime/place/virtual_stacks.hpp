#pragma once
// Virtual stacks: before a built tree is flattened, every stack brings its list up to date
// (estimate, padding, gap, viewport, keys), keeps the row the user was looking at in place,
// picks the window of rows to mount and replaces its children by them. Padding stands in for
// the rows above and below the window, so the stack keeps its full height while only the
// window exists as elements.

#include <cstdint>
#include <string_view>

#include "quarn/quarn/el/el.hpp"
#include "quarn/quarn/el/el_tx.hpp"
#include "quarn/quarn/runtime/core/core.hpp"

namespace quarn::runtime::place {

// Whether an element scrolls vertically as the parent of a virtual stack: 2 not, 0 yes, 1
// yes and it follows its bottom.
el::ScrollMode scroll_kind(const el::El& e);

// One pass's walk over the built tree.
struct StackWalk {
    RuntimeCore& rt;
    const el_tx::Tx& tx;
    bool repeat = false;         // a later iteration of the pass: keeps measured viewports
    bool mount_all = false;      // every row of every list mounts
    bool idle = false;           // nothing but layout caused the rebuild
    bool reduced_motion = false; // as the view saw it
    std::uint64_t mounted = 0;
};

// What a parent hands its children: its path, its scroll kind and the height they may take.
struct Viewport {
    std::string_view path;
    el::ScrollMode kind = el::ScrollMode::None;
    float height = 0.0f;
};

// Visits `e` (child `index` of the element at `parent` seen through `v`) and, where a virtual
// stack lies below it, everything down to that stack. Misuse of the stack's builders stops the
// program with a message.
void measure_virtual_stacks(StackWalk& walk, el::El& e, std::string_view parent, std::uint64_t index,
                            const Viewport& v);

} // namespace quarn::runtime::place
