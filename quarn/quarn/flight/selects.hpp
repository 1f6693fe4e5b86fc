#pragma once
// Key-path selectors: a selector names an element by its key and as many enclosing scope
// keys as the caller wants to give ("list/item" names an "item" somewhere under "list").
// Positional segments ("#2") of the element's path are skipped when matching.

#include <optional>
#include <string_view>

namespace quarn::flight {

// Whether the element with this path and key answers to the selector.
bool selects(std::string_view selector, std::string_view path, std::optional<std::string_view> key);
// The same test where `path` is the enclosing element's path, not ending with the key.
bool selects_under(std::string_view selector, std::string_view path, std::optional<std::string_view> key);

} // namespace quarn::flight
