#pragma once
// What the pointer-driven selection tests share: a link record, a paragraph of selectable text,
// a node found by its own key, and the window point of a caret offset in a laid-out text.

#include <array>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include <gtest/gtest.h>

#include "quarn/quarn/el/el.hpp"
#include "quarn/quarn/runtime/core/core.hpp"
#include "quarn/quarn/text/cursor.hpp"

namespace quarn::runtime::selection_tests {

inline text::el_text::Link link_to(const char* url, std::uint32_t start, std::uint32_t end) {
    text::el_text::Link l;
    l.url = url;
    l.start = start;
    l.end = end;
    return l;
}

inline el::El para(std::string_view key, std::string_view words) {
    return el::text(words).selectable(true).key(key).width(360);
}

// The first node whose own key is `key`.
inline std::size_t keyed_node(const RuntimeCore& rt, std::string_view key) {
    for (std::size_t i = 0; i < rt.nodes.size(); ++i)
        if (rt.nodes[i].key && *rt.nodes[i].key == key)
            return i;
    ADD_FAILURE() << "no node " << key;
    return 0;
}

// The window point just right of the caret at `offset` in node `i`'s text, halfway down its line.
inline std::array<float, 2> caret_point(const RuntimeCore& rt, std::size_t i, std::uint64_t offset) {
    const Node& n = rt.nodes[i];
    const auto& layout = *static_cast<const text::cursor::Layout*>(n.text_cache->layout.get());
    const auto c = text::cursor::cursor_geometry({offset}, layout, 1);
    return {n.rect.x + static_cast<float>(c.x0) + 0.2f, n.rect.y + static_cast<float>(c.y0 + c.y1) / 2};
}

// The handler lines written after the first `seen`; `seen` moves past them.
inline std::vector<std::string> lines_since(const std::vector<std::string>& all, std::size_t& seen) {
    std::vector<std::string> out(all.begin() + static_cast<std::ptrdiff_t>(seen), all.end());
    seen = all.size();
    return out;
}

} // namespace quarn::runtime::selection_tests
