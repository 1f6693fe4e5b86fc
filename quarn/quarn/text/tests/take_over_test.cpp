// A long text edited and laid out again takes the runs and lines of the paragraphs the edit left
// alone from its earlier layout; the result must be the layout a full shaping gives, field for
// field.

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "quarn/quarn/testing/fonts/fonts.hpp"
#include "quarn/quarn/text/paragraph.hpp"
#include "quarn/quarn/text/text_system.hpp"

namespace quarn::text::text_system {
namespace take_over {

// Spans line by line, the way a Markdown side's markup makes them: a heading line bigger and
// heavier, "*…*" bold with its stars faint, "`…`" monospace, and every "[" coloured.
std::vector<TextSpan> spans_of(std::string_view text) {
    std::vector<TextSpan> out;
    // Span offsets count bytes from the start of the whole text, so each position found within a
    // line has the line's own start added to it.
    const auto at = [](std::size_t i) { return static_cast<std::uint32_t>(i); };
    // A text ending in a line feed gets no pass for the empty line after it, which could hold no
    // span anyway.
    for (std::size_t line = 0; line < text.size();) {
        std::size_t end = text.find('\n', line);
        end = end == std::string_view::npos ? text.size() : end;
        const std::string_view l = text.substr(line, end - line);
        if (l.starts_with("# ")) {
            TextSpan h;
            h.start = at(line);
            h.end = at(end);
            h.size = 20.0f;
            h.weight = 600.0f;
            out.push_back(h);
        }
        // Stars are paired over the whole line before backticks are, so a line's spans aren't
        // sorted by start. Pairs of one mark are taken left to right and don't overlap: in "*a*
        // *b" the stars at 0 and 2 make the span 0 to 3, and the star at 4 has no partner and
        // stays plain.
        for (const char mark : {'*', '`'})
            for (std::size_t open = l.find(mark); open != std::string_view::npos;) {
                const std::size_t close = l.find(mark, open + 1);
                if (close == std::string_view::npos)
                    break;
                TextSpan s;
                s.start = at(line + open);
                s.end = at(line + close + 1);
                if (mark == '*')
                    s.weight = 700.0f;
                else
                    s.mono = 1;
                out.push_back(s);
                // Backticks are made faint just as stars are. These one-byte spans lie inside the
                // span pushed above and follow it in the list.
                for (const std::size_t star : {open, close}) {
                    TextSpan faint;
                    faint.start = at(line + star);
                    faint.end = at(line + star + 1);
                    faint.color = color::Color{0.5f, 0.5f, 0.5f, 1.0f};
                    out.push_back(faint);
                }
                open = l.find(mark, close + 1);
            }
        if (l.starts_with("- ")) {
            TextSpan bullet;
            bullet.start = at(line);
            bullet.end = at(line + 2);
            bullet.color = color::Color{0.5f, 0.5f, 0.5f, 1.0f};
            out.push_back(bullet);
        }
        for (std::size_t i = l.find('['); i != std::string_view::npos; i = l.find('[', i + 1)) {
            TextSpan link;
            link.start = at(line + i);
            link.end = at(line + i + 1);
            link.color = color::Color{0.2f, 0.3f, 0.9f, 1.0f};
            out.push_back(link);
        }
        line = end + 1;
    }
    return out;
}

// Each paragraph's block, as a Markdown side's field gives them: list items are indented.
std::vector<Block> hints_of(std::string_view text) {
    std::vector<Block> out;
    // The test is <= so that a text ending in a line feed also gets a block for the empty
    // paragraph after it: "a\n" gives two blocks, and an empty text gives one.
    for (std::size_t line = 0; line <= text.size();) {
        std::size_t end = text.find('\n', line);
        end = end == std::string_view::npos ? text.size() : end;
        out.push_back(
            {text.substr(line, end - line).starts_with("- ") ? BlockKind::Bulleted : BlockKind::Paragraph,
             0});
        line = end + 1;
    }
    return out;
}

// About 7 KB of paragraphs: headings, bold, code, links, list items and plain sentences.
std::string base_text() {
    std::string t;
    for (int i = 0; i < 60; ++i) {
        if (i % 10 == 0)
            t += "# Part " + std::to_string(i / 10) + "\n";
        t += "Line " + std::to_string(i) +
             " has *bold words* and `code` and a [link](x) to follow, then some more plain words to wrap.\n";
        if (i % 7 == 3)
            t += "\n";
        if (i % 5 == 1)
            t += "- an item long enough to wrap onto a second line at the width the text is laid out at\n";
    }
    return t;
}

// The first difference between two layouts, or "".
std::string difference(const Layout& a, const Layout& b) {
    // d is both the message and the flag: later checks run only while it is empty, so the first
    // difference found is the one reported.
    std::ostringstream d;
    if (a.runs().size() != b.runs().size())
        d << "runs " << a.runs().size() << " / " << b.runs().size();
    for (std::size_t i = 0; d.str().empty() && i < a.runs().size(); ++i) {
        const paragraph::Run &x = a.runs()[i], &y = b.runs()[i];
        // Floats are compared exactly, since a layout taken over must be the same as a shaped one
        // and not just close. Comparing the glyph and cluster counts here is what keeps the
        // indexing of y below in range.
        const bool same = x.face == y.face && x.synthetic_bold == y.synthetic_bold &&
                          x.synthetic_slant == y.synthetic_slant && x.size == y.size &&
                          std::ranges::equal(x.variations, y.variations) && x.level == y.level &&
                          x.brush == y.brush && x.start == y.start && x.end == y.end &&
                          x.ascent == y.ascent && x.descent == y.descent && x.line_height == y.line_height &&
                          x.letter_spacing == y.letter_spacing && x.glyphs.size() == y.glyphs.size() &&
                          x.clusters.size() == y.clusters.size();
        if (!same) {
            d << "run " << i << " at " << x.start << "-" << x.end << " / " << y.start << "-" << y.end;
            break;
        }
        for (std::size_t g = 0; g < x.glyphs.size(); ++g)
            if (x.glyphs[g].id != y.glyphs[g].id || x.glyphs[g].x != y.glyphs[g].x ||
                x.glyphs[g].y != y.glyphs[g].y || x.glyphs[g].advance != y.glyphs[g].advance) {
                d << "glyph " << g << " of run " << i;
                break;
            }
        for (std::size_t c = 0; d.str().empty() && c < x.clusters.size(); ++c) {
            const paragraph::Cluster &p = x.clusters[c], &q = y.clusters[c];
            if (p.offset != q.offset || p.length != q.length || p.glyph_start != q.glyph_start ||
                p.glyph_count != q.glyph_count || p.advance != q.advance || p.end_advance != q.end_advance ||
                p.space != q.space || p.hangs != q.hangs || p.newline != q.newline ||
                p.break_before != q.break_before || p.grapheme_start != q.grapheme_start)
                d << "cluster " << c << " of run " << i;
        }
    }
    if (d.str().empty() && a.lines().size() != b.lines().size())
        d << "lines " << a.lines().size() << " / " << b.lines().size();
    for (std::size_t i = 0; d.str().empty() && i < a.lines().size(); ++i) {
        const paragraph::Line &x = a.lines()[i], &y = b.lines()[i];
        bool same = x.start == y.start && x.end == y.end && x.indent == y.indent &&
                    x.max_width == y.max_width && x.x == y.x && x.width == y.width &&
                    x.space_extra == y.space_extra && x.top == y.top && x.height == y.height &&
                    x.baseline == y.baseline && x.ascent == y.ascent && x.descent == y.descent &&
                    x.hard_break == y.hard_break && x.items.size() == y.items.size();
        // same already covers the item counts, so y.items is indexed only when it is as long as
        // x.items.
        for (std::size_t k = 0; same && k < x.items.size(); ++k) {
            const paragraph::LineItem &p = x.items[k], &q = y.items[k];
            same = p.is_box == q.is_box && p.index == q.index && p.cluster_start == q.cluster_start &&
                   p.cluster_end == q.cluster_end && p.x == q.x && p.width == q.width;
        }
        if (!same)
            d << "line " << i << " at " << x.start << " / " << y.start;
    }
    if (d.str().empty() && (a.width() != b.width() || a.height() != b.height()))
        d << "size " << a.width() << "x" << a.height() << " / " << b.width() << "x" << b.height();
    return d.str();
}

// The fonts are set up in the constructor, before a test makes a TextSystem, and the static runs
// that once for the whole program. sys starts out null, so a test has to fill it before it calls
// lay_out.
struct TakeOverTest : ::testing::Test {
    TakeOverTest() { static const auto dir = quarn::testing::fonts::use_standard_fonts(); }
    std::unique_ptr<TextSystem> sys;
    TextStyle style;

    // The test passes cacheable as true for the builds that may take over from one another, and as
    // false for the full shaping they are compared with.
    LayoutRc lay_out(const std::string& text, const std::vector<TextSpan>& spans, bool cacheable,
                     float width = 320.0f, TextAlign align = TextAlign::Start) {
        // hints is a named local so that it lives until build_layout returns; in.style likewise
        // points at the fixture's own style.
        const std::vector<Block> hints = hints_of(text);
        BuildInput in;
        in.text = text;
        in.spans = spans;
        in.hints = hints;
        in.style = &style;
        in.max_width = width;
        in.align = align;
        in.cacheable = cacheable;
        return sys->build_layout(in);
    }
};

TEST_F(TakeOverTest, AnEditedTextLaysOutAsAFreshOne) {
    const std::string base = base_text();
    ASSERT_GT(base.size(), 4096u);
    const std::size_t mid = base.find("Line 30 ");
    const std::size_t part = base.find("# Part 3");
    struct Case {
        const char* name;
        std::size_t at, removed;
        std::string inserted;
        bool taken_over; // whether most of the text is taken over
        // The earlier text's width and both texts' alignment: lines laid out to another width or
        // justified are laid again.
        float earlier_width = 320.0f;
        TextAlign align = TextAlign::Start;
        // Whether most lines are taken over, or none (unchecked where only some are).
        std::optional<bool> lines_kept = true;
    };
    const Case cases[] = {
        {"a letter typed mid-line", mid + 9, 0, "x", true},
        {"a letter deleted", mid + 9, 1, "", true},
        {"a line feed typed: one paragraph becomes two", mid + 20, 0, "\n", true},
        {"a line feed deleted: two paragraphs become one", base.find('\n', mid), 1, "", true},
        {"a bold word opened, restyling the rest of its line", mid + 5, 0, "*", true},
        {"a heading made of a plain line", mid, 0, "# ", true},
        {"a heading's mark removed", part, 2, "", true},
        {"text pasted over several paragraphs", mid + 3, 400, "new *words*\n\nand `more` [here\n", true},
        {"typed at the very start", 0, 0, "Hello ", true},
        {"typed at the very end", base.size(), 0, " end", true},
        {"typed right after a line feed", base.find('\n', mid) + 1, 0, "q", true},
        {"a word in a monospace span", base.find('`', mid) + 2, 0, "zz", true},
        {"a character outside ASCII: shaped whole", mid + 9, 0, "\xC3\xA9", false, 320.0f, TextAlign::Start,
         false},
        {"a list item made of a plain line", mid, 0, "- ", true},
        {"a carriage return typed: a hard break inside a paragraph", mid + 20, 0, "\r", true},
        {"the earlier text laid out at another width", mid + 9, 0, "x", true, 280.0f, TextAlign::Start,
         false},
        {"justified lines: only those not widened are kept", mid + 9, 0, "x", true, 320.0f,
         TextAlign::Justify, std::nullopt},
        {"centred lines", mid + 9, 0, "x", true, 320.0f, TextAlign::Centre, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::string edited = base;
        edited.replace(c.at, c.removed, c.inserted);
        // Spans are worked out anew for each text, since an edit moves the offsets after it and
        // can change how marks pair.
        const std::vector<TextSpan> before_spans = spans_of(base), after_spans = spans_of(edited);
        // Laid out once, then edited: the second build can take over from the first.
        sys = std::make_unique<TextSystem>(std::span<const FontData>{},
                                           FontFamilies{"Inter", "DejaVu Sans Mono"});
        lay_out(base, before_spans, true, c.earlier_width, c.align);
        const LayoutRc incremental = lay_out(edited, after_spans, true, 320.0f, c.align);
        // Built in the same system as the two cacheable layouts; the check of shaped_bytes below
        // shows that it took nothing over from them.
        const LayoutRc fresh = lay_out(edited, after_spans, false, 320.0f, c.align);
        EXPECT_EQ(fresh->shaped_bytes(), edited.size());
        // The bound is loose on purpose of the check, not an exact figure: with a text of about 7
        // KB, a layout that takes over has to shape less than about 1.8 KB.
        if (c.taken_over)
            EXPECT_LT(incremental->shaped_bytes(), edited.size() / 4);
        else
            EXPECT_EQ(incremental->shaped_bytes(), edited.size());
        EXPECT_EQ(fresh->laid_lines(), fresh->lines().size());
        // An optional without a value equals neither true nor false, so the justified case goes
        // past both branches and its count of laid lines isn't checked.
        if (c.lines_kept == true) {
            EXPECT_LT(incremental->laid_lines(), incremental->lines().size() / 4);
        } else if (c.lines_kept == false) {
            EXPECT_EQ(incremental->laid_lines(), incremental->lines().size());
        }
        EXPECT_EQ(difference(*incremental, *fresh), "");
    }
}

// A line keeps its one item in place and only more on the heap; whatever it holds, a copy is
// its own and a move leaves the source empty.
TEST(LineItemsTest, CopiesAndMovesKeepEveryItem) {
    using quarn::text::paragraph::LineItem;
    using quarn::text::paragraph::LineItems;
    // Item i has index i, so made(n) reads back as 0 to n - 1, and a lost, doubled or misplaced
    // item shows up in indices.
    const auto made = [](std::size_t n) {
        LineItems items;
        for (std::size_t i = 0; i < n; ++i)
            items.push_back(LineItem{false, static_cast<std::uint32_t>(i), 0, 1, 10.0f * i, 10.0f});
        return items;
    };
    const auto indices = [](const LineItems& items) {
        std::vector<std::uint32_t> out;
        for (const LineItem& it : items)
            out.push_back(it.index);
        return out;
    };
    // The sizes stand on both sides of the one item kept in place: none and one, then two and
    // five.
    for (const std::size_t n : {0u, 1u, 2u, 5u}) {
        SCOPED_TRACE(n);
        const std::vector<std::uint32_t> want = indices(made(n));
        ASSERT_EQ(want.size(), n);
        LineItems a = made(n);
        LineItems copy = a;
        // Growing the source after the copy would show in copy if the two shared their storage.
        a.push_back(LineItem{});
        EXPECT_EQ(indices(copy), want) << "the copy changed with its source";
        LineItems moved = std::move(copy);
        EXPECT_EQ(indices(moved), want);
        EXPECT_TRUE(copy.empty()); // NOLINT(bugprone-use-after-move): a move leaves it empty
        // The targets hold none, one, three or six items before the assignment, and none of these
        // may show afterwards. moved is the source each time round, so it also has to come through
        // every copy unchanged.
        for (const std::size_t m : {0u, 1u, 3u, 6u}) {
            LineItems over = made(m);
            over = moved;
            EXPECT_EQ(indices(over), want) << "assigned over " << m;
            LineItems taken = made(m);
            taken = made(n);
            EXPECT_EQ(indices(taken), want) << "moved over " << m;
        }
    }
}

} // namespace take_over
} // namespace quarn::text::text_system
