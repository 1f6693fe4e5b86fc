#include "quarn/quarn/runtime/cx/layout_read.hpp"

#include <algorithm>
#include <cmath>

namespace quarn::runtime::layout_read {

bool moved(const MaybeRect& a, const MaybeRect& b) {
    if (a.has_value() != b.has_value())
        return true;
    if (!a)
        return false;
    auto far = [](float p, float q) { return std::fabs(p - q) > 0.5f; };
    return far(a->x, b->x) || far(a->y, b->y) || far(a->width, b->width) || far(a->height, b->height);
}

bool LayoutRead::moved(const MaybeRect& old_rect, const MaybeRect& new_rect) const {
    if (read.plain())
        return layout_read::moved(old_rect, new_rect);
    if (old_rect.has_value() != new_rect.has_value())
        return true;
    if (!old_rect)
        return false;
    bool equal =
        read.shared ? read.shared->equal(*old_rect, *new_rect) : read.fn(read.data, *old_rect, *new_rect);
    return !equal;
}

std::string window_key(std::string_view window_name) {
    std::string key = "\x01window:";
    key += window_name;
    return key;
}

void note_read(std::vector<LayoutRead>& reads, std::string_view key, Read read) {
    bool known =
        std::ranges::any_of(reads, [&](const LayoutRead& r) { return r.key == key && r.read.same_as(read); });
    if (!known)
        reads.push_back({std::string(key), std::move(read)});
}

std::vector<LayoutRead> clone_reads(std::span<const LayoutRead> reads) {
    return {reads.begin(), reads.end()};
}

MaybeRect seen_rect(const SeenRects& seen, const std::string& key) {
    auto it = seen.find(key);
    return it == seen.end() ? std::nullopt : it->second;
}

} // namespace quarn::runtime::layout_read
