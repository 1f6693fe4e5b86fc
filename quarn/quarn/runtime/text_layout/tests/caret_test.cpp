/*
 * Checks where the caret goes in the drawn text, how a single-line editor scrolls to keep it in
 * view, and where text sits in its node. The caret index cases need no fonts, while the scroll and
 * extent tests lay out real text through a shared fixture. Scrolls are returned in pixels but
 * remembered in points, so the tests run at scale 2, where mixing the two shows up.
 */
#include <gtest/gtest.h>

#include <cmath>

#include "quarn/quarn/runtime/text_layout/caret.hpp"
#include "quarn/quarn/runtime/text_layout/extent.hpp"
#include "quarn/quarn/testing/fonts/fonts.hpp"
#include "quarn/quarn/text/cursor.hpp"
#include "quarn/quarn/text/text_system.hpp"

namespace quarn::runtime::text_layout {
namespace {

using edit::TextEdit;
using edit::model::LineMode;
using text::el_text::TextSpec;

// Anchor and focus coincide, so nothing is selected. The focus is a byte offset and is stored
// unclamped, which lets a case place it past the text.
TextEdit editor(std::string_view text, std::uint64_t focus, LineMode mode = LineMode::SingleLine) {
    TextEdit e(text);
    e.line_mode = mode;
    e.anchor = e.focus = focus;
    return e;
}

TEST(CaretIndex, FollowsCompositionsAndConcealment) {
    struct Case {
        const char* name;
        TextEdit editor;
        // Byte length of the text as drawn, which differs from the editor's own text under
        // concealment or composition.
        std::size_t drawn;
        std::uint64_t want;
    };
    auto secure = [](std::string_view text, std::uint64_t focus, LineMode mode) {
        TextEdit e = editor(text, focus, mode);
        e.secure = true;
        return e;
    };
    // The composition replaces the selected bytes 2 to 4 of "hello", so "hexyzo" is drawn, 6 bytes
    // long. The optional pair is the caret within "xyz": an end of 2 gives 2 + 2 = 4, while no
    // caret, or one past the composition, gives its end, 2 + 3 = 5.
    auto composing = [](std::optional<std::pair<std::uint64_t, std::uint64_t>> caret) {
        TextEdit e = editor("hello", 2);
        e.anchor = 4;
        e.preedit = edit::model::Preedit{base::SecretString("xyz"), caret};
        return e;
    };
    TextEdit revealed = secure("abcde", 2, LineMode::SingleLine);
    revealed.revealed = true;
    const Case cases[] = {
        {"plain", editor("hello", 3), 5, 3},
        {"focus past the text", editor("hello", 9), 5, 5},
        {"five concealed characters", secure("abcde", 5, LineMode::SingleLine), 15, 15},
        {"bullets count characters", secure("\u00e9\u00e9x", 4, LineMode::SingleLine), 9, 6},
        {"fixed concealment", secure("abcde", 1, LineMode::MultiLine), 36, 36},
        {"fixed concealment, empty", secure("", 0, LineMode::MultiLine), 0, 0},
        {"revealed", revealed, 5, 2},
        {"composition caret", composing(std::pair{0, 2}), 6, 4},
        {"composition without caret", composing(std::nullopt), 6, 5},
        {"composition caret past it", composing(std::pair{0, 9}), 6, 5},
        {"clamped to the drawn text", editor("hello", 5), 3, 3},
    };
    for (const Case& c : cases)
        EXPECT_EQ(caret_index(c.editor, c.drawn), c.want) << c.name;
}

struct ScrollTest : ::testing::Test {
    // The static makes the font setup run once per process and keeps its result alive until exit,
    // however many fixtures are built.
    ScrollTest() { static const auto dir = quarn::testing::fonts::use_standard_fonts(); }
    text::text_system::TextSystem sys{{}, {"Inter", "DejaVu Sans Mono"}};
    text::el_text::TextStyle style;
    text::text_system::LayoutRc lay_out(std::string_view text, float scale) {
        text::text_system::BuildInput in;
        in.text = text;
        in.style = &style;
        in.scale = scale;
        return sys.build_layout(in);
    }
};

TEST_F(ScrollTest, TypingPastTheEdgeKeepsTheWholeCaretInViewAndHomeScrollsBack) {
    const float scale = 2.0f, visible = 100.0f, w = 3.0f; // caret width round(1.5 × 2)
    ScrollMemory memory;
    TextEdit e = editor("", 0);
    EXPECT_EQ(single_line_scroll(memory, "field", e, "", *lay_out("", scale), scale, visible), 0.0f);
    // Proves that the text really outgrew the view; otherwise the loop could pass without once
    // checking the right edge.
    bool scrolled = false;
    for (char c : std::string("typing well past the right edge")) {
        e.insert(std::string_view(&c, 1));
        const std::string text(e.text());
        const auto layout = lay_out(text, scale);
        const float scroll = single_line_scroll(memory, "field", e, text, *layout, scale, visible);
        // The caret's left edge in layout pixels, before any scroll is taken off.
        const float g = static_cast<float>(
            text::cursor::cursor_geometry({e.focus, text::cursor::Affinity::Downstream}, *layout, w).x0);
        // The two bounds keep all 3 px of the caret visible: its left edge may lie from 0 to 97 in
        // a view of 100.
        EXPECT_GE(g - scroll, 0.0f) << text;
        EXPECT_LE(g - scroll, visible - w + 1e-3f) << text;
        if (g > visible - w) {
            EXPECT_NEAR(scroll, w + g - visible, 1e-3f) << text; // the caret at the right edge
            scrolled = true;
        }
        // The memory holds points, so a scroll of 20 px is kept as 10.
        EXPECT_FLOAT_EQ(memory.at("field"), scroll / scale);
    }
    ASSERT_TRUE(scrolled);
    // Home: the caret at 0 pulls the view back.
    e.set_caret(0);
    const std::string text(e.text());
    EXPECT_EQ(single_line_scroll(memory, "field", e, text, *lay_out(text, scale), scale, visible), 0.0f);
    // A remembered scroll stays while the caret is in view.
    const auto layout = lay_out(text, scale);
    std::uint64_t inside = 0; // a caret in view of a scroll of 20 px
    // Stops at the first index whose caret is at 40 px or beyond, which is at least 20 px into a
    // view scrolled by 20. Stepping by bytes works because the text is ASCII.
    while (text::cursor::cursor_geometry({inside, text::cursor::Affinity::Downstream}, *layout, w).x0 < 40)
        ++inside;
    e.set_caret(inside);
    // The remembered scroll goes in as 10 points and comes back as 20 px.
    const auto offset = single_line_offset(e, text, *layout, 10.0f, scale, visible);
    EXPECT_EQ(offset[0], 20.0f);
    EXPECT_EQ(offset[2], 0.0f);
    EXPECT_EQ(offset[3], visible - w);
    // An editor that isn't single-line forgets its scroll.
    e.line_mode = LineMode::MultiLine;
    EXPECT_EQ(single_line_scroll(memory, "field", e, text, *lay_out(text, scale), scale, visible), 0.0f);
    // The entry itself must go, since a scroll of 0 alone wouldn't show that it was erased.
    EXPECT_FALSE(memory.contains("field"));
}

TEST_F(ScrollTest, TextExtentAlignsUnwrappedTextInItsBox) {
    const float scale = 2.0f;
    const auto layout = lay_out("abc", scale);
    const float lw = layout->width() / scale;
    // The insets leave a content box from x = 10 + 4 = 14 to 10 + 200 - 6 = 204, with its top at
    // 20 + 2 = 22.
    const NodeBox box{10, 20, 200, 50, 4, 2, 6, 3};
    const float line = std::ceil(std::max(layout->height(), scale * 16.25f)) / scale;
    struct Case {
        text::TextAlign align;
        bool wrap;
        float x0;
    };
    // Wrapped text stays at 14 even with End, because text_extent moves only text that doesn't
    // wrap.
    const Case cases[] = {
        {text::TextAlign::Start, false, 14},
        {text::TextAlign::Centre, false, 14 + (204 - 14 - lw) * 0.5f},
        {text::TextAlign::End, false, 204 - lw},
        {text::TextAlign::End, true, 14},
    };
    for (const Case& c : cases) {
        TextSpec spec("abc");
        spec.align = c.align;
        spec.wrap = c.wrap;
        const TextExtent e = text_extent(box, spec, *layout, scale);
        EXPECT_FLOAT_EQ(e.content_x, c.x0) << c.align;
        EXPECT_FLOAT_EQ(e.x, c.x0 + layout->lines()[0].x / scale) << c.align;
        EXPECT_FLOAT_EQ(e.y, 22) << c.align;
        EXPECT_FLOAT_EQ(e.width, std::min(lw, 204 - e.x)) << c.align;
        EXPECT_FLOAT_EQ(e.height, line) << c.align;
    }
    // The height never passes the content box.
    const NodeBox low{0, 0, 100, 10, 0, 2, 0, 3};
    // The content box is 10 - 2 - 3 = 5 points high, less than one line.
    EXPECT_FLOAT_EQ(text_extent(low, TextSpec("abc"), *layout, scale).height, 5.0f);
}

} // namespace
} // namespace quarn::runtime::text_layout
