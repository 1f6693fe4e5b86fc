/*
 * Renders a parsed Document as HTML in one walk over its block tree, in document order, appending
 * everything to a single string. to_html starts the walk; write_blocks and write_block call each
 * other to go down through lists and quotes, and write_inline turns styled text into nested tags.
 * Two counters go by reference through the whole recursion, pairing code blocks and list items
 * with the document's side lists by order of occurrence alone. Skipping or repeating a block would
 * therefore shift the languages and checkboxes of those after it.
 */
#include "quarn/kit/markdown/projection.hpp"

#include <algorithm>
#include <set>
#include <utility>

#include "quarn/quarn/html/escape.hpp"

namespace quarn_kit::markdown::projection {

namespace {

// Runs nest, except where an autolink crosses an emphasis: such a run is closed and opened
// again around the boundary it crosses. The open runs' ends are kept sorted beside the stack,
// so each position asks only whether the earliest end has come, however deep the nesting.
void write_inline(std::string& out, InlineView in) {
    const std::span<const Run> runs = in.runs();
    std::vector<const Run*> order;
    for (const Run& r : runs)
        if (r.style != RunStyle::CodePad)
            order.push_back(&r);
    // Outer first: earlier start, then later end, then the later-added (outer) run.
    std::stable_sort(order.begin(), order.end(), [&](const Run* a, const Run* b) {
        if (a->start != b->start)
            return a->start < b->start;
        // With Strong over [0, 9) and Emphasis over [0, 4), Strong must open first: were it the
        // inner one, the end at 4 would force it closed and opened again.
        if (a->end != b->end)
            return a->end > b->end;
        // The pointers all point into the one span, so comparing them compares positions in it.
        return a > b;
    });
    // A link run takes the destination of the first link over the same range.
    std::vector<LinkView> links;
    for (const LinkView l : in.links())
        links.push_back(l);
    auto by_range = [](const LinkView& a, const LinkView& b) {
        return std::pair(a.start, a.end) < std::pair(b.start, b.end);
    };
    // A stable sort keeps links over the same range in their given order, so the lower_bound in
    // open_tag lands on the first of them. A link run with no link over exactly its range gets an
    // empty href.
    std::stable_sort(links.begin(), links.end(), by_range);
    auto open_tag = [&](const Run* r) {
        switch (r->style) {
        case RunStyle::Code:
            out += "<code>";
            break;
        case RunStyle::Strong:
            out += "<strong>";
            break;
        case RunStyle::Emphasis:
            out += "<em>";
            break;
        case RunStyle::Strike:
            out += "<del>";
            break;
        case RunStyle::Link: {
            out += "<a href=\"";
            const LinkView key{r->start, r->end, {}};
            const auto it = std::lower_bound(links.begin(), links.end(), key, by_range);
            if (it != links.end() && it->start == r->start && it->end == r->end)
                quarn::html::escape_href(it->url, out);
            out += "\">";
            break;
        }
        case RunStyle::CodePad:
            break;
        }
    };
    auto close_tag = [&](const Run* r) {
        // Indexed by the numeric value of RunStyle, so the order here must follow the enum; a
        // change there would break the closing tags while the switch above still worked.
        static constexpr const char* closes[] = {"</code>", "", "</strong>", "</em>", "</del>", "</a>"};
        out += closes[std::size_t(r->style)];
    };
    std::string_view text = in.text();
    // Padding bytes are masked rather than cut out of the text, because run offsets count them
    // too.
    std::vector<bool> hidden(text.size() + 1, false);
    for (const Run& r : runs)
        if (r.style == RunStyle::CodePad)
            for (std::uint64_t i = r.start; i < r.end && i < text.size(); ++i)
                hidden[i] = true;
    std::vector<const Run*> stack;
    std::multiset<std::uint64_t> ends; // of the runs on the stack
    auto push = [&](const Run* r) {
        open_tag(r);
        stack.push_back(r);
        ends.insert(r->end);
    };
    std::vector<const Run*> reopen;
    std::size_t next = 0;
    std::uint64_t pos = 0;
    // Each turn jumps to the next place where a run starts or ends. The turn at text.size() is
    // needed to close the runs that end with the text.
    while (pos <= text.size()) {
        // Close what ends here, reopening runs that were only closed to let one out.
        reopen.clear();
        // Popping from the top passes through inner runs that end later. Emphasis [0, 5) crossed
        // by a link [3, 8): at 5 the link is closed and kept for reopening, then the emphasis is
        // closed, and the link opens again for 5 to 8. The stack and `ends` always change
        // together, so a non-empty `ends` means there is a top to pop.
        while (!ends.empty() && *ends.begin() <= pos) {
            const Run* top = stack.back();
            stack.pop_back();
            ends.erase(ends.find(top->end));
            close_tag(top);
            if (top->end > pos)
                reopen.push_back(top);
        }
        // Runs were collected inner first, so going backwards restores the outer ones first.
        for (auto it = reopen.rbegin(); it != reopen.rend(); ++it)
            push(*it);
        while (next < order.size() && order[next]->start == pos)
            push(order[next++]);
        if (pos == text.size())
            break;
        std::uint64_t stop = text.size();
        // Open runs end past `pos` here, except an empty one just opened: then stop equals pos,
        // nothing is written, and the next turn closes it.
        if (!ends.empty())
            stop = std::min(stop, *ends.begin());
        if (next < order.size())
            stop = std::min<std::uint64_t>(stop, order[next]->start);
        for (std::uint64_t i = pos; i < stop; ++i)
            if (!hidden[i])
                quarn::html::escape(text.substr(i, 1), out);
        pos = stop;
    }
}

// Declared ahead because it and write_block call each other.
void write_blocks(std::string& out, BlockList blocks, const Document& doc, std::size_t& code,
                  std::size_t& task);

void write_block(std::string& out, BlockView b, const Document& doc, std::size_t& code, std::size_t& task) {
    switch (b.kind()) {
    case BlockKind::Paragraph:
        out += "<p>";
        write_inline(out, b.content());
        out += "</p>\n";
        break;
    case BlockKind::Heading: {
        const std::string level = std::to_string(b.level());
        out += "<h" + level + ">";
        write_inline(out, b.content());
        out += "</h" + level + ">\n";
        break;
    }
    case BlockKind::Code:
    case BlockKind::Diff:
    case BlockKind::Mermaid: {
        const std::string_view text = b.text();
        std::string lang;
        if (b.kind() == BlockKind::Code) {
            if (code < doc.code.size() && doc.code[code].language)
                lang = *doc.code[code].language;
            // Counts blocks without a language too, but not Diff or Mermaid: in Code, Diff, Code
            // the second Code block reads entry 1.
            ++code;
        } else if (b.kind() == BlockKind::Diff) {
            lang = "diff";
        } else {
            lang = "mermaid";
        }
        out += "<pre><code";
        if (!lang.empty()) {
            out += " class=\"language-";
            quarn::html::escape(lang, out);
            out += "\"";
        }
        out += ">";
        quarn::html::escape(text, out);
        if (!text.empty())
            out += "\n";
        out += "</code></pre>\n";
        break;
    }
    case BlockKind::List: {
        const std::optional<std::uint64_t> start = b.list_start();
        if (start) {
            // Whether the optional is set decides between ordered and unordered, so a list
            // starting at 0 is still an <ol>, with start="0".
            out += *start == 1 ? "<ol>\n" : "<ol start=\"" + std::to_string(*start) + "\">\n";
        } else {
            out += "<ul>\n";
        }
        for (std::size_t i = 0; i < b.item_count(); ++i) {
            const BlockList item = b.item(i);
            out += "<li>";
            if (task < doc.tasks.size() && doc.tasks[task].state != TaskMark::NONE)
                out += doc.tasks[task].state == TaskMark::CHECKED
                           ? "<input checked=\"\" disabled=\"\" type=\"checkbox\"> "
                           : "<input disabled=\"\" type=\"checkbox\"> ";
            else if (!item.empty())
                out += "\n";
            // Every item takes an entry, task or not, and takes it before its children do: an item
            // holding two nested items uses 0, they use 1 and 2, and the next outer item uses 3.
            ++task;
            write_blocks(out, item, doc, code, task);
            out += "</li>\n";
        }
        out += start ? "</ol>\n" : "</ul>\n";
        break;
    }
    case BlockKind::Quote:
        out += "<blockquote>\n";
        write_blocks(out, b.children(), doc, code, task);
        out += "</blockquote>\n";
        break;
    case BlockKind::Rule:
        out += "<hr />\n";
        break;
    case BlockKind::Table: {
        const std::span<const Align> aligns = b.aligns();
        auto cell = [&](const char* tag, std::size_t col, InlineView in) {
            out += "<";
            out += tag;
            // A row may have more cells than there are alignments; the extra ones get no
            // attribute.
            Align a = col < aligns.size() ? aligns[col] : Align::None;
            if (a == Align::Center)
                out += " align=\"center\"";
            else if (a == Align::Right)
                out += " align=\"right\"";
            out += ">";
            write_inline(out, in);
            out += "</";
            out += tag;
            out += ">\n";
        };
        out += "<table>\n<thead>\n<tr>\n";
        const CellList header = b.header();
        for (std::size_t i = 0; i < header.size(); ++i)
            cell("th", i, header[i]);
        out += "</tr>\n</thead>\n";
        if (b.row_count() > 0) {
            out += "<tbody>\n";
            for (std::size_t r = 0; r < b.row_count(); ++r) {
                const CellList row = b.row(r);
                out += "<tr>\n";
                for (std::size_t i = 0; i < row.size(); ++i)
                    cell("td", i, row[i]);
                out += "</tr>\n";
            }
            out += "</tbody>\n";
        }
        out += "</table>\n";
        break;
    }
    }
}

void write_blocks(std::string& out, BlockList blocks, const Document& doc, std::size_t& code,
                  std::size_t& task) {
    for (const BlockView b : blocks)
        write_block(out, b, doc, code, task);
}

} // namespace

// Both counters start at zero, which is right only because the walk begins at the root.
std::string to_html(const Document& doc) {
    std::string out;
    std::size_t code = 0, task = 0;
    write_blocks(out, doc.root(), doc, code, task);
    return out;
}

} // namespace quarn_kit::markdown::projection
