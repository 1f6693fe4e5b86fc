/*
 * Splits a path into its segments and returns the non-positional ones as views into the caller's
 * text.
 */
#include "quarn/quarn/runtime/types/node_path.hpp"

namespace quarn::runtime::types {

std::vector<std::string_view> keyed_segments(std::string_view path) {
    std::vector<std::string_view> out;
    std::size_t from = 0;
    // With `<=`, a trailing "/" still yields its empty last segment: "a/" gives "a" and "".
    while (from <= path.size()) {
        std::size_t slash = path.find('/', from);
        if (slash == std::string_view::npos)
            slash = path.size();
        std::string_view segment = path.substr(from, slash - from);
        if (!positional(segment))
            out.push_back(segment);
        from = slash + 1;
    }
    return out;
}

} // namespace quarn::runtime::types
