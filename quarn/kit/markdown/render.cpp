/*
 * Turns parsed blocks into elements by recursion: render_blocks gives each block a key and a top
 * margin, render_block picks the builder for its kind, and list items and quotes call
 * render_blocks again for their contents. Text gets its styling from inline_spans and then its
 * strikes, marks, links and selection from decorate_inline, with offsets into the same text
 * throughout. One RenderContext travels through the whole walk, and its next_code and next_item
 * counters advance as blocks are built. Blocks therefore have to be rendered once each and in
 * document order, or the counters pick up another block's code info or task mark.
 */
#include "quarn/kit/markdown/render.hpp"
#include "quarn/quarn/el/names.hpp"

#include <algorithm>

namespace quarn_kit::markdown::render {

using namespace quarn::el::names;

namespace {

// Fields the setter leaves alone keep their defaults, so a span carries only the one property it
// is meant to change. The offsets are filled in afterwards.
TextSpan span_with(auto&& set) {
    TextSpan s;
    set(s);
    return s;
}

// Inline code is padded with this six-byte sequence inside the text itself, so a label has to
// strip it as a unit.
constexpr std::string_view CODE_PAD = "\xE2\x80\xAF\xE2\x80\xAF";
constexpr Dimension FULL = Dimension::percent(1.0f);

std::string numbered(char prefix, std::size_t i) { return prefix + std::to_string(i); }

// The content column of a list item or quote: it takes the rest of its row.
El grow(El e) { return std::move(e).flex(1.0f, 1.0f, Dimension::points(0)).min_width(Dimension::points(0)); }

} // namespace

// ---- keys and spacing ----

std::string pick_block_key(std::size_t index, std::span<const std::string> preferred,
                           std::vector<std::string>& used) {
    // A linear search, repeated for each candidate key, so choosing keys costs more than linear
    // time once preferred keys are given.
    auto is_used = [&](std::string_view k) { return std::find(used.begin(), used.end(), k) != used.end(); };
    // Looks ahead so that a generated key does not take a name a later block is still going to ask
    // for.
    auto preferred_later = [&](std::string_view k) {
        for (std::size_t j = index + 1; j < preferred.size(); ++j)
            if (preferred[j] == k)
                return true;
        return false;
    };
    std::string key;
    // An empty preferred key, or one an earlier block already holds, falls through to a generated
    // key. Of two equal preferences the first block wins.
    if (index < preferred.size() && !preferred[index].empty() && !is_used(preferred[index])) {
        key = preferred[index];
    } else {
        // Starts from the block's own index and then counts up from zero. With preferred keys {"",
        // "b0"}, block 0 tries "b0", finds it wanted later and settles on "b1"; block 1 then gets
        // its "b0".
        key = numbered('b', index);
        for (std::size_t n = 0; is_used(key) || preferred_later(key); ++n)
            key = numbered('b', n);
    }
    // The caller's list grows here, so calls must run in index order with the same list for keys
    // to stay unique.
    used.push_back(key);
    return key;
}

std::vector<std::string> assign_block_keys(std::size_t count, std::span<const std::string> preferred) {
    std::vector<std::string> keys;
    keys.reserve(count);
    // Numbered keys cannot collide with each other, so the searches are skipped when nothing is
    // preferred.
    if (preferred.empty()) {
        for (std::size_t i = 0; i < count; ++i)
            keys.push_back(numbered('b', i));
        return keys;
    }
    // The result doubles as the list of used keys: each call appends its choice, which is why the
    // returned string is ignored.
    for (std::size_t i = 0; i < count; ++i)
        pick_block_key(i, preferred, keys);
    return keys;
}

// Asks for a level only when the block is a heading and passes 0 otherwise.
std::pair<float, float> block_spacing(BlockView block, const style::MarkdownStyle& style) {
    return block_spacing(block.kind(), block.kind() == BlockKind::Heading ? block.level() : 0, style);
}

std::pair<float, float> block_spacing(BlockKind kind, std::uint8_t level, const style::MarkdownStyle& style) {
    switch (kind) {
    case BlockKind::Paragraph:
        return {0.0f, 12.0f};
    case BlockKind::Heading:
        // Levels from 3 on share one spacing, as they share one font in render_block.
        switch (level) {
        case 1:
            return {28.0f, 12.0f};
        case 2:
            return {24.0f, 10.0f};
        default:
            return {20.0f, 8.0f};
        }
    case BlockKind::Code:
    case BlockKind::Diff:
    case BlockKind::Mermaid:
        return {12.0f, 24.0f};
    case BlockKind::List:
        return {8.0f, 12.0f};
    case BlockKind::Quote:
        return {16.0f, 16.0f};
    case BlockKind::Rule:
        return {32.0f, 32.0f};
    case BlockKind::Table:
        return {style.table_spacing_before, style.table_spacing_after};
    }
    // Reached only by a kind value outside the cases above, which then gets no space.
    return {0.0f, 0.0f};
}

// ---- inline text ----

TextSpan link_span(const RenderContext& cx, std::uint64_t start, std::uint64_t end, InlineView in) {
    std::optional<LinkView> link;
    // A run and its link record are paired by exact range, and the first match is taken. Without a
    // match the link gets the default look and the style callback is not asked.
    for (const LinkView l : in.links())
        if (l.start == start && l.end == end) {
            link = l;
            break;
        }
    std::optional<LinkLook> look = cx.link_style && link ? (*cx.link_style)(link->url) : std::nullopt;
    TextSpan span;
    if (look) {
        span = look->span;
    } else {
        span.color = cx.style.link;
        span.underline = cx.style.link_underline;
    }
    // The offsets are set last, so any that came with the callback's span are overwritten. Offsets
    // beyond 32 bits are clamped instead of wrapping round to a small number.
    span.start = static_cast<std::uint32_t>(std::min<std::uint64_t>(start, UINT32_MAX));
    span.end = static_cast<std::uint32_t>(std::min<std::uint64_t>(end, UINT32_MAX));
    return span;
}

// Yields one span per Link run, in run order. inline_spans relies on that order to pair spans with
// runs by counting.
std::vector<TextSpan> link_spans(const RenderContext& cx, InlineView in) {
    std::vector<TextSpan> out;
    for (const Run& r : in.runs())
        if (r.style == RunStyle::Link)
            out.push_back(link_span(cx, r.start, r.end, in));
    return out;
}

std::vector<TextSpan> inline_spans(const RenderContext& cx, InlineView in, float base_size) {
    // Without link records the list stays empty, and Link runs then pass through the loop below
    // without adding a span.
    std::vector<TextSpan> links = in.links().empty() ? std::vector<TextSpan>{} : link_spans(cx, in);
    std::vector<TextSpan> out;
    out.reserve(in.runs().size());
    std::size_t next_link = 0;
    auto range = [](TextSpan s, const Run& r) {
        s.start = static_cast<std::uint32_t>(std::min<std::uint64_t>(r.start, UINT32_MAX));
        s.end = static_cast<std::uint32_t>(std::min<std::uint64_t>(r.end, UINT32_MAX));
        return s;
    };
    // Finds the first link that contains the whole run; one that merely overlaps the run does not
    // count.
    auto enclosing_link = [&](const Run& r) -> const TextSpan* {
        for (const TextSpan& l : links)
            if (l.start <= r.start && r.end <= l.end)
                return &l;
        return nullptr;
    };
    for (const Run& r : in.runs()) {
        switch (r.style) {
        case RunStyle::Link: {
            if (next_link >= links.size())
                break; // every Link run has its span; a shorter list means none to place
            TextSpan s = links[next_link++];
            // Places the link ahead of the first span it overlaps, so styles nested in it come
            // later in the list even when their runs came first. With strong text at 2 to 6
            // already stored, a link at 0 to 10 goes in before it. Ends are exclusive, so a span
            // ending where the link starts is no overlap; with no overlap at all the link is
            // appended.
            auto at = std::find_if(out.begin(), out.end(),
                                   [&](const TextSpan& o) { return s.start < o.end && o.start < s.end; });
            out.insert(at, s);
            break;
        }
        case RunStyle::Strong:
            out.push_back(range(span_with([&](TextSpan& t) { t.weight = cx.style.strong_weight; }), r));
            break;
        case RunStyle::Emphasis:
            out.push_back(range(span_with([](TextSpan& t) { t.italic = 1; }), r));
            break;
        case RunStyle::Code: {
            const TextSpan* link = enclosing_link(r);
            // Code scales with the text around it: at a base of 15 and a scale of 0.9 it is 13.5.
            // A link that sets its own size replaces the base.
            float base = link && link->size ? *link->size : base_size;
            TextSpan s;
            s.weight = cx.style.inline_code_weight;
            s.size = base * cx.style.inline_code_scale;
            s.mono = 1;
            // A background chosen by the link's look wins over the inline code background.
            if (!(link && link->background))
                s.background = cx.style.inline_code_bg;
            // An explicit transparent underline, set only where the enclosing link has one to
            // cancel. The padding around the code gets the same below, so both halves have to
            // change together.
            if (link && link->underline)
                s.underline = Color{0, 0, 0, 0};
            out.push_back(range(s, r));
            break;
        }
        case RunStyle::CodePad: {
            const TextSpan* link = enclosing_link(r);
            if (link && link->underline)
                out.push_back(range(span_with([](TextSpan& t) { t.underline = Color{0, 0, 0, 0}; }), r));
            break;
        }
        // Strikes add no span here; decorate_inline puts them on the element.
        case RunStyle::Strike:
            break;
        }
    }
    return out;
}

std::vector<TextHighlight> mark_highlights(const RenderContext& cx, std::string_view text,
                                           std::span<const SourceSpan> spans) {
    std::vector<TextHighlight> out;
    if (cx.marks.empty() || spans.empty())
        return out;
    const style::MarkdownStyle& st = cx.style;
    for (std::size_t n = 0; n < cx.marks.size(); ++n) {
        const Mark& m = cx.marks[n];
        // Converts the mark's source ranges to ranges of this text. One mark can give several, or
        // none if it lies elsewhere in the document.
        auto ranges = text_ranges(spans, m.ranges, text);
        if (ranges.empty())
            continue;
        // The mark's own fill comes first, then the current or ordinary one from the style. Ring
        // and corners follow the same order.
        const Color fill = m.fill ? *m.fill : m.current ? st.current_mark_fill : st.mark_fill;
        const auto ring = m.ring ? m.ring : m.current ? st.current_mark_ring : st.mark_ring;
        const auto corners = m.corners ? m.corners : m.current ? st.current_mark_corners : st.mark_corners;
        // Numbered by position in cx.marks, not by highlights produced, so a mark has the same
        // label in every text it touches. The third mark is "md-mark-2" even where the first two
        // have no range.
        const std::string label = m.key ? *m.key : "md-mark-" + std::to_string(n);
        for (const auto& [s, e] : ranges) {
            TextHighlight h = TextHighlight::make(s, e, fill);
            h.key = label;
            // A ring with a zero, negative, infinite or NaN width is dropped, while the highlight
            // keeps its fill.
            if (ring && std::isfinite(ring->width) && ring->width > 0.0f)
                h.ring = ring;
            h.corners = corners;
            out.push_back(std::move(h));
        }
    }
    return out;
}

El decorate_inline(const RenderContext& cx, El e, InlineView in) {
    for (const Run& r : in.runs())
        if (r.style == RunStyle::Strike)
            e = std::move(e).strike(static_cast<std::uint32_t>(r.start), static_cast<std::uint32_t>(r.end),
                                    std::nullopt);
    if (auto marks = mark_highlights(cx, in.text(), in.spans()); !marks.empty())
        e = std::move(e).text_highlights(std::move(marks));
    // Rings are asked for by URL and do not depend on the link callbacks, so they appear even when
    // links are not clickable.
    if (cx.link_ring)
        for (const LinkView l : in.links())
            if (auto ring = (*cx.link_ring)(l.url))
                e = std::move(e).span_ring(static_cast<std::uint32_t>(l.start),
                                           static_cast<std::uint32_t>(l.end), ring->first, ring->second);
    // Link records are attached only if a callback is there to use them. The callbacks run once
    // per text element, not once per link, and see it with every record in place.
    if (!in.links().empty() && (cx.on_link || cx.on_link_after)) {
        for (const LinkView l : in.links()) {
            quarn::text::el_text::Link record;
            record.url = std::string(l.url);
            record.name = "link";
            // The style callback is asked again here because link_span used only the span half of
            // its answer. It should give the same answer for the same URL, or the text and its
            // link record will disagree.
            std::optional<LinkLook> look = cx.link_style ? (*cx.link_style)(l.url) : std::nullopt;
            if (look)
                record.style = look->style;
            else
                record.style.underline = cx.style.link;
            record.start = static_cast<std::uint32_t>(l.start);
            record.end = static_cast<std::uint32_t>(l.end);
            e = std::move(e).link(std::move(record));
        }
        if (cx.on_link)
            e = (*cx.on_link)(std::move(e));
        // Runs on whatever on_link returned, so the order of these two calls matters.
        if (cx.on_link_after)
            e = (*cx.on_link_after)(std::move(e));
    }
    if (cx.selectable) {
        e = std::move(e).selectable(true).selection_color(cx.style.selection);
        // Code padding exists only for looks, so it is left out of copied text.
        for (const Run& r : in.runs())
            if (r.style == RunStyle::CodePad)
                e = std::move(e).uncopied(static_cast<std::uint32_t>(r.start),
                                          static_cast<std::uint32_t>(r.end));
    }
    return e;
}

El render_inline(RenderContext& cx, InlineView in, const Font& font, Color color) {
    // The font's own size is the base for inline code, which is how code in a heading grows with
    // the heading.
    El e = quarn::el::rich_text(in.text(), inline_spans(cx, in, font.size))
               .font(font)
               .color(color)
               .reveal(cx.reveal)
               .width(FULL);
    return decorate_inline(cx, std::move(e), in);
}

// ---- lists ----

std::string task_label(BlockList blocks) {
    std::string out;
    // Joins pieces with a newline and skips empty ones, so "a", "" and "b" give "a\nb" with no
    // blank line.
    auto add = [&](std::string_view piece) {
        if (piece.empty())
            return;
        if (!out.empty())
            out += '\n';
        out += piece;
    };
    auto without_pads = [](std::string_view s) {
        std::string o;
        o.reserve(s.size());
        for (std::size_t i = 0; i < s.size();) {
            // Near the end substr returns fewer bytes than the pad, so the comparison simply fails
            // and the remaining bytes are copied.
            if (s.substr(i, CODE_PAD.size()) == CODE_PAD) {
                i += CODE_PAD.size();
            } else {
                o += s[i++];
            }
        }
        return o;
    };
    for (const BlockView b : blocks) {
        switch (b.kind()) {
        case BlockKind::Paragraph:
        case BlockKind::Heading:
            add(without_pads(b.content().text()));
            break;
        // Code text is added unchanged, since the padding belongs to inline text only.
        case BlockKind::Code:
        case BlockKind::Diff:
        case BlockKind::Mermaid:
            add(b.text());
            break;
        // Nested lists, quotes and tables are left out, so a parent task is not read out with all
        // its subtasks.
        default:
            break;
        }
    }
    return out;
}

El render_task_item(RenderContext& cx, std::size_t index, BlockList blocks, bool checked,
                    std::uint64_t offset) {
    const style::MarkdownStyle& st = cx.style;
    // Both a callback and write access are needed. Otherwise the row keeps its checkbox role and
    // state but gets no hover colour, focus or pointer.
    const bool interactive = cx.on_task_toggle && !cx.tasks_read_only;
    // A font without a line height falls back to 1.25 times its size. The box is centred on the
    // first text line with this: a line of 22.4 leaves a top margin of 3.2, and a line under 16
    // leaves none.
    const float line = st.body_font.line_height > 0.0f ? st.body_font.line_height : 1.25f * st.body_font.size;
    // An unchecked mark is made transparent rather than left out, so the box has the same child in
    // both states.
    El mark = quarn::el::icon(*st.check_icon, 10.0f)
                  .key("mark")
                  .color(st.check_mark)
                  .opacity(checked ? 1.0f : 0.0f);
    El box = quarn::el::row()
                 .key("control")
                 .width(16.0f)
                 .height(16.0f)
                 .margin(8.0f, 8.0f, std::max((line - 16.0f) / 2.0f, 0.0f), 0.0f)
                 .align_items(AlignItems::Center)
                 .justify(JustifyContent::Center)
                 .radius(st.checkbox_radius)
                 .border(checked ? st.checkbox_border : st.checkbox_border_unchecked, 1.0f)
                 .animate(st.task_spring)
                 .focus_ring(st.checkbox_focus_ring, 1.0f, 0.0f);
    if (checked)
        box = std::move(box).fill(st.checkbox_fill);
    if (interactive)
        box = std::move(box).hover_color(st.checkbox_hover);
    box = std::move(box).child(std::move(mark));
    // Rendered as a nested list of blocks, which leaves cx.root_key naming the root block even
    // when further task items are inside.
    El content = grow(render_blocks(cx, blocks, {}, false));
    El row = quarn::el::row()
                 .key(numbered('i', index))
                 .width(FULL)
                 .role("checkbox")
                 .label(task_label(blocks))
                 .focus_selected(checked)
                 .focusable(interactive)
                 .child(std::move(box))
                 .child(std::move(content));
    if (!interactive)
        return row;
    row = std::move(row).cursor(quarn::cursor::Cursor::of(quarn::cursor::Cursor::PointingHand));
    // Hands over the state the click should lead to, not the present one. The key is a shared
    // immutable string, so a handler may hold on to it after cx moves to the next root block.
    return (*cx.on_task_toggle)(std::move(row), cx.root_key, offset, !checked);
}

namespace {

El render_list(RenderContext& cx, BlockView list) {
    const style::MarkdownStyle& st = cx.style;
    El column = quarn::el::col().width(FULL).gap(st.list_item_gap);
    const std::optional<std::uint64_t> start = list.list_start();
    for (std::size_t i = 0; i < list.item_count(); ++i) {
        const BlockList blocks = list.item(i);
        // Counted for plain items too, and before the item's contents are rendered. If the first
        // item holds a nested list of two, it takes 0, the nested ones 1 and 2, and its next
        // sibling 3. Skipping an item would shift every later task mark.
        const std::size_t t = cx.next_item++;
        // An item beyond the end of the table, or one marked NONE, is drawn with an ordinary
        // marker.
        if (cx.tasks && t < cx.tasks->size() && (*cx.tasks)[t].state != TaskMark::NONE) {
            const TaskMark& mark = (*cx.tasks)[t];
            column = std::move(column).child(
                render_task_item(cx, i, blocks, mark.state == TaskMark::CHECKED, mark.offset));
            continue;
        }
        // Ordered lists count on from their start number, so one starting at 3 shows "3." and then
        // "4.". The item's position is used here, not the document-wide count above.
        std::string marker = start ? std::to_string(*start + i) + "." : std::string("\xE2\x80\xA2");
        El m = quarn::el::text(std::move(marker))
                   .font(st.body_font)
                   .color(st.muted)
                   .width(st.list_marker_width)
                   .align(TextAlign::Centre)
                   .reveal(cx.reveal);
        El content = grow(render_blocks(cx, blocks, {}, false));
        column = std::move(column).child(
            quarn::el::row().key(numbered('i', i)).width(FULL).child(std::move(m)).child(std::move(content)));
    }
    return column;
}

El render_quote(RenderContext& cx, BlockView quote) {
    El bar = quarn::el::row().width(2.0f).height(FULL).radius(1.0f).fill(cx.style.quote_bar);
    El content = grow(render_blocks(cx, quote.children(), {}, false)).padding(12.0f, 0.0f, 0.0f, 0.0f);
    return quarn::el::row().width(FULL).child(std::move(bar)).child(std::move(content));
}

El render_block(RenderContext& cx, BlockView block) {
    const style::MarkdownStyle& st = cx.style;
    switch (block.kind()) {
    case BlockKind::Paragraph:
        return render_inline(cx, block.content(), st.body_font, st.text);
    case BlockKind::Heading: {
        const std::uint8_t level = block.level();
        // Level 3 and deeper share a font; from level 4 on, the muted colour sets them apart.
        const Font& font = level == 1 ? st.h1_font : level == 2 ? st.h2_font : st.h3_font;
        const Color color = level >= 4 ? st.muted : st.text;
        return render_inline(cx, block.content(), font, color).role("heading").level(level);
    }
    case BlockKind::Code: {
        const std::string_view text = block.text();
        // Only Code blocks advance this count, and they do so even when no entry fits. Diff and
        // Mermaid blocks must stay out of it.
        const std::size_t n = cx.next_code++;
        const CodeInfo* info = nullptr;
        // An entry is used only if its recorded length equals the text's. One made for 120 bytes
        // is ignored once the block has 135, and the block is rendered without info.
        if (cx.code && n < cx.code->size() && (*cx.code)[n].text_len == text.size())
            info = &(*cx.code)[n];
        return render_code(cx, text, info, block.code_spans());
    }
    case BlockKind::Mermaid:
        return render_code(cx, block.text(), nullptr, block.code_spans());
    case BlockKind::Diff:
        return render_diff(cx, block.text(), block.code_spans());
    case BlockKind::List:
        return render_list(cx, block);
    case BlockKind::Quote:
        return render_quote(cx, block);
    case BlockKind::Rule:
        return quarn::el::row().width(FULL).height(0.5f).fill(st.rule);
    case BlockKind::Table:
        return render_table(cx, block);
    }
    return quarn::el::col();
}

} // namespace

float block_top(BlockList blocks, std::size_t i, const style::MarkdownStyle& style) {
    // The first block adds no space, so the container alone decides the distance to its edge.
    if (i == 0)
        return 0.0f;
    // Neighbouring margins overlap instead of adding up: a level 1 heading after a paragraph gets
    // max(28, 12) = 28, and a paragraph after a paragraph max(0, 12) = 12.
    return std::max(block_spacing(blocks[i], style).first, block_spacing(blocks[i - 1], style).second);
}

El render_keyed_block(RenderContext& cx, BlockList blocks, std::size_t i, std::string key, bool top_level) {
    // Only task toggles read the block's key.
    if (top_level && cx.on_task_toggle)
        cx.root_key = std::make_shared<const std::string>(key);
    // Has to come after root_key is set, because task rows inside the block read it while they are
    // built.
    El e = render_block(cx, blocks[i]);
    e.key_ = std::move(key);
    return std::move(e).margin(0.0f, 0.0f, block_top(blocks, i, cx.style), 0.0f);
}

El render_blocks(RenderContext& cx, BlockList blocks, std::span<const std::string> preferred,
                 bool top_level) {
    // Nested calls pass no preferred keys, so their blocks start again at "b0"; keys are unique
    // among siblings only.
    std::vector<std::string> keys = assign_block_keys(blocks.size(), preferred);
    // Built in place: a card has hundreds of blocks, and growing the list moves every element.
    std::vector<El> children;
    children.reserve(blocks.size());
    // Runs front to back because rendering advances the counters in cx. Each key is moved out once
    // and not read again.
    for (std::size_t i = 0; i < blocks.size(); ++i)
        children.push_back(render_keyed_block(cx, blocks, i, std::move(keys[i]), top_level));
    return quarn::el::col().width(FULL).children(std::move(children));
}

} // namespace quarn_kit::markdown::render
