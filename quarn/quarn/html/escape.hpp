#pragma once
// Text written out as HTML, for every writer of HTML in the framework: the Markdown projection
// and the rich-text export escape the same characters, so no text can open a tag or end a
// quoted attribute in one and not in the other. Attribute values are always written in double
// quotes, so an apostrophe stays as it is in text and in values.

#include <cstddef>
#include <string>
#include <string_view>

namespace quarn::html {

// The reference written for `c`, or nothing when `c` is written as it is.
constexpr std::string_view reference_for(char c) {
    switch (c) {
    case '&':
        return "&amp;";
    case '<':
        return "&lt;";
    case '>':
        return "&gt;";
    case '"':
        return "&quot;";
    default:
        return {};
    }
}

// `text` appended to `out` (a std::string or a secret text) for text or a double-quoted value.
template <class Out>
void escape(std::string_view text, Out& out) {
    std::size_t from = 0;
    for (std::size_t i = 0; i < text.size(); ++i) {
        const std::string_view ref = reference_for(text[i]);
        if (ref.empty())
            continue;
        out.append(text.substr(from, i - from));
        out.append(ref);
        from = i + 1;
    }
    out.append(text.substr(from));
}

// A link's destination for an href value: letters, digits and the characters URLs keep as they
// are stay, "&" and "'" become references, every other byte is percent-encoded.
inline void escape_href(std::string_view url, std::string& out) {
    static constexpr std::string_view safe = "-_.+!*(),%#@?=;:/$~";
    static constexpr std::string_view hex = "0123456789ABCDEF";
    for (const char ch : url) {
        const auto c = static_cast<unsigned char>(ch);
        if (c == '&') {
            out += "&amp;";
        } else if (c == '\'') {
            out += "&#x27;";
        } else if ((c >= '0' && c <= '9') || ((c | 0x20) >= 'a' && (c | 0x20) <= 'z') ||
                   safe.find(ch) != std::string_view::npos) {
            out += ch;
        } else {
            out += '%';
            out += hex[c >> 4];
            out += hex[c & 0xF];
        }
    }
}

} // namespace quarn::html
