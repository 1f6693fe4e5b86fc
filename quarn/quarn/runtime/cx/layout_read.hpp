#pragma once
// A view that reads another element's laid-out rect while it builds depends on layout: each
// read is recorded with the key it named, and the view is rebuilt when that rect moves.

#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "quarn/geometry/geometry.hpp"

namespace quarn::runtime::layout_read {

using Rect = geometry::Rect;
using MaybeRect = std::optional<Rect>;

// Answers whether two rects count as equal for the view that read them.
using CompareFn = bool (*)(const void* data, const Rect& old_rect, const Rect& new_rect);
struct SharedCompare {
    virtual ~SharedCompare() = default;
    virtual bool equal(const Rect& old_rect, const Rect& new_rect) const = 0;
};

// One kind of read: the plain rect, a plain function with its data, or a shared closure.
struct Read {
    CompareFn fn = nullptr;
    const void* data = nullptr;
    std::shared_ptr<const SharedCompare> shared;

    static Read rect() { return {}; }
    static Read compare(CompareFn f, const void* d) { return {f, d, nullptr}; }
    static Read compare(std::shared_ptr<const SharedCompare> s) { return {nullptr, nullptr, std::move(s)}; }
    bool plain() const { return !fn && !shared; }
    // The same kind and, for a custom read, the same callback by identity.
    bool same_as(const Read& other) const {
        return fn == other.fn && data == other.data && shared == other.shared;
    }
};

struct LayoutRead {
    std::string key;
    Read read;
    bool moved(const MaybeRect& old_rect, const MaybeRect& new_rect) const;
};

// True when exactly one rect is present, or any value differs by more than half a point.
bool moved(const MaybeRect& a, const MaybeRect& b);

// A key no element key can equal: U+0001, "window:" and the window's name.
std::string window_key(std::string_view window_name);

// Records the read unless an equal one of the same key is already there; a read not added
// releases its callback.
void note_read(std::vector<LayoutRead>& reads, std::string_view key, Read read);

// A copy of the runtime's noted reads for a relayout's context; shared closures are shared.
std::vector<LayoutRead> clone_reads(std::span<const LayoutRead> reads);

using SeenRects = std::unordered_map<std::string, MaybeRect>;
MaybeRect seen_rect(const SeenRects& seen, const std::string& key);

} // namespace quarn::runtime::layout_read
