#include "quarn/quarn/runtime/text_layout/release.hpp"

#include <algorithm>

namespace quarn::runtime::text_layout {

bool should_release(std::string_view previous, std::string_view current) {
    if (previous == current)
        return false;
    const std::size_t shorter = std::min(previous.size(), current.size());
    const std::size_t longer = std::max(previous.size(), current.size());
    std::size_t prefix = 0;
    while (prefix < shorter && previous[prefix] == current[prefix])
        ++prefix;
    // The suffix stops where the prefix ends in the shorter text, so no byte counts twice.
    std::size_t suffix = 0;
    while (suffix < shorter - prefix &&
           previous[previous.size() - 1 - suffix] == current[current.size() - 1 - suffix])
        ++suffix;
    return 2 * (prefix + suffix) >= longer;
}

} // namespace quarn::runtime::text_layout
