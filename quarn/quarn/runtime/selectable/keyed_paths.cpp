/*
 * Compares element paths, checks that a text offset survived a change, and fits selected ranges.
 * Path segments starting with # are positional and the rest are keyed; same_keyed_path builds on
 * split_keyed_path, which cuts a path after its last keyed segment. No state is kept, and a split
 * holds views into the caller's path, which must outlive it.
 */
#include "quarn/quarn/runtime/selectable/keyed_paths.hpp"

#include <algorithm>

namespace quarn::runtime::selectable {

namespace {

bool continuation(unsigned char byte) { return (byte & 0xC0) == 0x80; }

bool boundary(std::string_view text, std::size_t offset) {
    return offset == text.size() ||
           (offset < text.size() && !continuation(static_cast<unsigned char>(text[offset])));
}

// The next keyed segment of a path from `from`, skipping positional ones; none at the end.
std::optional<std::string_view> next_keyed(std::string_view path, std::size_t& from) {
    while (from <= path.size()) {
        std::size_t slash = path.find('/', from);
        if (slash == std::string_view::npos)
            slash = path.size();
        std::string_view segment = path.substr(from, slash - from);
        from = slash + 1;
        if (!segment.starts_with('#'))
            return segment;
    }
    return std::nullopt;
}

} // namespace

// The first number is the fixed end and the second the moving one, so the second can be smaller.
// Starting from 5 to 9, going over 2 to 4 gives 9 and 2; going over 12 to 15 gives 5 and 15.
std::pair<std::size_t, std::size_t> extend(std::pair<std::size_t, std::size_t> started,
                                           std::pair<std::size_t, std::size_t> under) {
    if (under.first < started.first)
        return {started.second, under.first};
    return {started.first, std::max(started.second, under.second)};
}

bool kept(std::string_view old_text, std::string_view new_text, std::size_t offset) {
    // At 0 there is no text before the offset to compare, so the old text must open the new one:
    // ab may become abc but not xab.
    if (offset == 0)
        return new_text.starts_with(old_text);
    if (offset > old_text.size() || offset > new_text.size())
        return false;
    return boundary(old_text, offset) && boundary(new_text, offset) &&
           old_text.substr(0, offset) == new_text.substr(0, offset);
}

// For a/#1/b/#0/#2 the head is a/#1/b and the tail is /#0/#2.
std::optional<KeyedSplit> split_keyed_path(std::string_view path) {
    std::size_t keyed_start = std::string_view::npos;
    // A slash at 0 has to end the walk explicitly: `slash - 1` would wrap round and rfind would
    // start over from the end.
    for (std::size_t slash = path.rfind('/'); slash != std::string_view::npos;
         slash = slash == 0 ? std::string_view::npos : path.rfind('/', slash - 1)) {
        std::string_view after = path.substr(slash + 1);
        std::string_view segment = after.substr(0, after.find('/'));
        if (segment.empty() || !segment.starts_with('#')) {
            keyed_start = slash + 1;
            break;
        }
    }
    if (keyed_start == std::string_view::npos) {
        if (path.starts_with('#'))
            return std::nullopt;
        keyed_start = 0;
    }
    std::size_t head_end = path.find('/', keyed_start);
    if (head_end == std::string_view::npos)
        head_end = path.size();
    return KeyedSplit{path.substr(0, head_end), path.substr(head_end)};
}

bool same_keyed_path(std::string_view a, std::string_view b) {
    auto sa = split_keyed_path(a);
    auto sb = split_keyed_path(b);
    // Positional segments count in the tail but are skipped in the head: a/#1/b/#0 matches
    // a/#4/b/#0 but not a/#1/b/#1. A path with no keyed segment matches nothing, not even itself.
    if (!sa || !sb || sa->tail != sb->tail)
        return false;
    std::size_t ia = 0, ib = 0;
    for (;;) {
        auto ka = next_keyed(sa->head, ia);
        auto kb = next_keyed(sb->head, ib);
        if (!ka || !kb)
            return !ka && !kb;
        if (*ka != *kb)
            return false;
    }
}

std::optional<std::pair<std::uint64_t, std::uint64_t>> range_in(std::span<const NodeRange> entries,
                                                                std::uint64_t node) {
    for (const auto& e : entries)
        if (e.node == node)
            return std::pair{e.start, e.end};
    return std::nullopt;
}

// Strips uncopied ranges from both ends and leaves those in the middle. With 0 to 3, 3 to 5 and 9
// to 10 uncopied, 0 to 10 becomes 5 to 9.
std::pair<std::uint64_t, std::uint64_t> trim_uncopied(std::span<const Uncopied> ranges, std::uint64_t start,
                                                      std::uint64_t end) {
    std::uint64_t s = start;
    while (s < end) {
        auto it = std::ranges::find_if(ranges, [&](const Uncopied& r) { return r.start <= s && s < r.end; });
        if (it == ranges.end())
            break;
        s = std::min<std::uint64_t>(end, it->end);
        if (it->end >= end)
            break;
    }
    std::uint64_t e = end;
    while (s < e) {
        auto it = std::ranges::find_if(ranges, [&](const Uncopied& r) { return r.start < e && e <= r.end; });
        if (it == ranges.end())
            break;
        e = std::max<std::uint64_t>(s, it->start);
        if (s >= it->start)
            break;
    }
    // When the ranges cover the whole selection nothing is left, and it comes back untrimmed.
    if (s < e)
        return {s, e};
    return {start, end};
}

} // namespace quarn::runtime::selectable
