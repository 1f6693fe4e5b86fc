/*
 * Compares layout facts recorded while a subtree was built, in two ways. Exact equality lets
 * `Scope::note` drop repeats from a recording. `Seen::holds` tests a fact against the previous
 * layout, mostly with a tolerance, and one failure makes the lookup a miss.
 */
#include "quarn/quarn/memo/read.hpp"

#include <cmath>

#include "quarn/quarn/runtime/types/node_path.hpp"

namespace quarn::memo {

namespace {

bool rect_equal(const MaybeRect& a, const MaybeRect& b) {
    if (a.has_value() != b.has_value())
        return false;
    return !a || *a == *b;
}

// A difference that is not a number counts as within.
bool near(float a, float b) { return !(std::fabs(a - b) > 0.5f); }
bool near(const Rect& a, const Rect& b) {
    return near(a.x, b.x) && near(a.y, b.y) && near(a.width, b.width) && near(a.height, b.height);
}

} // namespace

bool operator==(const Read& a, const Read& b) {
    if (a.kind != b.kind)
        return false;
    if (a.kind == Read::Kind::Selection) {
        // A null list counts as an empty one, here and in `holds`.
        const std::size_t na = a.selection ? a.selection->size() : 0;
        const std::size_t nb = b.selection ? b.selection->size() : 0;
        if (na != nb)
            return false;
        for (std::size_t i = 0; i < na; ++i)
            if (!((*a.selection)[i] == (*b.selection)[i]))
                return false;
        return true;
    }
    if (a.key != b.key || !rect_equal(a.rect, b.rect))
        return false;
    return a.kind != Read::Kind::With || a.compare.same_as(b.compare);
}

bool Seen::holds(const Read& read) const {
    switch (read.kind) {
    case Read::Kind::Caret: {
        MaybeRect now;
        // A caret outside `read.key` leaves `now` empty, so entering or leaving that element fails
        // the read.
        if (caret && runtime::types::has_segment(caret->first, read.key))
            now = caret->second;
        return rect_equal(read.rect, now);
    }
    case Read::Kind::Rect: {
        const MaybeRect now = runtime::layout_read::seen_rect(rects, read.key);
        if (read.rect.has_value() != now.has_value())
            return false;
        return !now || near(*read.rect, *now);
    }
    case Read::Kind::With: {
        const MaybeRect now = runtime::layout_read::seen_rect(rects, read.key);
        // Comparators need two rects, so a missing one is settled first: both absent holds, one
        // absent fails.
        if (!read.rect || !now)
            return read.rect.has_value() == now.has_value();
        const auto& c = read.compare;
        if (c.shared)
            return c.shared->equal(*read.rect, *now);
        if (c.fn)
            return c.fn(c.data, *read.rect, *now);
        return near(*read.rect, *now);
    }
    case Read::Kind::Selection: {
        const std::size_t n = read.selection ? read.selection->size() : 0;
        const std::size_t m = selection ? selection->size() : 0;
        if (n != m)
            return false;
        for (std::size_t i = 0; i < n; ++i)
            if (!near((*read.selection)[i], (*selection)[i]))
                return false;
        return true;
    }
    }
    // Reached only by a kind outside the enum, which forces a rebuild.
    return false;
}

} // namespace quarn::memo
