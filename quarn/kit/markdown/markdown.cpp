/*
 * Turns a Markdown value into an element and, where asked, lets a selection of whole blocks copy
 * as their Markdown source. render_document takes a document from the cache or parses one, settles
 * a key for each root block, and passes the options on through a RenderContext. The same keys go
 * to the copy handler, where block_of_path leads a selected piece back to its block and
 * copy_source cuts the source from the first block's line to the line of the block after the last.
 */
#include "quarn/kit/markdown/markdown.hpp"

#include <algorithm>

#include "quarn/kit/markdown/block_cache.hpp"
#include "quarn/kit/markdown/document_cache.hpp"
#include "quarn/kit/markdown/parser.hpp"
#include "quarn/quarn/runtime/types/node_path.hpp"

namespace quarn_kit::markdown {

namespace {

bool char_boundary(std::string_view s, std::size_t at) {
    return at == s.size() || (at < s.size() && (static_cast<unsigned char>(s[at]) & 0xC0) != 0x80);
}

// Unicode white space at the end of a UTF-8 text.
std::size_t trimmed_end(std::string_view s) {
    std::size_t end = s.size();
    while (end > 0) {
        const unsigned char c = static_cast<unsigned char>(s[end - 1]);
        // Tab through carriage return, 0x09 to 0x0D, and the plain space are one byte each in
        // UTF-8.
        if (c == ' ' || (c >= 0x09 && c <= 0x0D)) {
            --end;
            continue;
        }
        // Multi-byte spaces: U+0085, U+00A0, U+1680, U+2000–U+200A, U+2028, U+2029, U+202F,
        // U+205F, U+3000.
        auto ends_with = [&](std::string_view tail) { return s.substr(0, end).ends_with(tail); };
        static constexpr std::string_view WIDE[] = {"\xC2\x85",     "\xC2\xA0",     "\xE1\x9A\x80",
                                                    "\xE2\x80\xA8", "\xE2\x80\xA9", "\xE2\x80\xAF",
                                                    "\xE2\x81\x9F", "\xE3\x80\x80"};
        bool cut = false;
        for (std::string_view w : WIDE)
            if (ends_with(w)) {
                end -= w.size();
                cut = true;
                break;
            }
        // U+2000 to U+200A share the lead bytes E2 80 and differ only in the last one, 80 to 8A,
        // so a range check replaces eleven table entries.
        if (!cut && end >= 3 && static_cast<unsigned char>(s[end - 3]) == 0xE2 &&
            static_cast<unsigned char>(s[end - 2]) == 0x80) {
            const unsigned char last = static_cast<unsigned char>(s[end - 1]);
            if (last >= 0x80 && last <= 0x8A) {
                end -= 3;
                cut = true;
            }
        }
        if (!cut)
            break;
    }
    return end;
}

quarn::el::El render_document(const Markdown& md, const style::MarkdownStyle& style) {
    cache::SharedDocument doc;
    if (md.cache) {
        doc = cache::parse_cached(md.source);
    } else {
        auto parsed = std::make_shared<const Document>(parser::parse(md.source, false));
        doc = cache::SharedDocument::of(std::move(parsed));
    }
    std::vector<std::string> preferred;
    if (!md.block_keys.empty()) {
        preferred.reserve(doc.root().size());
        for (std::size_t i = 0; i < doc.root().size(); ++i) {
            const std::uint64_t start = doc.document->block_start(i);
            // A pair counts only if its number is exactly the block's line start. Unnamed blocks
            // get an empty string, which keeps `preferred` in step with the root blocks.
            auto it = std::find_if(md.block_keys.begin(), md.block_keys.end(),
                                   [&](const auto& p) { return p.first == start; });
            preferred.push_back(it == md.block_keys.end() ? std::string() : it->second);
        }
    }
    render::RenderContext cx;
    cx.style = style;
    cx.marks = md.marks;
    cx.code = doc.code;
    cx.tasks = doc.tasks;
    cx.on_link = md.on_link;
    cx.on_link_after = md.on_link_after;
    cx.link_style = md.link_style;
    cx.on_task_toggle = md.on_task_toggle;
    cx.link_ring = md.link_ring;
    cx.highlighter = md.highlighter;
    cx.reveal = md.reveal;
    cx.streaming = md.streaming;
    cx.tasks_read_only = md.tasks_read_only;
    cx.selectable = md.selectable;
    cx.code_scroll = md.code_scroll;
    std::vector<std::string> block_keys = render::assign_block_keys(doc.root().size(), preferred);
    const bool copies = md.selectable && md.copy_source;
    std::shared_ptr<const std::vector<std::string>> keys;
    // Copied before the cached path moves block_keys away below.
    if (copies)
        keys = std::make_shared<const std::vector<std::string>>(block_keys);
    // A cached document keeps its rendered blocks too; an uncached one is built whole.
    quarn::el::El e = md.cache ? quarn::el::col()
                                     .width(quarn::layout::Dimension::percent(1.0f))
                                     .children(cache::render_root_blocks(cx, doc, std::move(block_keys)))
                               : render::render_blocks(cx, doc.root(), preferred, true);
    if (copies) {
        // The handler may run long after `md` is gone, so it shares ownership of its own copy of
        // the source.
        auto source = std::make_shared<const std::string>(md.source);
        // Copies of the line starts, not a handle to them: the element must not keep the
        // whole document alive.
        std::vector<std::uint64_t> line_starts(doc.root().size());
        for (std::size_t i = 0; i < line_starts.size(); ++i)
            line_starts[i] = doc.document->block_start(i);
        auto starts = std::make_shared<const std::vector<std::uint64_t>>(std::move(line_starts));
        e = std::move(e).on_copy(std::make_shared<const quarn::el::CopyHandler>(
            [source, starts, keys](std::span<const quarn::el::CopyPiece> pieces) {
                return copy_source(*source, *starts, *keys, pieces);
            }));
    }
    return e;
}

} // namespace

quarn::el::El Markdown::render(const style::MarkdownStyle& style) && { return render_document(*this, style); }
quarn::el::El Markdown::render(const style::MarkdownStyle& style) const& {
    return render_document(*this, style);
}

std::optional<std::size_t> block_of_path(std::span<const std::string> keys, std::string_view path) {
    std::optional<std::size_t> best;
    for (std::size_t i = 0; i < keys.size(); ++i) {
        const std::string& k = keys[i];
        // For the path "a/b/c" and the keys "a" and "a/b" the second wins, being longer; >= lets
        // the later of two equal lengths win.
        if (quarn::runtime::types::is_at_or_under(path, k) && (!best || k.size() >= keys[*best].size()))
            best = i;
    }
    return best;
}

std::optional<std::string> copy_source(std::string_view source, std::span<const std::uint64_t> starts,
                                       std::span<const std::string> keys,
                                       std::span<const quarn::el::CopyPiece> pieces) {
    if (keys.empty())
        return std::nullopt;
    struct Owned {
        const quarn::el::CopyPiece* piece;
        std::size_t block;
    };
    std::vector<Owned> owned;
    for (const auto& p : pieces) {
        // Empty pieces own no block; otherwise a selection that merely touches a block would pull
        // that block in.
        if (p.start >= p.end)
            continue;
        if (auto b = block_of_path(keys, p.path))
            owned.push_back({&p, *b});
    }
    if (owned.empty())
        return std::nullopt;
    // Takes the pieces to be in document order: the outer two set the range, and the blocks
    // between them come along even without a piece of their own.
    const std::size_t first = owned.front().block;
    const std::size_t last = owned.back().block;
    auto partial = [](const quarn::el::CopyPiece& p) { return !p.whole && p.text_len != 0; };
    // Within one block, a partly selected piece means the reader wants those words, so the plain
    // text is copied. Across several blocks partial pieces don't matter and the blocks are copied
    // whole.
    if (first == last)
        for (const Owned& o : owned)
            if (o.block == first && partial(*o.piece))
                return std::nullopt;
    // Selecting from the first block to the last gives the source untouched, with whatever stands
    // before the first block and after the last.
    if (first == 0 && last + 1 >= starts.size())
        return std::string(source);
    // The blocks from first to last, as their source lines. (Whole blocks in the middle of
    // the text copy just those blocks too, not the whole text.)
    if (first >= starts.size())
        return std::nullopt;
    const std::uint64_t start = starts[first];
    const std::uint64_t end = last + 1 < starts.size() ? starts[last + 1] : source.size();
    // Also catches a last block that lies before the first, and starts that don't belong to this
    // source.
    if (end < start || end > source.size() || !char_boundary(source, start) || !char_boundary(source, end))
        return std::nullopt;
    // The slice runs up to the next block's line and so holds the blank lines between. In
    // "a\n\nb\n\nc" with starts 0, 3 and 6, the middle block slices to "b\n\n" and copies as "b".
    std::string_view slice = source.substr(start, end - start);
    return std::string(slice.substr(0, trimmed_end(slice)));
}

} // namespace quarn_kit::markdown
