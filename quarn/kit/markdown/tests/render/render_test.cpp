/*
 * Renders short Markdown sources in the light kit style and checks the resulting element tree:
 * spacing, keys, fonts, list and task rows, link looks, copied text and reveal. Most tests go from
 * source through `render`, or through a `Markdown` whose fields are set first, and then reach into
 * the tree with `at` and a path of keys such as "b0/i1". Keys start again inside each container,
 * so a path names one nesting step at a time. Text is checked by byte offset into the rendered
 * text, whose inline code carries padding that the source doesn't have. The style is one shared
 * static value, so expectations can refer to its fields directly.
 */
#include "quarn/kit/markdown/render.hpp"

#include <gtest/gtest.h>

#include "quarn/kit/markdown/tests/render/support.hpp"

namespace quarn_kit::markdown {
namespace {

using quarn::el::El;
using testing::at;
using testing::light_style;
using testing::render;
using testing::top_margin;

TEST(MarkdownRender, SpacingBetweenBlocksCollapsesToTheLarger) {
    struct Case {
        std::string source;
        std::vector<float> tops;
    };
    // Each number is the space above that block, and the first block has none. A paragraph
    // followed by a heading gives 28, the heading's space above, and not that plus the paragraph's
    // 12. A code block takes 12 above, but the paragraph after it gets 24.
    const Case cases[] = {
        {"one paragraph", {0}},
        {"para\n\n# Title", {0, 28}},
        {"## Sub\n\npara", {0, 10}},
        {"a\n\n---\n\nb", {0, 32, 32}},
        {"a\n\n```\nx\n```\n\nb", {0, 12, 24}},
        {"a\n\n| x |\n|---|\n| 1 |\n\nb", {0, 12, 16}},
        {"> q\n\n- l", {0, 16}},
    };
    for (const auto& c : cases) {
        El root = render(c.source);
        // Has to stop the test on a mismatch, because the loop below indexes the children by the
        // expected count.
        ASSERT_EQ(root.children_.size(), c.tops.size()) << c.source;
        for (std::size_t i = 0; i < c.tops.size(); ++i) {
            EXPECT_EQ(*root.children_[i].key_, "b" + std::to_string(i)) << c.source;
            EXPECT_EQ(top_margin(root.children_[i]), c.tops[i]) << c.source << " block " << i;
            // The whole gap sits on the later block's top margin; a bottom margin as well would
            // add to it.
            EXPECT_EQ(root.children_[i].style.margin.bottom.value, 0.0f);
        }
    }
}

TEST(MarkdownRender, PreferredBlockKeysGiveWayToEarlierAndLaterClaims) {
    struct Case {
        std::vector<std::string> preferred;
        std::size_t count;
        std::vector<std::string> keys;
    };
    // A preferred key goes to its first claimant, so the second "intro" falls back to its
    // positional "b2". A positional key can also be claimed from elsewhere: with {"", "b0"}, block
    // 1 takes "b0" and block 0 gets the free "b1". An empty or absent preference asks for nothing,
    // and the keys stay distinct in every case.
    const Case cases[] = {
        {{}, 3, {"b0", "b1", "b2"}},   {{"intro", "", "intro"}, 3, {"intro", "b1", "b2"}},
        {{"", "b0"}, 2, {"b1", "b0"}}, {{"b1", ""}, 2, {"b1", "b0"}},
        {{"x"}, 3, {"x", "b1", "b2"}},
    };
    for (const auto& c : cases)
        EXPECT_EQ(render::assign_block_keys(c.count, c.preferred), c.keys)
            << ::testing::PrintToString(c.preferred);
}

TEST(MarkdownRender, BlockKeysFollowTheBlocksLineStarts) {
    Markdown m = testing::markdown("first\n\nsecond\n\nthird");
    // "first" and the two newlines take 7 bytes, so 7 is where "second" starts. No block starts at
    // 99, so that entry has no effect. The third block is still "b2": a custom key doesn't shift
    // the numbering after it.
    m.block_keys = {{7, "mid"}, {99, "nowhere"}};
    El root = std::move(m).render(light_style());
    ASSERT_EQ(root.children_.size(), 3u);
    EXPECT_EQ(*root.children_[0].key_, "b0");
    EXPECT_EQ(*root.children_[1].key_, "mid");
    EXPECT_EQ(*root.children_[2].key_, "b2");
}

TEST(MarkdownRender, HeadingsCarryTheirRoleLevelAndFont) {
    const auto& st = light_style();
    El root = render("# a\n\n## b\n\n### c\n\n##### d");
    struct Case {
        const char* key;
        std::uint32_t level;
        const quarn::text::Font& font;
        quarn::color::Color color;
    };
    // Five hashes give level 4: deeper headings share the level 3 font and are told apart by the
    // muted colour.
    const Case cases[] = {{"b0", 1, st.h1_font, st.text},
                          {"b1", 2, st.h2_font, st.text},
                          {"b2", 3, st.h3_font, st.text},
                          {"b3", 4, st.h3_font, st.muted}};
    for (const auto& c : cases) {
        const El* e = at(root, c.key);
        ASSERT_TRUE(e && e->text) << c.key;
        EXPECT_STREQ(e->role_, "heading");
        EXPECT_EQ(e->cold().level_, c.level);
        EXPECT_EQ(e->text->style, c.font) << c.key;
        EXPECT_EQ(e->text->color, c.color) << c.key;
    }
}

TEST(MarkdownRender, ListMarkersCountFromTheListStart) {
    struct Case {
        std::string source;
        std::vector<std::string> markers;
    };
    const Case cases[] = {
        {"0. a\n1. b", {"0.", "1."}},
        {"7. a\n8. b\n9. c", {"7.", "8.", "9."}},
        {"- a\n- b", {"\xE2\x80\xA2", "\xE2\x80\xA2"}},
    };
    for (const auto& c : cases) {
        El root = render(c.source);
        for (std::size_t i = 0; i < c.markers.size(); ++i) {
            const El* row = at(root, "b0/i" + std::to_string(i));
            // A row is a marker followed by the item's content, so the marker can be read from
            // child 0. The fixed marker width lines up the content of the rows.
            ASSERT_TRUE(row && row->children_.size() == 2) << c.source;
            EXPECT_EQ(row->children_[0].text->source_text(), c.markers[i]);
            EXPECT_EQ(row->children_[0].style.size.width.value, light_style().list_marker_width);
        }
    }
}

// Every list item takes the next task entry, in pre-order, so nested task lists don't shift
// the boxes after them.
TEST(MarkdownRender, TaskBoxesFollowTheItemsThroughANestedList) {
    std::vector<std::tuple<std::string, std::uint64_t, bool>> toggles;
    Markdown m = testing::markdown("- a\n  - [x] n1\n  - [ ] n2\n- [x] b\n\n+ [ ] c");
    // Nothing is clicked in this test: the toggle runs during rendering, once for each task row,
    // and may wrap the row it is given. It writes to `toggles` by reference, so that vector has to
    // outlive the render.
    m.on_task_toggle = std::make_shared<const render::TaskToggle>(
        [&](El row, std::shared_ptr<const std::string> root, std::uint64_t offset, bool state) {
            toggles.emplace_back(*root, offset, state);
            return row;
        });
    El root = std::move(m).render(light_style());
    struct Case {
        const char* path;
        bool checked;
    };
    // In "b0/i0/b1/i0" the item's own text is its block "b0" and the nested list its "b1". The "+"
    // bullet starts a new list, hence the separate root block "b1".
    const Case cases[] = {{"b0/i0/b1/i0", true}, {"b0/i0/b1/i1", false}, {"b0/i1", true}, {"b1/i0", false}};
    for (const auto& c : cases) {
        const El* row = at(root, c.path);
        ASSERT_TRUE(row) << c.path;
        EXPECT_STREQ(row->role_, "checkbox") << c.path;
        EXPECT_EQ(row->focus->focus_selected, c.checked) << c.path;
        EXPECT_TRUE(row->focus->focusable);
        // The mark is in the tree for unchecked boxes too; only its opacity differs.
        const El* mark = at(*row, "control/mark");
        ASSERT_TRUE(mark);
        EXPECT_EQ(mark->opacity_, c.checked ? 1.0f : 0.0f);
    }
    // The first item has no box: a marker row.
    EXPECT_STREQ(at(root, "b0/i0")->role_, "group");
    // Toggles name the root block, the marker's offset and the state to set.
    const std::vector<std::tuple<std::string, std::uint64_t, bool>> want = {
        {"b0", 8, false}, {"b0", 19, true}, {"b0", 28, false}, {"b1", 37, true}};
    // Offsets count from the start of the source, even in the second root block. "- a" and its
    // newline take 4 bytes and the nested "  - " another 4, so the first "[" is at 8. The state is
    // the opposite of the one shown: the checked box at 8 asks for false.
    EXPECT_EQ(toggles, want);
}

TEST(MarkdownRender, ReadOnlyTasksShowTheirBoxesWithoutTakingInput) {
    for (bool read_only : {true, false}) {
        Markdown m = testing::markdown("- [ ] `run` it\n- [x] done");
        // Read-only with a toggle, or no toggle at all.
        m.tasks_read_only = read_only;
        // The true round has a toggle that read-only overrules; the false round has no toggle,
        // which alone must make the boxes inert.
        if (read_only)
            m.on_task_toggle = std::make_shared<const render::TaskToggle>(
                [](El row, std::shared_ptr<const std::string>, std::uint64_t, bool) { return row; });
        El root = std::move(m).render(light_style());
        const El* row = at(root, "b0/i0");
        ASSERT_TRUE(row);
        EXPECT_FALSE(row->focus->focusable);
        EXPECT_FALSE(row->handlers && row->handlers->cursor.tag == quarn::cursor::Cursor::PointingHand);
        // The label is the item's plain text, without the backticks or the padding around the
        // code.
        EXPECT_EQ(row->cold().label_, "run it");
        EXPECT_EQ(at(root, "b0/i0/control/mark")->opacity_, 0.0f);
        EXPECT_EQ(at(root, "b0/i1/control/mark")->opacity_, 1.0f);
    }
}

// Finds the first span covering byte `at`, with the end excluded, or null where no span covers it.
// The pointer leads into `e`, so the tree must stay alive while it is used.
const quarn::text::span::TextSpan* span_at(const El& e, std::uint32_t at) {
    for (const auto& s : e.text->spans)
        if (s.start <= at && at < s.end)
            return &s;
    return nullptr;
}

TEST(MarkdownRender, CodeAndStrongInsideLinksKeepTheLinkLook) {
    const auto& st = light_style();
    // "[`c` and **b**](http://x)": text = pads, "c", pads, " and ", "b".
    El root = render("[`c` and **b**](http://x)");
    // The padding is 6 bytes on each side, so "c" is at 6, the second padding at 7 to 12, " and "
    // at 13 to 17 and "b" at 18.
    const El& p = *at(root, "b0");
    const auto* code = span_at(p, 6);
    ASSERT_TRUE(code);
    EXPECT_EQ(code->mono, 1);
    EXPECT_EQ(code->color, st.link);
    EXPECT_EQ(code->background, st.inline_code_bg);
    // The underline has to be present and fully transparent, not merely absent, and the same goes
    // for the padding.
    ASSERT_TRUE(code->underline);
    EXPECT_EQ(code->underline->a, 0.0f); // code is not underlined
    const auto* pad = span_at(p, 0);
    ASSERT_TRUE(pad && pad->underline);
    EXPECT_EQ(pad->underline->a, 0.0f);
    const auto* strong = span_at(p, 18);
    ASSERT_TRUE(strong);
    EXPECT_EQ(strong->weight, st.strong_weight);
    EXPECT_EQ(strong->color, st.link);
    EXPECT_EQ(strong->underline, st.link_underline);
    // No decorator: coloured and underlined, but no link records.
    EXPECT_TRUE(p.text->links.empty());

    // A link look with a background of its own takes the code's away.
    Markdown m = testing::markdown("[`c`](http://x)");
    m.link_style = std::make_shared<const render::LinkStyleFn>([](std::string_view) {
        render::LinkLook look;
        look.span.background = quarn::color::Color{0, 1, 0, 1};
        look.span.size = 20.0f;
        return std::optional(look);
    });
    // Setting `on_link` is what makes the text carry link records, which were empty above.
    m.on_link =
        std::make_shared<const render::Decorator>([](El e) { return std::move(e).label("decorated"); });
    El styled = std::move(m).render(st);
    const El& q = *at(styled, "b0");
    const auto* c2 = span_at(q, 6);
    ASSERT_TRUE(c2);
    EXPECT_EQ(c2->background, (quarn::color::Color{0, 1, 0, 1}));
    // The link's size is scaled for code as body text would be, so the code stays smaller than the
    // link text around it by the usual ratio.
    EXPECT_EQ(c2->size, 20.0f * st.inline_code_scale);
    ASSERT_EQ(q.text->links.size(), 1u);
    EXPECT_EQ(q.text->links[0].url, "http://x");
    EXPECT_STREQ(q.text->links[0].name, "link");
    // The decorator is given the whole text element and not just the link, so its label ends up on
    // the paragraph.
    EXPECT_EQ(q.cold().label_, "decorated");
}

TEST(MarkdownRender, SelectableTextCopiesInlineCodeWithoutItsPadding) {
    Markdown m = testing::markdown("call `f()` now ~~not~~");
    m.selectable = true;
    El root = std::move(m).render(light_style());
    const El& p = *at(root, "b0");
    EXPECT_TRUE(p.text->selectable);
    EXPECT_EQ(p.text->selection_color, light_style().selection);
    const std::string text(p.text->source_text());
    // The slice covers the rendered text from end to end: 28 bytes with two paddings of 6, of
    // which 16 are copied.
    EXPECT_EQ(p.text->copy_slice(0, static_cast<std::uint32_t>(text.size())), "call f() now not");
    ASSERT_EQ(p.text->strikes.size(), 1u);
    // Strike offsets refer to the rendered text, where the tildes are already gone: bytes 25 to 28
    // here.
    EXPECT_EQ(text.substr(p.text->strikes[0].start, p.text->strikes[0].end - p.text->strikes[0].start),
              "not");
}

TEST(MarkdownRender, QuotesAndRulesAreBarsAndLines) {
    const auto& st = light_style();
    El root = render("> quoted\n\n---");
    const El& quote = *at(root, "b0");
    // A quote is a row of two: the bar, then a padded body whose own blocks are keyed from "b0"
    // again.
    ASSERT_EQ(quote.children_.size(), 2u);
    EXPECT_EQ(quote.children_[0].style.size.width.value, 2.0f);
    EXPECT_EQ(quote.children_[0].fill_, st.quote_bar);
    EXPECT_EQ(quote.children_[1].style.padding.left.value, 12.0f);
    EXPECT_TRUE(at(quote.children_[1], "b0") && at(quote.children_[1], "b0")->text);
    const El& rule = *at(root, "b1");
    EXPECT_EQ(rule.style.size.height.value, 0.5f);
    EXPECT_EQ(rule.fill_, st.rule);
}

TEST(MarkdownRender, EveryTextTakesTheRevealAmount) {
    Markdown m = testing::markdown("p\n\n- item\n\n```\ncode\n```\n\n| a |\n|---|\n| b |");
    m.reveal = 0.25f;
    El root = std::move(m).render(light_style());
    int texts = 0;
    // A lambda can't refer to itself by name, so the walk is passed to itself as an argument.
    auto walk = [&](const El& e, auto&& self) -> void {
        if (e.text) {
            ++texts;
            EXPECT_EQ(e.text->reveal, 0.25f) << e.text->source_text();
        }
        for (const El& c : e.children_)
            self(c, self);
    };
    walk(root, walk);
    // The paragraph, the list marker, the item, the code and the two table cells. The count also
    // catches a walk that reached no text and so checked nothing.
    EXPECT_EQ(texts, 6);
}

} // namespace
} // namespace quarn_kit::markdown
