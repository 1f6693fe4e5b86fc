#pragma once
// Markdown as views show it: fill a `Markdown` with the text and options, call `render` with
// a style, and put the element into the tree. Parsed documents come from the per-thread cache.

#include <cstddef>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "quarn/kit/markdown/find.hpp"
#include "quarn/kit/markdown/render.hpp"
#include "quarn/kit/markdown/style.hpp"
#include "quarn/quarn/el/copy_piece.hpp"

namespace quarn_kit::markdown {

struct Markdown {
    std::string source;
    // Preferred keys of root blocks: a pair names the block whose line start is its number.
    std::vector<std::pair<std::size_t, std::string>> block_keys;
    std::vector<Mark> marks;
    std::shared_ptr<const render::Decorator> on_link, on_link_after;
    std::shared_ptr<const render::LinkStyleFn> link_style;
    std::shared_ptr<const render::TaskToggle> on_task_toggle;
    std::shared_ptr<const render::LinkRingFn> link_ring;
    std::optional<syntax::Highlighter> highlighter;
    float reveal = 0.0f;
    bool cache = true;            // parse through the document cache (with autolinks)
    bool streaming = false;       // the text still grows: an open table's last row isn't measured
    bool tasks_read_only = false; // checkboxes never call on_task_toggle
    bool selectable = false;
    bool copy_source = false; // with selectable: whole blocks copy as their Markdown
    bool code_scroll = false; // wide code and tables scroll sideways

    quarn::el::El render(const style::MarkdownStyle& style) &&;
    quarn::el::El render(const style::MarkdownStyle& style) const&;
};

// Which block key owns an element path: the longest key equal to the path or a prefix of it
// followed by "/", the later of equally long ones.
std::optional<std::size_t> block_of_path(std::span<const std::string> keys, std::string_view path);

// The Markdown source of the whole blocks a selection covers, or none to copy the selected
// plain text.
std::optional<std::string> copy_source(std::string_view source, std::span<const std::uint64_t> block_starts,
                                       std::span<const std::string> keys,
                                       std::span<const quarn::el::CopyPiece> pieces);

} // namespace quarn_kit::markdown
