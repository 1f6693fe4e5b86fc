#pragma once
// What a selection hands an element's copy handler: one piece per selected text element, in
// document order. The handler's answer replaces the copied text; none keeps the runtime's own.

#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string>

namespace quarn::el {

struct CopyPiece {
    std::string path;                // key path below the selection scope, without its root
    std::string text;                // what the piece copies
    std::optional<std::string> link; // the link under it, if any
    std::uint64_t start = 0;         // selected byte range of the element's text
    std::uint64_t end = 0;
    std::uint64_t text_len = 0; // length of the element's text
    // The range is not empty and covers every copyable byte of the text.
    bool whole = false;
};

using CopyHandler = std::function<std::optional<std::string>(std::span<const CopyPiece>)>;

} // namespace quarn::el
