#include "quarn/quarn/flight/selects.hpp"

namespace quarn::flight {

namespace {

bool positional(std::string_view seg) { return !seg.empty() && seg[0] == '#'; }

// Takes the last "/"-separated segment of `s`, shortening `s` to what precedes it; `more`
// turns false once the first segment has been taken.
std::string_view take_last(std::string_view& s, bool& more) {
    const std::size_t slash = s.rfind('/');
    if (slash == std::string_view::npos) {
        more = false;
        std::string_view seg = s;
        s = {};
        return seg;
    }
    std::string_view seg = s.substr(slash + 1);
    s = s.substr(0, slash);
    return seg;
}

// Matches the scope segments from the end against the path's, skipping positional path
// segments; the path may have more segments in front.
bool scope_matches(std::string_view scope, std::string_view path) {
    bool scope_more = true, path_more = true;
    while (scope_more) {
        const std::string_view want = take_last(scope, scope_more);
        std::string_view got;
        do {
            if (!path_more)
                return false;
            got = take_last(path, path_more);
        } while (positional(got));
        if (got != want)
            return false;
    }
    return true;
}

// The selector's scope when it is scope + "/" + key with a non-empty scope.
std::optional<std::string_view> scope_of(std::string_view selector, std::string_view key) {
    if (selector.size() < key.size() + 2 || !selector.ends_with(key))
        return std::nullopt;
    const std::size_t slash = selector.size() - key.size() - 1;
    if (selector[slash] != '/')
        return std::nullopt;
    return selector.substr(0, slash);
}

} // namespace

bool selects_under(std::string_view selector, std::string_view path, std::optional<std::string_view> key) {
    if (!key)
        return false;
    if (selector == *key)
        return true;
    const auto scope = scope_of(selector, *key);
    return scope && scope_matches(*scope, path);
}

bool selects(std::string_view selector, std::string_view path, std::optional<std::string_view> key) {
    if (key && selector != *key) {
        // The path must end with the key too; what precedes it is the enclosing path.
        if (path.size() < key->size() + 1 || !path.ends_with(*key) ||
            path[path.size() - key->size() - 1] != '/')
            return false;
        path.remove_suffix(key->size() + 1);
    }
    return selects_under(selector, path, key);
}

} // namespace quarn::flight
