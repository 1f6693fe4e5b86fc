#pragma once
// Layout facts a memoised subtree read while it was built, and the previous layout they are
// tested against. A cached subtree is reused only while every fact it read still holds.

#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "quarn/quarn/runtime/cx/layout_read.hpp"

namespace quarn::memo {

using runtime::layout_read::MaybeRect;
using runtime::layout_read::Rect;
using Rects = std::vector<Rect>;

struct Read {
    enum class Kind : std::uint8_t { Caret, Rect, With, Selection };
    Kind kind = Kind::Rect;
    std::string key;                        // caret, rect, with
    MaybeRect rect;                         // caret, rect, with: the value read
    runtime::layout_read::Read compare;     // with
    std::shared_ptr<const Rects> selection; // selection

    static Read caret(std::string key, MaybeRect r) { return {Kind::Caret, std::move(key), r, {}, nullptr}; }
    static Read rect_of(std::string key, MaybeRect r) { return {Kind::Rect, std::move(key), r, {}, nullptr}; }
    static Read with(std::string key, runtime::layout_read::Read cmp, MaybeRect r) {
        return {Kind::With, std::move(key), r, std::move(cmp), nullptr};
    }
    static Read selection_of(std::shared_ptr<const Rects> rects) {
        return {Kind::Selection, {}, std::nullopt, {}, std::move(rects)};
    }

    // Same kind, key, presence and exactly equal values; a comparator by identity.
    friend bool operator==(const Read& a, const Read& b);
};

// The previous layout, as the measure pass saw it.
struct Seen {
    std::optional<std::pair<std::string, Rect>> caret; // the caret's element path and rect
    runtime::layout_read::SeenRects rects;
    std::shared_ptr<const Rects> selection;

    // Whether a recorded read still holds: rects within half a point, a caret exactly, a
    // comparator read when its comparator says the change does not matter.
    bool holds(const Read& read) const;
};

} // namespace quarn::memo
