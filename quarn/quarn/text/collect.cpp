/*
 * Filters the inputs of layout building into new lists, keeping order and duplicates.
 */
#include "quarn/quarn/text/collect.hpp"

#include <algorithm>

namespace quarn::text {

std::vector<std::pair<std::uint32_t, std::uint32_t>>
collect_span_ranges(std::span<const span::TextSpan> spans, std::uint32_t length) {
    std::vector<std::pair<std::uint32_t, std::uint32_t>> out;
    // Emptiness is tested before clamping, so with a length of 10 a span from 12 to 20 gives (10,
    // 10), while one from 6 to 20 gives (6, 10).
    for (const span::TextSpan& s : spans)
        if ((s.mono & 1) && s.start < s.end)
            out.push_back({std::min(s.start, length), std::min(s.end, length)});
    return out;
}

std::vector<std::string> collect_family_ids(std::span<const std::string> names,
                                            const font_collection::FontCollection& collection) {
    std::vector<std::string> out;
    for (const std::string& n : names)
        if (collection.family_id(n))
            out.push_back(n);
    return out;
}

} // namespace quarn::text
