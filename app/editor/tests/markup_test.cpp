// The side fields' live markup: which ranges are styled how, where the caret makes syntax
// faint instead of hidden, and the bulleted lines with their depths.

#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "app/editor/card_editor.hpp"
#include "app/editor/markup.hpp"
#include "quarn/kit/markdown/parser.hpp"

namespace {

using namespace kestrin_desktop::editor::markup;
using quarn::edit::model::Block;
using quarn::edit::model::BlockKind;

// The syntax and link colours differ from each other, so describe() can name a span's role by
// comparing its colour. None of the four is fully transparent, because zero alpha is what
// describe() takes as the sign of hidden text.
const Palette PALETTE{{0.5f, 0.5f, 0.5f, 0.5f}, {0, 0, 1, 1}, {0.4f, 0.4f, 0.4f, 1}, {0.9f, 0.9f, 0.9f, 1}};

// One span as a short text: what it does, then its range.
std::string describe(const TextSpan& s) {
    std::string out;
    auto part = [&](const std::string& p) { out += (out.empty() ? "" : " ") + p; };
    // A size below 0.1 marks a span meant to hide. It must also set colour, background and
    // underline, each with zero alpha: an attribute left unset would let an enclosing element's
    // value show through once spans are combined. A span that misses one reads "bad-hide", which
    // no expected list contains, so the comparison fails.
    if (s.size && *s.size < 0.1f) {
        if (s.color && s.color->a == 0 && s.background && s.background->a == 0 && s.underline &&
            s.underline->a == 0)
            part("hide");
        else
            part("bad-hide");
    } else {
        // The parts come in a fixed order (weight, size, italic, colour, underline, background),
        // and the expected strings rely on it, as in "w600 s30.8" or "link ul".
        if (s.weight)
            part("w" + std::to_string(static_cast<int>(*s.weight)));
        if (s.size) {
            char buf[32];
            // One decimal keeps float noise out of the comparison. With the base size of 22 used
            // here, a first-level heading prints as s30.8 and a third-level one as s24.6.
            std::snprintf(buf, sizeof buf, "s%.1f", *s.size);
            part(buf);
        }
        if (s.italic)
            part("it");
        // A colour that is neither syntax nor link is reported as "quote", which is why
        // struck-through text also appears under that name in the cases.
        if (s.color)
            part(*s.color == PALETTE.syntax ? "dim" : *s.color == PALETTE.link ? "link" : "quote");
        if (s.underline)
            part("ul");
        // The background's value is not compared; being set is enough to read as code.
        if (s.background)
            part("code");
    }
    return out + " " + std::to_string(s.start) + ".." + std::to_string(s.end);
}

// Spans are listed in the order markup_spans emits them, before any flattening. The order is part
// of what is checked, since a later span wins over an earlier one where they overlap.
std::vector<std::string> describe_all(std::string_view text, std::optional<CaretLines> lines) {
    std::vector<std::string> out;
    for (const auto& s : markup_spans(text, PALETTE, lines, 22))
        out.push_back(describe(s));
    return out;
}

// A caret is passed as a selection whose two ends are equal, so the result covers the single line
// it sits on.
std::optional<CaretLines> caret_at(std::string_view text, std::uint64_t at) {
    return caret_lines(text, at, at);
}

// Ranges are half-open byte offsets. An element's span comes before its markers, and the markers
// of a nested element before those of the outer one: "***x***" gives italic 0..7, bold 1..6, then
// the inner markers 1..3 and 4..6, and last the outer 0..1 and 6..7.
TEST(Markup, SpansShowOrHideTheSyntax) {
    struct Case {
        const char* what;
        std::string text;
        // With nullopt there is no caret line, so markers that depend on the caret come out
        // hidden. In "# Title\nx" a caret at byte 9 is on the second line and hides 0..2, while
        // one at byte 3 turns the same range faint.
        std::optional<CaretLines> lines;
        std::vector<std::string> spans;
    };
    const Case cases[] = {
        {"a heading off the caret line",
         "# Title\nx",
         caret_at("# Title\nx", 9),
         {"w600 s30.8 0..7", "hide 0..2"}},
        {"a heading on it", "# Title\nx", caret_at("# Title\nx", 3), {"w600 s30.8 0..7", "dim 0..2"}},
        {"level three", "### T", std::nullopt, {"w600 s24.6 0..5", "hide 0..4"}},
        {"a setext heading's underline is always faint",
         "Title\n===",
         caret_at("Title\n===", 0),
         {"w600 s30.8 0..9", "dim 6..9"}},
        {"dashes under a line make no heading", "Title\n---", std::nullopt, {"dim 6..9"}},
        {"bullets are hidden wherever the caret is",
         "- item\n  - sub",
         caret_at("- item", 3),
         {"hide 0..2", "hide 7..11"}},
        {"an empty item under a paragraph", "a\n- ", std::nullopt, {"hide 2..4"}},
        {"a numbered marker is faint", "1. one", std::nullopt, {"dim 0..2"}},
        {"strong", "**bold**", std::nullopt, {"w600 0..8", "hide 0..2", "hide 6..8"}},
        {"strong on the caret line",
         "**bold**",
         caret_at("**bold**", 0),
         {"w600 0..8", "dim 0..2", "dim 6..8"}},
        {"emphasis", "a *b* c", std::nullopt, {"it 2..5", "hide 2..3", "hide 4..5"}},
        {"nested",
         "***x***",
         std::nullopt,
         {"it 0..7", "w600 1..6", "hide 1..3", "hide 4..6", "hide 0..1", "hide 6..7"}},
        {"emphasis in a heading",
         "# T *e*",
         std::nullopt,
         {"w600 s30.8 0..7", "it 4..7", "hide 4..5", "hide 6..7", "hide 0..2"}},
        {"strikethrough", "~~gone~~", std::nullopt, {"quote 0..8", "hide 0..2", "hide 6..8"}},
        {"a link", "[site](page)", std::nullopt, {"link 0..12", "hide 0..1", "hide 5..12"}},
        {"a link with parentheses in its target",
         "[a](b(c)) d",
         std::nullopt,
         {"link 0..9", "hide 0..1", "hide 2..9"}},
        {"a link whose title holds a parenthesis",
         R"([a](b "(") c)",
         std::nullopt,
         {"link 0..10", "hide 0..1", "hide 2..10"}},
        {"an image", "![im](g.png)", std::nullopt, {"link 0..12", "hide 0..2", "hide 4..12"}},
        {"an autolink", "<http://x.y>", std::nullopt, {"link ul 0..12"}},
        {"inline code", "a `c` b", std::nullopt, {"code 2..5", "hide 2..3", "hide 4..5"}},
        {"a quote", "> q\n> r", std::nullopt, {"quote 0..7", "hide 0..2", "hide 4..6"}},
        {"a fenced code block",
         "```\nx\n```",
         caret_at("```\nx\n```", 4),
         {"code 0..9", "hide 0..3", "hide 6..9"}},
        {"a task box", "- [x] done", std::nullopt, {"dim 2..5", "hide 0..2"}},
        {"a rule being typed", "a\n\n---", caret_at("a\n\n---", 6), {"dim 3..6"}},
        {"a selection over several lines",
         "**a**\n**b**\nc",
         caret_lines("**a**\n**b**\nc", 0, 8),
         {"w600 0..5", "dim 0..2", "dim 3..5", "w600 6..11", "dim 6..8", "dim 9..11"}},
    };
    for (const auto& c : cases)
        EXPECT_EQ(describe_all(c.text, c.lines), c.spans) << c.what;
}

// The spans combine with the later one winning where they overlap: whatever an element around
// it sets (a heading's size above all), hidden syntax must stay hidden and take no room.
TEST(Markup, HiddenSyntaxStaysHiddenInsideOtherElements) {
    // The samples put markers inside elements that set a size, weight or colour of their own. In
    // the first, the heading's size covers bytes 0..21, and the "*" at byte 8 must still end up
    // hidden.
    const std::string_view texts[] = {
        "# Title *it* **bold**", "## [site](page) `c`", "> **q** and ~~s~~", "***x***",
        "- **a** [b](c)",        "Title *e*\n===",
    };
    for (const std::string_view text : texts) {
        const std::vector<TextSpan> spans = markup_spans(text, PALETTE, std::nullopt, 22);
        // One flag per byte records what some span hides. The flattened pieces may be cut at other
        // boundaries than the original spans, so the two are compared byte by byte.
        std::vector<bool> hidden(text.size(), false);
        for (const auto& s : spans)
            if (describe(s).starts_with("hide "))
                for (std::uint32_t i = s.start; i < s.end; ++i)
                    hidden[i] = true;
        for (const auto& piece : quarn::text::span::flatten_spans(spans))
            for (std::uint32_t i = piece.start; i < piece.end; ++i) {
                if (hidden[i]) {
                    EXPECT_TRUE(describe(piece).starts_with("hide "))
                        << text << ": byte " << i << " shows as " << describe(piece);
                }
            }
    }
}

TEST(Markup, ListItemsAndBlocks) {
    struct Case {
        std::string text;
        // An item holds the start of its line, the end of its marker and its depth. For "  - sub"
        // starting at byte 7 that is {7, 11, 1}: the indent, the dash and the space after it all
        // belong to the prefix.
        std::vector<ListItem> items;
        // There is one block per line, including lines without a bullet. Block depth stops at 3
        // while item depth goes on, so the fifth nested level below is {28, 38, 4} as an item but
        // b(3) as a block.
        std::vector<Block> blocks;
    };
    const Block p{BlockKind::Paragraph, 0};
    auto b = [](std::uint8_t depth) { return Block{BlockKind::Bulleted, depth}; };
    const Case cases[] = {
        {"- item\n  - sub", {{0, 2, 0}, {7, 11, 1}}, {b(0), b(1)}},
        {"a\n- ", {{2, 4, 0}}, {p, b(0)}},
        {"- a\n  - \n- ", {{0, 2, 0}, {4, 8, 1}, {9, 11, 0}}, {b(0), b(1), b(0)}},
        {"1. one\n2. two", {}, {p, p}},
        {"* x\n+ y", {{0, 2, 0}, {4, 6, 0}}, {b(0), b(0)}},
        {"---\n-\n-x", {}, {p, p, p}},
        {"- a\n  - b\n    - c\n      - d\n        - e",
         {{0, 2, 0}, {4, 8, 1}, {10, 16, 2}, {18, 26, 3}, {28, 38, 4}},
         {b(0), b(1), b(2), b(3), b(3)}},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(list_items(c.text), c.items) << c.text;
        EXPECT_EQ(list_blocks(c.text), c.blocks) << c.text;
    }

    // The arrow keys' prefix: only on a bulleted line, from its start.
    EXPECT_EQ(side_at_caret("x\n  - item", 9), (std::pair<std::uint64_t, std::uint64_t>{2, 6}));
    // Byte 0 is on the line "x", which has no bullet, even though the next line has one.
    EXPECT_EQ(side_at_caret("x\n  - item", 0), std::nullopt);
    // A numbered marker is drawn faint rather than hidden, so there is no prefix for the caret to
    // skip.
    EXPECT_EQ(side_at_caret("1. x", 3), std::nullopt);
    // A line of dashes is overwritten with as many spaces, its carriage return included, so the
    // text keeps its length and byte offsets stay valid. " --- \r" becomes six spaces, while "b-"
    // is left as it is.
    EXPECT_EQ(blank_dash_lines("a\n --- \r\n-\nb-"), "a\n      \n \nb-");
    // The dash needs a blank after it to be an empty item; a bare "-" or "---" is none. The
    // carriage return is not counted, so these four bytes give 3.
    EXPECT_EQ(is_empty_dash_item(" -\t\r"), (std::pair<bool, std::uint64_t>{true, 3}));
    EXPECT_EQ(is_empty_dash_item("-"), (std::pair<bool, std::uint64_t>{false, 1}));
    EXPECT_EQ(is_empty_dash_item("---"), (std::pair<bool, std::uint64_t>{false, 3}));
}

// A paste past the Markdown cap stays plain text; below it, nested quotes and their lazy lines
// mark each line's ">" once, not once per level, so a deep nest costs what it weighs.
TEST(Markup, HugeAndDeeplyNestedPastes) {
    // The prefix is 8 bytes, so the text exceeds the cap by exactly those 8.
    const std::string huge = "# a\n- b\n" + std::string(quarn_kit::markdown::parser::MAX_SOURCE_BYTES, 'x');
    EXPECT_TRUE(markup_spans(huge, PALETTE, std::nullopt, 22).empty());
    EXPECT_TRUE(list_items(huge).empty());
    // Blocks are still given for each of the three lines, but the "- b" line is now a plain
    // paragraph.
    EXPECT_EQ(list_blocks(huge), (std::vector<Block>(3, Block{BlockKind::Paragraph, 0})));
    EXPECT_EQ(side_at_caret(huge, 5), std::nullopt);
    // The same first 8 bytes alone are styled, which shows that the length caused the plain result
    // above.
    EXPECT_EQ(describe_all(huge.substr(0, 8), std::nullopt),
              (std::vector<std::string>{"w600 s30.8 0..3", "hide 0..2", "hide 4..6"}));

    // Both quote levels span the whole 11 bytes, but each line that starts with ">" has one hidden
    // marker, at 0..2 and 6..8. The lazy line "c" has no marker to hide.
    EXPECT_EQ(describe_all("> > a\n> b\nc", std::nullopt),
              (std::vector<std::string>{"quote 0..11", "quote 0..11", "hide 0..2", "hide 6..8"}));
    // This makes 2,000 quote levels over 201 lines. A marker for every level on every line would
    // come to about 402,000 spans; the bound below allows 2,202.
    std::string deep(2000, '>');
    deep += " a\n";
    for (int i = 0; i < 200; ++i)
        deep += "b\n";
    const std::vector<TextSpan> spans = markup_spans(deep, PALETTE, std::nullopt, 22);
    EXPECT_LE(spans.size(), 2000u + 202u) << "a quote span per level, a marker per line";
}

// Styling costs a side's length on every key, so a long side shows its Markdown plain: its
// bullets are typed text that the arrow keys cross a character at a time.
TEST(Markup, LongSidesShowPlain) {
    // Each item takes 7 bytes, so even 8,192 of them are about 56 KB, far below the byte limit:
    // the first two cases test the line limit alone.
    const auto items = [](int n) {
        std::string s;
        for (int i = 0; i < n; ++i)
            s += "- item\n";
        return s;
    };
    struct Case {
        const char* what;
        std::string text;
        bool styled;
    };
    // The two long-line cases count the "- " as part of the size: 2 + 262,142 bytes is exactly 256
    // KB and still styled, and one byte more is not.
    const Case cases[] = {
        {"8,191 lines", items(8191), true},
        {"8,192 lines", items(8192), false},
        {"256 KB on a line", "- " + std::string((256 << 10) - 2, 'x'), true},
        {"a byte more", "- " + std::string((256 << 10) - 1, 'x'), false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(styled(c.text), c.styled);
        // Byte 4 is on the first line, behind its bullet, in each case, so a prefix is found
        // exactly when the side is styled.
        EXPECT_EQ(side_at_caret(c.text, 4).has_value(), c.styled);
    }
}

// A side being typed into is read again only around the edit; what it styles must be what a
// reading of the whole new text gives, whatever the edit opens, closes, joins or splits.
const std::string& typed_side() {
    // The text mixes many kinds of block with multi-byte characters, so edits can affect
    // neighbours of a different kind. The edits below find their places by searching for pieces of
    // it, so changing its wording can move them.
    static const std::string text =
        "# Café 日本\n\nA paragraph with **strong**, *em*, `code` and [a link](page \"t\").\nIts second "
        "line, see [ref].\n\n- one\n- two\n  - nested ~~gone~~\n- [x] done\n\nAfter the list.\n\n1. "
        "first\n2. "
        "second\n\n> quoted\nlazy line\n> > deeper\n\nSetext title\n============\n\n```js\nlet a = 1;\n\n"
        "b();\n```\n\n    indented code\n\n    more code\n\n<div>\nhtml\n</div>\n\n| a | b |\n|---|---|\n| "
        "1 | 2 |\n\n***\n\n- \n---\nLast words, émoji 🎉 and <https://example.com>.\n\nThe end.\n";
    return text;
}

struct Edit {
    std::string_view what;
    // Both at and erase count bytes in the text before the edit.
    std::uint64_t at;
    std::uint64_t erase;
    std::string_view insert;
};

// The spans, flat spans and list items of `after` (caret at `caret`) styled once `before`
// (caret at `before_caret`) was styled, and styled from nothing: both must agree.
void expect_same_as_fresh(const std::string& before, std::uint64_t before_caret, const std::string& after,
                          std::uint64_t caret, std::string_view what) {
    // Drops what earlier calls left behind, so the reading that the next calls can build on comes
    // from `before` alone.
    forget_readings();
    // The result is not needed; the call is there to leave a reading of `before` for the calls on
    // `after` to start from.
    flat_markup_spans(before, PALETTE, caret_at(before, before_caret), 22);
    const std::vector<TextSpan> kept_flat = flat_markup_spans(after, PALETTE, caret_at(after, caret), 22);
    const std::vector<TextSpan> kept = markup_spans(after, PALETTE, caret_at(after, caret), 22);
    const std::vector<ListItem> kept_items = list_items(after);
    // Without forgetting again, the "fresh" results could come from the kept reading, and the
    // comparison would prove nothing.
    forget_readings();
    const std::vector<TextSpan> fresh = markup_spans(after, PALETTE, caret_at(after, caret), 22);
    const std::vector<ListItem> fresh_items = list_items(after);
    // The reference is flattened here from the fresh spans instead of calling flat_markup_spans,
    // so the flat result is checked against a separate route.
    const std::vector<TextSpan> fresh_flat = quarn::text::span::flatten_spans(fresh);
    auto expect_same = [&](const std::vector<TextSpan>& x, const std::vector<TextSpan>& y,
                           std::string_view which) {
        // The sizes must match before the loop indexes both vectors. A failed ASSERT leaves just
        // this lambda, so the remaining comparisons still run.
        ASSERT_EQ(x.size(), y.size()) << what << which;
        for (std::size_t i = 0; i < x.size(); ++i)
            ASSERT_TRUE(x[i] == y[i])
                << what << which << ", span " << i << ": " << describe(x[i]) << " vs " << describe(y[i]);
    };
    expect_same(kept, fresh, "");
    expect_same(kept_flat, fresh_flat, ", flat");
    EXPECT_EQ(kept_items, fresh_items) << what;
}

TEST(Markup, AnEditedSideStylesAsAFreshOne) {
    const std::string& text = typed_side();
    auto at = [&](std::string_view s) { return static_cast<std::uint64_t>(text.find(s)); };
    // Some edits change styling far from where they are made. A fence opened before "After the
    // list." runs to the old code block's closing fence, since "```js" cannot close one, and a
    // definition typed near the end gives "[ref]" in the second paragraph a target.
    const Edit edits[] = {
        {"a letter in a paragraph", at("second\nline") + 3, 0, "x"},
        {"emphasis opened", at("Its second"), 0, "*"},
        {"a fence opened mid-text", at("After the list."), 0, "```\n"},
        {"a closing fence removed", at("```\n\n    indented"), 4, ""},
        {"a paragraph turned into an item after a list", at("After the list."), 0, "- "},
        {"the blank line between a list and a paragraph removed", at("\nAfter the list.") - 1, 1, ""},
        {"a paragraph split by a blank line", at("Its second"), 0, "\n"},
        {"two paragraphs joined", at("\n\n- one"), 2, " "},
        {"a setext underline typed", at("After the list.") + 15, 0, "\n==="},
        {"a setext underline removed", at("============"), 13, ""},
        {"multi-byte text typed", at("Café") + 4, 0, " 日本語 🎉"},
        {"a multi-byte character deleted", at("é, émoji") + 4, 2, ""},
        {"an HTML comment opened", at("After the list."), 0, "<!--\n"},
        {"a line indented into the code above", at("After the list."), 0, "    "},
        {"an indented code line joined by a blank", at("\n    more code") + 1, 4, ""},
        {"a reference definition typed", at("The end."), 0, "[ref]: /elsewhere\n\n"},
        {"a lone carriage return", at("After the list.") + 5, 0, "\r"},
        {"a numbered item after a paragraph", at("After the list.") + 15, 0, "\n1. next"},
        {"an item indented deeper", at("- two"), 0, "  "},
        {"a quote marker removed", at("> > deeper"), 2, ""},
        {"a lazy line's text", at("lazy line") + 4, 0, " more"},
        {"a table row typed", at("| 1 | 2 |") + 9, 0, "\n| 3 | 4 |"},
        {"a rule typed", at("The end."), 0, "***\n"},
        {"an empty item typed", at("The end."), 0, "- \n"},
        {"the text's start", 0, 0, "x"},
        {"the text's end", text.size(), 0, "\n- tail"},
        {"the first heading removed", 0, at("A paragraph"), ""},
        {"most of the text replaced", at("After"), at("The end.") - at("After"), "short\n"},
    };
    for (const Edit& e : edits) {
        std::string after = text;
        after.replace(e.at, e.erase, e.insert);
        // The caret moves as it does in typing: from the place of the edit to just behind the
        // inserted text. Each edit starts again from the unedited text.
        expect_same_as_fresh(text, e.at, after, e.at + e.insert.size(), e.what);
    }
    // The caret alone moving (heading syntax shown on one line, hidden on the other), and an
    // edit far from both caret lines.
    expect_same_as_fresh(text, 2, text, at("Setext"), "the caret moved to another heading");
    std::string far = text;
    far.insert(at("The end."), "x");
    expect_same_as_fresh(text, 2, far, 2, "an edit away from the caret");
}

// Every line start of the text, each of the strings that open or end blocks typed there, then
// taken away again.
TEST(Markup, BlockSyntaxTypedAtEveryLineStylesAsAFreshText) {
    const std::string& text = typed_side();
    const std::string_view typed[] = {"- ", "> ",    "```\n",   "    ", "1. ",
                                      "\n", "===\n", "<div>\n", "# ",   "\n\n"};
    // The text ends with a newline, so the last line start equals text.size() and typing at the
    // very end is covered too.
    for (std::size_t line = 0; line <= text.size(); line = text.find('\n', line) + 1) {
        for (std::string_view t : typed) {
            std::string after = text;
            after.insert(line, t);
            const std::string what = "\"" + std::string(t) + "\" at " + std::to_string(line);
            expect_same_as_fresh(text, line, after, line + t.size(), what);
            // The same pair in reverse: the reading kept is now of the text with the syntax in it,
            // and removing it must undo its effect on the blocks below.
            expect_same_as_fresh(after, line + t.size(), text, line, what + ", taken away");
        }
        // From the end, find() returns npos, and npos + 1 wraps to 0; without this break the loop
        // would begin again at the first line and never finish.
        if (line == text.size())
            break;
    }
}

TEST(Markup, CaretLinesOnlyForAFocusedSide) {
    kestrin_desktop::editor::Side side{quarn::edit::TextEdit("ab\ncd\nef"), 0};
    // The ends are given larger first. Byte 4 is in "cd" and byte 1 in "ab", so once the side is
    // focused the range runs from the start of the first line to the end of the second, 0 to 5.
    side.edit.set_selection(4, 1);
    // The selection is there, but without focus it yields no lines, so an unfocused side shows its
    // syntax as if it had no caret.
    EXPECT_EQ(caret_lines(side), std::nullopt);
    side.edit.focused = true;
    EXPECT_EQ(caret_lines(side), (CaretLines{0, 5}));
    side.edit.set_caret(8);
    // A caret at the very end of the text still belongs to the last line, 6 to 8.
    EXPECT_EQ(caret_lines(side), (CaretLines{6, 8}));
}

} // namespace
