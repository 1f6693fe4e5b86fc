/*
 * Searches the caret's slash-separated path for a segment equal to the key; whole segments are
 * compared, so "list" does not match "list-item".
 */
#include "quarn/quarn/runtime/cx/caret_of.hpp"

namespace quarn::runtime::cx {

std::optional<SeenCaret> caret_of(const std::optional<SeenCaret>& caret, std::string_view key) {
    if (!caret)
        return std::nullopt;
    std::string_view path = caret->path;
    std::size_t from = 0;
    // `<=` also visits the empty segment of an empty path or after a trailing slash; after the
    // last segment `from` is size + 1, which ends the loop.
    while (from <= path.size()) {
        std::size_t slash = path.find('/', from);
        if (slash == std::string_view::npos)
            slash = path.size();
        if (path.substr(from, slash - from) == key)
            return caret;
        from = slash + 1;
    }
    return std::nullopt;
}

} // namespace quarn::runtime::cx
