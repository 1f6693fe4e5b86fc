#pragma once
// A tag's attributes read as an HTML tokenizer reads them, for every reader of HTML in the
// framework: the clipboard sanitiser and the rich-text import find where a tag ends and what
// each attribute holds the same way, so a ">" or a quote mark can't end a tag for one and not
// for the other.

#include <cstddef>
#include <optional>
#include <string_view>

#include "quarn/quarn/html/chars.hpp"

namespace quarn::html {

struct Attribute {
    std::string_view name;                 // as written
    std::optional<std::string_view> value; // the raw text between its quote marks, or unquoted
};

struct TagEnd {
    std::size_t end = 0;       // just after the ">"
    bool self_closing = false; // a "/" directly before the ">"
};

// Reads the attributes of a tag from `s`, the text after its name, up to the ">" that ends the
// tag (one inside a quoted value does not), calling `each` for every attribute in order.
// Between attributes white space and "/" are skipped. A name runs to white space, "/", "=" or
// ">" (a lone "=" is a name of its own); after optional white space, "=" and optional white
// space introduce a value: in double or single quote marks up to the same mark, or unquoted up
// to white space or ">" (a "/" belongs to it). Nothing when no ">" ends the tag or a quoted
// value is left open; the attributes read up to there were handed to `each`.
template <class Each>
std::optional<TagEnd> read_attributes(std::string_view s, Each&& each) {
    std::size_t pos = 0;
    bool self_closing = false;
    while (true) {
        while (pos < s.size() && (is_space(s[pos]) || s[pos] == '/'))
            self_closing = s[pos++] == '/';
        if (pos == s.size())
            return std::nullopt;
        if (s[pos] == '>')
            return TagEnd{pos + 1, self_closing};
        const std::size_t name_start = pos;
        while (pos < s.size() && !is_space(s[pos]) && s[pos] != '/' && s[pos] != '=' && s[pos] != '>')
            ++pos;
        if (pos == name_start)
            ++pos;
        Attribute a{s.substr(name_start, pos - name_start), std::nullopt};
        std::size_t look = pos;
        while (look < s.size() && is_space(s[look]))
            ++look;
        if (look < s.size() && s[look] == '=') {
            pos = look + 1;
            while (pos < s.size() && is_space(s[pos]))
                ++pos;
            if (pos < s.size() && (s[pos] == '"' || s[pos] == '\'')) {
                const auto close = s.find(s[pos], pos + 1);
                if (close == std::string_view::npos)
                    return std::nullopt;
                a.value = s.substr(pos + 1, close - pos - 1);
                pos = close + 1;
            } else {
                const std::size_t from = pos;
                while (pos < s.size() && !is_space(s[pos]) && s[pos] != '>')
                    ++pos;
                a.value = s.substr(from, pos - from);
            }
        }
        each(a);
        self_closing = false;
    }
}

// Where the tag whose attributes start `s` ends; nothing when it doesn't.
inline std::optional<TagEnd> tag_end(std::string_view s) {
    return read_attributes(s, [](const Attribute&) {});
}

} // namespace quarn::html
