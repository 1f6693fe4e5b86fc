#pragma once
// A parsed Markdown document as an element tree: one keyed element per root block, spaced,
// styled and made interactive (links, find highlights, selection, task checkboxes). Code,
// diff and mermaid blocks and tables are built in code.cpp and table.cpp.
//
// Written for text that grows while it is shown: root blocks keep their keys while text is
// appended, and code blocks and list items find their side-table entries by counting.

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "quarn/kit/markdown/document.hpp"
#include "quarn/kit/markdown/find.hpp"
#include "quarn/kit/markdown/style.hpp"
#include "quarn/kit/syntax/highlighter.hpp"
#include "quarn/quarn/el/el.hpp"

namespace quarn_kit::markdown::render {

using quarn::el::El;
using quarn::text::el_text::LinkStyle;
using quarn::text::span::TextHighlight;
using quarn::text::span::TextSpan;

// How a link looks: a style span for its text and the style of its link record.
struct LinkLook {
    TextSpan span;
    LinkStyle style;
};

using Decorator = std::function<El(El)>;
using LinkStyleFn = std::function<std::optional<LinkLook>(std::string_view url)>;
// (row, root block key, source offset of the task marker, new checked state) → element.
using TaskToggle = std::function<El(El, std::shared_ptr<const std::string>, std::uint64_t, bool)>;
// A ring around a link: (colour, corner radius).
using LinkRingFn = std::function<std::optional<std::pair<quarn::color::Color, float>>(std::string_view url)>;

using CodeInfos = std::pmr::vector<CodeInfo>;
using TaskMarks = std::pmr::vector<TaskMark>;

// The state of one render; `Markdown::render` fills it.
struct RenderContext {
    style::MarkdownStyle style;
    std::vector<Mark> marks;
    std::shared_ptr<const CodeInfos> code;
    std::shared_ptr<const TaskMarks> tasks;
    std::shared_ptr<const Decorator> on_link, on_link_after;
    std::shared_ptr<const LinkStyleFn> link_style;
    std::shared_ptr<const TaskToggle> on_task_toggle;
    std::shared_ptr<const LinkRingFn> link_ring;
    std::optional<syntax::Highlighter> highlighter;
    std::size_t next_code = 0;
    std::size_t next_item = 0;
    std::shared_ptr<const std::string> root_key = std::make_shared<const std::string>("b0");
    float reveal = 0.0f;
    bool streaming = false;
    bool tasks_read_only = false;
    bool selectable = false;
    bool code_scroll = false;
};

// ---- block list ----
El render_blocks(RenderContext& cx, BlockList blocks, std::span<const std::string> preferred, bool top_level);

// Keys of `count` root blocks: "b0", "b1", … or the preferred ones where they are free.
std::vector<std::string> assign_block_keys(std::size_t count, std::span<const std::string> preferred);
std::string pick_block_key(std::size_t index, std::span<const std::string> preferred,
                           std::vector<std::string>& used);

// Spacing of a block kind: (before, after).
std::pair<float, float> block_spacing(BlockView block, const style::MarkdownStyle& style);
// The same by kind; `level` is a heading's (1 to 6), ignored for other kinds.
std::pair<float, float> block_spacing(BlockKind kind, std::uint8_t level, const style::MarkdownStyle& style);
// The top margin of block `i` of a list: the larger of its own space before and the space
// after the block above it.
float block_top(BlockList blocks, std::size_t i, const style::MarkdownStyle& style);
// Block `i` of a list as `render_blocks` places it: keyed and with its top margin.
El render_keyed_block(RenderContext& cx, BlockList blocks, std::size_t i, std::string key, bool top_level);

// ---- inline text ----
El render_inline(RenderContext& cx, InlineView in, const quarn::text::Font& font, quarn::color::Color color);
std::vector<TextSpan> inline_spans(const RenderContext& cx, InlineView in, float base_size);
std::vector<TextSpan> link_spans(const RenderContext& cx, InlineView in);
TextSpan link_span(const RenderContext& cx, std::uint64_t start, std::uint64_t end, InlineView in);
El decorate_inline(const RenderContext& cx, El e, InlineView in);

// The find highlights of one text element, from every mark in order.
std::vector<TextHighlight> mark_highlights(const RenderContext& cx, std::string_view text,
                                           std::span<const SourceSpan> spans);

// ---- lists ----
El render_task_item(RenderContext& cx, std::size_t index, BlockList blocks, bool checked,
                    std::uint64_t offset);
// The accessible label of a task row: its own blocks' texts, inline-code padding removed.
std::string task_label(BlockList blocks);

// ---- code, diff and mermaid (code.cpp) ----
El render_code(RenderContext& cx, std::string_view text, const CodeInfo* info,
               std::span<const SourceSpan> spans);
El code_text(std::string_view text, std::vector<TextSpan> spans, std::vector<TextHighlight> marks,
             quarn::text::FontFamily family);
El render_diff(RenderContext& cx, std::string_view text, std::span<const SourceSpan> spans);

// How a diff line is drawn: 0 plain, 1 header, 2 added, 3 removed, 4 empty.
enum class DiffLine : std::uint8_t { Plain, Header, Added, Removed, Empty };
DiffLine diff_line_kind(std::string_view line);

// ---- tables (table.cpp) ----
El render_table(RenderContext& cx, BlockView table);

} // namespace quarn_kit::markdown::render
