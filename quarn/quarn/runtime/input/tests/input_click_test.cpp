/*
 * Checks how pointer presses become text selections, with a fake editor and a fake layout in place
 * of real ones. Presses and moves go into InputClick, which counts the series and queues a click
 * for each press or drag; take_for hands the clicks out in order, and select turns each into a
 * byte range, remembering the unit and anchor that later drags build on. The hit tests cover the
 * step before that, from a point to a caret offset and the offset whose word or line is meant.
 */
#include "quarn/quarn/runtime/input/input_click.hpp"

#include <gtest/gtest.h>

#include "quarn/quarn/runtime/input/hit.hpp"

namespace {

using namespace quarn::runtime::input_click;
using Range = std::pair<std::size_t, std::size_t>;
using quarn::runtime::selectable::SelectUnit;
constexpr SelectUnit CARET = SelectUnit::Caret, WORD = SelectUnit::Word, LINE = SelectUnit::Line;

// Exactly representable in binary, so a press at 1.5 after one at 1.0 lands on the limit itself,
// with no rounding.
constexpr double INTERVAL = 0.5;

class FakeEditor : public ClickEditor {
  public:
    std::string body;
    std::vector<EditorMark> marks;
    bool is_secure = false;
    bool concealed = false; // shown as 3-byte bullets
    bool one_line = false;
    std::size_t anchor_at = 0;

    std::string_view text() const override { return body; }
    std::size_t mark_count() const override { return marks.size(); }
    EditorMark mark(std::size_t i) const override { return marks[i]; }
    bool secure() const override { return is_secure; }
    bool single_line() const override { return one_line; }
    // Each shown bullet is three bytes and stands for one character, so shown / 3 characters are
    // stepped over in the body. The inner loop skips UTF-8 continuation bytes: in "pässwörd",
    // shown offset 6 is two characters, which end at byte 3. Plain text is only clamped to its
    // length.
    std::size_t real_offset(std::size_t shown) const override {
        if (!concealed)
            return std::min(shown, body.size());
        std::size_t pos = 0;
        for (std::size_t chars = shown / 3; chars > 0 && pos < body.size(); --chars)
            do
                ++pos;
            while (pos < body.size() && (static_cast<unsigned char>(body[pos]) & 0xc0) == 0x80);
        return pos;
    }
    std::size_t selection_anchor() const override { return anchor_at; }
};

FakeEditor editor(std::string text) {
    FakeEditor e;
    e.body = std::move(text);
    return e;
}

EditorMark pill(std::size_t start, std::size_t end) { return {true, start, end}; }

// Laid-out text in lines of fixed-width ASCII: 10 units a character, 20 a line.
class FakeLayout : public ClickLayout {
  public:
    std::string text;
    std::vector<Range> lines; // byte ranges, line breaks excluded

    float height() const override { return 20.0f * static_cast<float>(lines.size()); }
    // Rounds x to the nearest character edge and clamps y to the rows, so there must be at least
    // one row. A point at or past the row's end gives that end with true, meaning upstream: in a
    // wrapped text the same offset also starts the next row, and only the flag tells the two
    // apart.
    PointHit cursor_from_point(float x, float y) const override {
        const auto row = std::min(static_cast<std::size_t>(std::max(y, 0.0f) / 20.0f), lines.size() - 1);
        const auto [start, end] = lines[row];
        const auto col = static_cast<std::size_t>(std::max(x, 0.0f) / 10.0f + 0.5f);
        if (start + col >= end)
            return {end, true};
        return {start + col, false};
    }
    Cluster cluster_at(std::size_t offset) const override {
        return {offset, offset + 1, text[offset] == '\n'};
    }
};

TEST(InputClick, QuickPressesCountUpToThree) {
    InputClick clicks;
    std::vector<int> counts;
    for (int i = 0; i < 4; ++i) {
        // Each press is 0.1 later and one point further right than the one before, well within
        // both limits, so only the cap at three can stop the count.
        counts.push_back(
            clicks.press("field", 1.0 + 0.1 * i, 10.0f + static_cast<float>(i), 10.0f, false, INTERVAL));
        clicks.end_press();
    }
    EXPECT_EQ(counts, (std::vector<int>{1, 2, 3, 3}));
    // end_press leaves the queue alone: all four presses still wait to be taken.
    ASSERT_EQ(clicks.queue.size(), 4u);
    EXPECT_EQ(clicks.queue[2], (Click{"field", ClickKind::Press, 3}));
}

TEST(InputClick, ASeriesStartsAgain) {
    struct Case {
        const char* what;
        std::string_view key;
        double time;
        float x, y;
        bool extend;
        int want;
    };
    // Every case follows a first press at time 1.0 on (10, 10). The distance limit is per axis:
    // (14, 6) is 4 away on both and continues, though the straight distance is over 5.6. Both
    // limits are inclusive.
    const Case cases[] = {
        {"same place", "field", 1.2, 10, 10, false, 2},
        {"4 points away", "field", 1.2, 14, 6, false, 2},
        {"5 points away", "field", 1.2, 15, 10, false, 1},
        {"5 points down", "field", 1.2, 10, 15, false, 1},
        {"another input", "other", 1.2, 10, 10, false, 1},
        {"at the interval", "field", 1.5, 10, 10, false, 2},
        {"after the interval", "field", 1.51, 10, 10, false, 1},
        {"with shift", "field", 1.2, 10, 10, true, 1},
    };
    for (const Case& c : cases) {
        InputClick clicks;
        clicks.press("field", 1.0, 10, 10, false, INTERVAL);
        clicks.end_press();
        EXPECT_EQ(clicks.press(c.key, c.time, c.x, c.y, c.extend, INTERVAL), c.want) << c.what;
    }
}

TEST(InputClick, LeavingThePressSquareEndsTheSeries) {
    InputClick clicks;
    clicks.press("field", 1.0, 10, 10, false, INTERVAL);
    // Three points on each axis is still inside the square, so the series lives on; x = 20 is ten
    // away and ends it, while the drag itself continues.
    EXPECT_TRUE(clicks.pointer_move(13, 13, true));
    EXPECT_TRUE(clicks.last.has_value());
    EXPECT_TRUE(clicks.pointer_move(20, 10, true));
    EXPECT_FALSE(clicks.last.has_value());
    clicks.end_press();
    // Same place and only 0.1 later: this would count 2 had the move not ended the series.
    EXPECT_EQ(clicks.press("field", 1.1, 10, 10, false, INTERVAL), 1);
    EXPECT_EQ(clicks.queue[1], (Click{"field", ClickKind::Drag, 1}));
}

// Dropped drags are rewritten in place, not erased, so each later take_for still gets the click
// queued for it: the press, then two dropped drags that select nothing.
TEST(InputClick, DragsAreDroppedOnFocusChangeAndThenIgnored) {
    InputClick clicks;
    clicks.press("field", 1.0, 10, 10, false, INTERVAL);
    clicks.pointer_move(30, 10, true);
    clicks.pointer_move(40, 10, true);
    clicks.on_focus_change(std::string_view("field"));
    EXPECT_EQ(clicks.queue[1].kind, ClickKind::Drag) << "focus stayed on the dragged input";
    clicks.on_focus_change(std::string_view("elsewhere"));
    EXPECT_FALSE(clicks.drag.has_value());
    EXPECT_FALSE(clicks.last.has_value());
    EXPECT_EQ(clicks.queue[1].kind, ClickKind::DroppedDrag);
    EXPECT_EQ(clicks.queue[2].kind, ClickKind::DroppedDrag);
    EXPECT_FALSE(clicks.pointer_move(50, 10, true)) << "no drag left to step";

    FakeEditor e = editor("some text");
    const Click press = clicks.take_for("field");
    EXPECT_EQ(select(clicks, press, e, 2, 2), Range(2, 2));
    EXPECT_EQ(select(clicks, clicks.take_for("field"), e, 7, 7), std::nullopt);
    // The queue is empty now: a dispatch gets a plain single press.
    clicks.take_for("field");
    EXPECT_EQ(clicks.take_for("field"), (Click{"field", ClickKind::Press, 1}));
}

// The false passed to pointer_move says the input is gone. That ends the drag but not the press,
// so end_press still reports one, once.
TEST(InputClick, AGoneInputDropsTheDrag) {
    InputClick clicks;
    clicks.press("field", 1.0, 10, 10, false, INTERVAL);
    EXPECT_FALSE(clicks.pointer_move(30, 10, false));
    EXPECT_FALSE(clicks.drag.has_value());
    EXPECT_TRUE(clicks.end_press());
    EXPECT_FALSE(clicks.end_press());
}

TEST(InputClick, ClearResetsEverything) {
    InputClick clicks;
    clicks.press("field", 1.0, 10, 10, false, INTERVAL);
    clicks.pointer_move(30, 10, true);
    clicks.clear();
    EXPECT_FALSE(clicks.last || clicks.drag || clicks.pressing);
    // Only the queued drag is turned into a dropped one; the press before it stays to be taken.
    EXPECT_EQ(clicks.queue.back().kind, ClickKind::DroppedDrag);
    EXPECT_EQ(clicks.queue.front().kind, ClickKind::Press);
}

TEST(InputClick, PressesSelectCaretWordLineAndDragsGrowByUnit) {
    FakeEditor e = editor("one two three\nfour five");
    InputClick clicks;
    for (int i = 0; i < 3; ++i)
        clicks.press("f", 1.0 + 0.1 * i, 10, 10, false, INTERVAL);
    EXPECT_EQ(select(clicks, clicks.take_for("f"), e, 5, 5), Range(5, 5));
    EXPECT_EQ(select(clicks, clicks.take_for("f"), e, 5, 5), Range(4, 7));
    EXPECT_EQ(select(clicks, clicks.take_for("f"), e, 5, 5), Range(0, 14));
    EXPECT_EQ(clicks.unit, SelectUnit::Line);

    // Word drags: forwards from the word's start, backwards from its end.
    clicks.unit = SelectUnit::Word;
    // The second number of a range is the moving end. Dragging to 10, inside "three", reaches that
    // word's end at 13; dragging to 1 anchors at 7, so that "two" stays selected, and moves to 0.
    clicks.anchor = {4, 7};
    const Click drag{"f", ClickKind::Drag, 2};
    EXPECT_EQ(select(clicks, drag, e, 10, 10), Range(4, 13));
    EXPECT_EQ(select(clicks, drag, e, 1, 1), Range(7, 0));
    EXPECT_EQ(select(clicks, drag, e, 5, 5), Range(4, 7));

    // A Shift-press keeps the editor's anchor, and a drag goes on from it.
    e.anchor_at = 2;
    // The extending press also sets the unit back to Caret. The drag after it stops at 11, not at
    // the word's end at 13, because its unit comes from the stored state and not from the click's
    // count of 2.
    EXPECT_EQ(select(clicks, {"f", ClickKind::ExtendPress, 1}, e, 9, 9), Range(2, 9));
    EXPECT_EQ(clicks.unit, SelectUnit::Caret);
    EXPECT_EQ(select(clicks, drag, e, 11, 11), Range(2, 11));
    EXPECT_EQ(select(clicks, drag, e, 0, 0), Range(2, 0));
}

TEST(InputClick, PillsAreNeverCut) {
    // "ask @Ada Lovelace now": the pill covers "@Ada Lovelace" (4..17).
    FakeEditor e = editor("ask @Ada Lovelace now\nnext");
    // The pill's middle is 10.5, so a caret at 10 goes to 4 and one at 14 goes to 17. The second
    // mark is not a pill.
    e.marks = {pill(4, 17), {false, 0, 3}};
    struct Case {
        const char* what;
        std::size_t caret, at;
        SelectUnit unit;
        Range want;
    };
    const Case cases[] = {
        {"caret before the middle goes to the start", 6, 6, CARET, {4, 4}},
        {"caret after the middle goes to the end", 14, 14, CARET, {17, 17}},
        {"caret just before the middle", 10, 10, CARET, {4, 4}},
        {"caret at the pill's edge stays", 4, 4, CARET, {4, 4}},
        {"word inside is the pill", 9, 9, WORD, {4, 17}},
        {"word at the pill's start is the pill", 4, 4, WORD, {4, 17}},
        {"word after the pill", 18, 18, WORD, {18, 21}},
        {"word before the pill", 1, 1, WORD, {0, 3}},
        {"line around the pill", 9, 9, LINE, {0, 22}},
        {"line after", 23, 23, LINE, {22, 26}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(unit_at(e, c.caret, c.at, c.unit), c.want) << c.what;

    // Offset 3 is two bytes from either edge of the pill 1..5.
    FakeEditor tie = editor("abcdef");
    tie.marks = {pill(1, 5)};
    EXPECT_EQ(unit_at(tie, 3, 3, CARET), Range(5, 5)) << "a tie goes to the end";

    // A pill that shares no word boundary: the word "xAy" touching pill "Ay" widens to it.
    FakeEditor glued = editor("xAy z");
    glued.marks = {pill(1, 3)};
    EXPECT_EQ(unit_at(glued, 0, 0, WORD), Range(0, 3));
    // Offset 2 is just past this pill, but the word found there, "xAy", starts inside it, so the
    // result must cover both.
    glued.marks = {pill(0, 2)};
    EXPECT_EQ(unit_at(glued, 2, 2, WORD), Range(0, 3));

    // Unusable pills are ordinary text.
    FakeEditor broken = editor("ab\ncd é");
    // In turn these cross the line break at 2, are empty, end inside the two bytes of "é", and run
    // past the 8-byte text. If the first one counted, the caret at 2 would be moved to 1.
    broken.marks = {pill(1, 4), pill(5, 5), pill(6, 7), pill(4, 40)};
    EXPECT_EQ(unit_at(broken, 2, 2, CARET), Range(2, 2));
    EXPECT_EQ(unit_at(broken, 6, 6, WORD), Range(6, 8));
}

// In a secure field word and line units both give the whole text, as a word range would show where
// the space is; a caret still lands where asked. A single-line field widens only the line unit.
TEST(InputClick, SecureAndSingleLineFieldsSelectEverything) {
    FakeEditor secret = editor("pass word");
    secret.is_secure = true;
    EXPECT_EQ(unit_at(secret, 2, 2, WORD), Range(0, 9));
    EXPECT_EQ(unit_at(secret, 2, 2, LINE), Range(0, 9));
    EXPECT_EQ(unit_at(secret, 2, 2, CARET), Range(2, 2));

    FakeEditor field = editor("one two");
    field.one_line = true;
    EXPECT_EQ(unit_at(field, 1, 1, LINE), Range(0, 7));
    EXPECT_EQ(unit_at(field, 1, 1, WORD), Range(0, 3));
}

TEST(InputClickHit, PastTheEndOfAWrappedLine) {
    // "alpha beta gamma" wrapped before the second space.
    FakeLayout layout;
    layout.text = "alpha beta gamma";
    layout.lines = {{0, 10}, {10, 16}};
    FakeEditor e = editor(layout.text);
    // The point is past the first row's end, so the caret is 10, upstream. The second offset steps
    // back to 9, which lies in "beta"; byte 10 is the space that begins the next row.
    const auto [caret, at] = hit(e, layout, false, 200, 5, 1);
    EXPECT_EQ(caret, 10u);
    EXPECT_EQ(at, 9u);
    EXPECT_EQ(unit_at(e, caret, at, WORD), Range(6, 10)) << "the word that ends the line";

    EXPECT_EQ(hit(e, layout, false, 20, 25, 1), Range(12, 12));
    // Scale 2 turns (10, 12.5) into (20, 25), the point of the check above.
    EXPECT_EQ(hit(e, layout, false, 10, 12.5f, 2), Range(12, 12)) << "scaled to layout units";
    EXPECT_EQ(hit(e, layout, false, 0, 0, 1), Range(0, 0)) << "the start is never upstream";
    // Below the text: multi-line keeps y (the fake clamps to the last line); single line
    // clamps y into the text before asking.
    EXPECT_EQ(hit(e, layout, true, 20, 500, 1), Range(12, 12));
    EXPECT_EQ(hit(e, layout, false, 20, -30, 1), Range(2, 2));
    // Same caret offset as the upstream hit at 200, but reached from the second row's start, so
    // the second offset stays 10.
    EXPECT_EQ(hit(e, layout, false, -5, 500, 1), Range(10, 10));
}

TEST(InputClickHit, ALineBreakBeforeTheOffsetIsKept) {
    FakeLayout layout;
    layout.text = "a\n\nb";
    layout.lines = {{0, 1}, {2, 2}, {3, 4}};
    FakeEditor e = editor(layout.text);
    // Past the end of the empty second line: the byte before is the first line's break.
    EXPECT_EQ(hit(e, layout, false, 100, 25, 1), Range(2, 2));
    EXPECT_EQ(hit(e, layout, false, 100, 5, 1), Range(1, 0));
}

TEST(InputClickHit, ConcealedTextMapsBulletsToCharacters) {
    FakeLayout layout;
    layout.text = std::string(8 * 3, '*'); // eight bullets as laid out
    layout.lines = {{0, 24}};
    FakeEditor e = editor("pässwörd");
    e.is_secure = true;
    e.concealed = true;
    // The third bullet starts at byte 6: after "pä" (3 bytes).
    EXPECT_EQ(hit(e, layout, false, 60, 5, 1).first, 3u);
}

} // namespace
