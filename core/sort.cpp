#include "core/sort.hpp"

namespace kestrin_core::sort {

std::string strip_markers(std::string_view text) {
    // The markers are ASCII, and ASCII bytes never occur inside a multi-byte UTF-8
    // sequence, so a byte filter keeps every other character whole.
    std::string out;
    out.reserve(text.size());
    for (char c : text) {
        switch (c) {
        case '#':
        case '*':
        case '_':
        case '`':
        case '~':
        case '>':
            break;
        default:
            out.push_back(c);
        }
    }
    return out;
}

} // namespace kestrin_core::sort
