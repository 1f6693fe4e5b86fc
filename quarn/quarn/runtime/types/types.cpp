/*
 * Turns compact runtime codes into names, a combined intent mask, and a yes or no for a selector.
 * Both tables are indexed directly, by bit or by kind, so their order must follow the numbering.
 */
#include "quarn/quarn/runtime/types/types.hpp"

#include <array>
#include <cmath>

#include "quarn/quarn/flight/selects.hpp"

namespace quarn::runtime::types {

std::vector<std::string_view> AnimSource::names() const {
    static constexpr std::array<std::string_view, 10> table{
        "tracks",       "growth", "scroll",      "reveal", "loop",
        "scale-settle", "video",  "text-flight", "live",   "virtual-fill",
    };
    std::vector<std::string_view> out;
    for (std::size_t bit = 0; bit < table.size(); ++bit)
        if (bits & (1u << bit))
            out.push_back(table[bit]);
    return out;
}

std::uint32_t intent(std::span<const MotionEntry> entries) {
    // A kind may ask for several bits, as kind 6 gives 6 = 4 | 2, or for none. Kinds past the
    // table add nothing.
    static constexpr std::array<std::uint32_t, 9> bits{4, 1, 3, 0, 3, 0, 6, 2, 5};
    std::uint32_t out = 0;
    for (const auto& e : entries)
        if (e.enabled == 0 && e.kind < bits.size())
            out |= bits[e.kind];
    return out;
}

bool named(std::string_view path, std::optional<std::string_view> second_name, std::string_view selector) {
    return path == selector || flight::selects(selector, path, second_name);
}

} // namespace quarn::runtime::types
