#pragma once
// Helpers of the renderer's tests: the built-in style, rendering a text, and finding elements
// of the rendered tree by key path.

#include <string>
#include <string_view>

#include "quarn/kit/markdown/markdown.hpp"
#include "quarn/themes/meridane/meridane.hpp"

namespace quarn_kit::markdown::testing {

using quarn::el::El;

inline const style::MarkdownStyle& light_style() {
    static const style::MarkdownStyle s = style::MarkdownStyle::from_kit(quarn_theme_meridane::kit(false));
    return s;
}

// A Markdown of `source` with the cache off, so tests don't share documents.
inline Markdown markdown(std::string source) {
    Markdown m;
    m.source = std::move(source);
    m.cache = false;
    return m;
}

inline El render(std::string source) { return markdown(std::move(source)).render(light_style()); }

// The first element keyed `key` below `e`, looking through unkeyed elements only.
inline const El* keyed_below(const El& e, std::string_view key) {
    for (const El& c : e.children_) {
        if (c.key_ && *c.key_ == key)
            return &c;
        if (!c.key_)
            if (const El* deeper = keyed_below(c, key))
                return deeper;
    }
    return nullptr;
}

// The element at "b0/i1/…", keys joined by "/" (unkeyed elements between them are passed
// through); null when a key is missing.
inline const El* at(const El& root, std::string_view path) {
    const El* e = &root;
    while (!path.empty()) {
        std::size_t slash = path.find('/');
        std::string_view key = path.substr(0, slash);
        const El* next = keyed_below(*e, key);
        if (!next)
            return nullptr;
        e = next;
        path = slash == std::string_view::npos ? std::string_view() : path.substr(slash + 1);
    }
    return e;
}

// The first text element at or below `e`, depth first.
inline const El* text_of(const El& e) {
    if (e.text)
        return &e;
    for (const El& c : e.children_)
        if (const El* t = text_of(c))
            return t;
    return nullptr;
}

inline float top_margin(const El& e) { return e.style.margin.top.value; }

} // namespace quarn_kit::markdown::testing
