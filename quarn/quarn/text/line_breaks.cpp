/*
 * Marks line starts by looking at pairs of neighbouring bytes, once a first pass has found only
 * letters, digits, spaces and line feeds.
 */
#include "quarn/quarn/text/line_breaks.hpp"

#include <algorithm>

#include "base/check.hpp"

namespace quarn::text::line_breaks {

namespace {

bool plain(char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == ' ' ||
           c == '\n';
}

} // namespace

bool mark_plain(std::string_view text, std::span<std::uint8_t> out) {
    KESTRIN_ASSERT(out.size() == text.size() + 1, "one break mark per byte and one for the end");
    if (!std::all_of(text.begin(), text.end(), plain))
        return false;
    out.front() = 1;
    out.back() = 1;
    // In "a", two spaces, "b", only index 3 is marked between the ends: index 2 still holds a
    // space.
    for (std::size_t i = 1; i < text.size(); ++i) {
        const char before = text[i - 1], at = text[i];
        if (before == '\n' || (before == ' ' && at != ' ' && at != '\n'))
            out[i] = 1;
    }
    return true;
}

} // namespace quarn::text::line_breaks
