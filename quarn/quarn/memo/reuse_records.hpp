#pragma once
// Where an inert memoised subtree landed in the node list, so the next frame can take its
// nodes over instead of flattening it again.

#include <array>
#include <cstdint>
#include <cstring>
#include <optional>

#include "base/rc.hpp"
#include "quarn/quarn/el/visuals.hpp"

namespace quarn::memo {

// What a subtree inherits from its parent while it is flattened; a range is reused only
// under an equal context.
struct ParentContext {
    std::optional<std::array<const char*, 2>> text_pair;
    std::array<float, 2> inherited{};
    float scale = 0.0f;
    std::uint8_t mode = 0;
    bool parent_growth = false;
    std::uint8_t surface = 0;
    std::uint8_t subtree_mark = 0;

    friend bool operator==(const ParentContext& a, const ParentContext& b) {
        auto same_text = [](const char* x, const char* y) {
            return x == y || (x && y && std::strcmp(x, y) == 0);
        };
        if (a.text_pair.has_value() != b.text_pair.has_value())
            return false;
        if (a.text_pair && (!same_text((*a.text_pair)[0], (*b.text_pair)[0]) ||
                            !same_text((*a.text_pair)[1], (*b.text_pair)[1])))
            return false;
        return a.inherited == b.inherited && a.scale == b.scale && a.mode == b.mode &&
               a.parent_growth == b.parent_growth && a.surface == b.surface &&
               a.subtree_mark == b.subtree_mark;
    }
};

// Both none, or both present with equal motion specs.
inline bool same_motion_pair(const base::Rc<el::MotionPair>& a, const base::Rc<el::MotionPair>& b) {
    if (!a || !b)
        return !a && !b;
    return a.ptr_eq(b) || (a->enter == b->enter && a->exit == b->exit);
}

// A subtree flattened in this pass: its `Built`, first node and node count.
struct Span {
    std::uint64_t built = 0;
    std::uint64_t start = 0;
    std::uint64_t count = 0;
    base::Rc<el::MotionPair> motion_pair;
    ParentContext context;
};

// A committed span: the node range a `Built` occupied in the previous node list.
struct Range {
    std::uint64_t start = 0;
    std::uint64_t count = 0;
    std::uint64_t first_stamp = 0;
    std::uint64_t last_stamp = 0;
    base::Rc<el::MotionPair> motion_pair;
    ParentContext context;
};

// Ranges taken over in a pass: one record, or, for neighbouring ranges kept where they lay
// under their paths, one record for the run of them (`ranges` of them, back to back).
struct ReusedRange {
    std::uint64_t new_start = 0;
    std::uint64_t old_start = 0;
    std::uint64_t count = 0;
    std::uint8_t path_matched = 0;
    std::uint8_t taken = 0; // moved out of the previous list rather than copied
    std::uint32_t ranges = 1;
};

} // namespace quarn::memo
