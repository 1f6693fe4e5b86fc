#include "base/trim.hpp"

#include "base/utf8.hpp"
#include "base/white_space.hpp"

namespace base {

std::string_view trim_ascii_space(std::string_view s) {
    constexpr std::string_view SPACE = " \t\n\v\f\r";
    const std::size_t first = s.find_first_not_of(SPACE);
    if (first == std::string_view::npos)
        return {};
    return s.substr(first, s.find_last_not_of(SPACE) - first + 1);
}

std::string_view trim_white_space(std::string_view s) {
    // One pass forwards: stepping backwards through UTF-8 can't tell where a code point starts
    // in text that isn't valid.
    std::size_t begin = s.size(), end = 0;
    for (std::size_t pos = 0; pos < s.size();) {
        const std::size_t at = pos;
        if (!is_white_space(utf8::next(s, pos))) {
            if (begin == s.size())
                begin = at;
            end = pos;
        }
    }
    return begin < end ? s.substr(begin, end - begin) : std::string_view();
}

} // namespace base
