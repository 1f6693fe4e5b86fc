// The card editor's model: sides from and back to Markdown, rule lines typed and pasted, list
// continuation on Return, merging sides, emphasis, and the tag field with its suggestions.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "app/editor/card_editor.hpp"

namespace {

using kestrin_desktop::editor::add_tag;
using kestrin_desktop::editor::CardEditor;
using kestrin_desktop::editor::remove_tag;

std::vector<std::string> texts(const CardEditor& e) {
    std::vector<std::string> out;
    for (const auto& s : e.sides)
        out.emplace_back(s.edit.text());
    return out;
}

// The index of the one focused side, or -1; fails the test when more than one is.
int focused(const CardEditor& e) {
    int at = -1;
    for (std::size_t i = 0; i < e.sides.size(); ++i) {
        if (e.sides[i].edit.focused) {
            EXPECT_EQ(at, -1) << "two focused sides";
            at = static_cast<int>(i);
        }
    }
    return at;
}

CardEditor with_sides(const std::vector<std::string>& sides) {
    CardEditor e;
    e.sides.clear();
    e.next_side_id = 0;
    for (const auto& s : sides)
        e.insert_side(e.sides.size(), s);
    return e;
}

// Types `text` at the focused side's caret as the field does: the text, then the change.
void type(CardEditor& e, std::string_view text) {
    const int at = focused(e);
    ASSERT_GE(at, 0);
    e.sides[static_cast<std::size_t>(at)].edit.insert(text);
    e.split_at_rules();
}

TEST(CardEditorSides, ContentOpensAsSidesAndSavesBack) {
    struct Case {
        std::string content;
        std::vector<std::string> sides;
        std::string markdown;
    };
    const Case cases[] = {
        {"Q\n---\nA", {"Q", "A"}, "Q\n---\nA"},
        {"", {""}, ""},
        {"Q\r\n---\r\nA", {"Q", "A"}, "Q\n---\nA"},
        {"\n\nQ\n\n---\n\nA\n\n", {"Q", "A"}, "Q\n---\nA"},
        {"Q\n---\n---\nA", {"Q", "", "A"}, "Q\n---\nA"},
        {"Q\n ---\n--- \n----", {"Q\n ---\n--- \n----"}, "Q\n ---\n--- \n----"},
    };
    for (const auto& c : cases) {
        CardEditor e = CardEditor::from_card("C1", c.content, {"#a", "b", "a", " "}, "D1");
        EXPECT_EQ(texts(e), c.sides) << c.content;
        EXPECT_EQ(e.markdown(), c.markdown) << c.content;
        EXPECT_EQ(e.tags, (std::vector<std::string>{"a", "b"}));
        EXPECT_EQ(e.next_side_id, c.sides.size());
        // The first side is focused at its end.
        EXPECT_EQ(focused(e), 0);
        EXPECT_EQ(e.sides[0].edit.focus, e.sides[0].edit.text().size());
    }
    EXPECT_EQ(with_sides({"", "  \n", "x"}).markdown(), "x");
    EXPECT_EQ(with_sides({"\n\nfront\n\n", "back"}).markdown(), "front\n---\nback");
    EXPECT_EQ(with_sides({" ", "\n"}).markdown(), "");
}

TEST(CardEditorSides, OnlyAFinishedRuleLineSplits) {
    // Which lines count as rules, in a side the caret is not in.
    struct Case {
        std::string text;
        std::vector<std::string> sides;
    };
    const Case cases[] = {
        {"a\n---\nb", {"a", "b"}},
        {"a\n---\r\nb", {"a", "b"}},
        {"a\n---\r", {"a", ""}},
        {"---\nb", {"", "b"}},
        {"a\n ---\nb", {"a\n ---\nb"}},
        {"a\n--- \nb", {"a\n--- \nb"}},
        {"a\n----\nb", {"a\n----\nb"}},
        {"a\n-- -\nb", {"a\n-- -\nb"}},
        {"a\n---\nb\n---\nc", {"a", "b", "c"}},
    };
    for (const auto& c : cases) {
        CardEditor e = with_sides({c.text});
        e.split_at_rules();
        EXPECT_EQ(texts(e), c.sides) << c.text;
        EXPECT_EQ(focused(e), -1) << c.text;
    }

    // Typed: no split while the caret is on the rule; Return there leaves it, and the side
    // splits into "front" and an empty focused side.
    CardEditor e = CardEditor::from_card(std::nullopt, "front", {}, "D1");
    type(e, "\n");
    type(e, "---");
    EXPECT_EQ(texts(e), (std::vector<std::string>{"front\n---"}));
    e.newline_in_side(e.sides[0].id);
    EXPECT_EQ(texts(e), (std::vector<std::string>{"front", ""}));
    EXPECT_EQ(focused(e), 1);
    EXPECT_EQ(e.sides[1].edit.focus, 0u);
    EXPECT_EQ(e.sides[1].id, 1u);

    // A caret behind the rule goes to the new side; one before it stays.
    CardEditor behind = with_sides({"ab\n---\ncd"});
    behind.focus_side(0, 9);
    behind.split_at_rules();
    EXPECT_EQ(texts(behind), (std::vector<std::string>{"ab", "cd"}));
    EXPECT_EQ(focused(behind), 1);
    EXPECT_EQ(behind.sides[1].edit.focus, 2u);
    CardEditor ahead = with_sides({"ab\n---\ncd"});
    ahead.focus_side(0, 1);
    ahead.split_at_rules();
    EXPECT_EQ(texts(ahead), (std::vector<std::string>{"ab", "cd"}));
    EXPECT_EQ(focused(ahead), 0);
    EXPECT_EQ(ahead.sides[0].edit.focus, 1u);
}

TEST(CardEditorSides, PastedRulesMakeOneSideEach) {
    CardEditor e = CardEditor::from_card(std::nullopt, "", {}, "D1");
    type(e, "a\n---\nb\n---\nc");
    EXPECT_EQ(texts(e), (std::vector<std::string>{"a", "b", "c"}));
    EXPECT_EQ(focused(e), 2);
    EXPECT_EQ(e.sides[2].edit.focus, 1u);
    // Every split side got a fresh id.
    EXPECT_EQ(e.sides[0].id, 0u);
    EXPECT_EQ(e.sides[1].id, 1u);
    EXPECT_EQ(e.sides[2].id, 2u);
    EXPECT_EQ(e.markdown(), "a\n---\nb\n---\nc");
}

TEST(CardEditorSides, ReturnContinuesListItems) {
    struct Case {
        std::string text;
        std::size_t caret;
        std::string result;
        std::size_t caret_after;
    };
    const Case cases[] = {
        {"- item", 6, "- item\n- ", 9},
        {"* item", 6, "* item\n* ", 9},
        {"  3. step", 9, "  3. step\n  4. ", 15},
        {"- [x] done", 10, "- [x] done\n- [ ] ", 17},
        {"+ [ ] x", 7, "+ [ ] x\n+ [ ] ", 14},
        {"+ [ ]", 5, "", 0},
        {"12) x", 5, "12) x\n13) ", 10},
        {"9. x", 4, "9. x\n10. ", 9},
        {"\t- item", 7, "\t- item\n\t- ", 11},
        // An empty item ends the list: its line keeps the indent alone.
        {"- ", 2, "", 0},
        {"a\n  - \nb", 6, "a\n  \nb", 4},
        {"- [ ] ", 6, "", 0},
        // No list item: a plain newline.
        {"1234567890. x", 13, "1234567890. x\n", 14},
        {"**bold**", 8, "**bold**\n", 9},
        {"-x", 2, "-x\n", 3},
        {"1.5", 3, "1.5\n", 4},
        {"plain", 2, "pl\nain", 3},
        {"", 0, "\n", 1},
        // The caret inside the marker: a plain newline.
        {"- item", 1, "-\n item", 2},
        {"  3. step", 1, " \n 3. step", 2},
        // Mid-item: the rest of the line moves to the new item.
        {"- ab", 3, "- a\n- b", 6},
        {"x\n- item\ny", 8, "x\n- item\n- \ny", 11},
    };
    for (const auto& c : cases) {
        CardEditor e = with_sides({c.text});
        e.focus_side(0, c.caret);
        e.newline_in_side(0);
        EXPECT_EQ(texts(e), (std::vector<std::string>{c.result})) << c.text << " @" << c.caret;
        EXPECT_EQ(e.sides[0].edit.focus, c.caret_after) << c.text << " @" << c.caret;
    }
    // A selection is replaced by the continuation.
    CardEditor sel = with_sides({"- abcd"});
    sel.focus_side(0, 0);
    sel.sides[0].edit.set_selection(3, 5);
    sel.newline_in_side(0);
    EXPECT_EQ(texts(sel), (std::vector<std::string>{"- a\n- d"}));
    // An unknown side still splits finished rules.
    CardEditor unknown = with_sides({"a\n---\nb"});
    unknown.newline_in_side(42);
    EXPECT_EQ(texts(unknown), (std::vector<std::string>{"a", "b"}));
}

TEST(CardEditorSides, MergeFocusAndNeighbours) {
    struct Case {
        std::vector<std::string> sides;
        std::uint32_t id;
        bool merged;
        std::vector<std::string> result;
        std::size_t caret;
    };
    const Case cases[] = {
        {{"a", "b"}, 1, true, {"a\nb"}, 1},
        {{"a", "b"}, 0, false, {"a", "b"}, 0},
        {{"a", ""}, 1, true, {"a"}, 1},
        {{"", "b"}, 1, true, {"b"}, 0},
        {{"a", "b", "c"}, 2, true, {"a", "b\nc"}, 1},
        {{"a", "b"}, 9, false, {"a", "b"}, 0},
    };
    for (const auto& c : cases) {
        CardEditor e = with_sides(c.sides);
        EXPECT_EQ(e.merge_side_into_previous(c.id), c.merged) << c.sides.size() << " " << c.id;
        EXPECT_EQ(texts(e), c.result);
        if (c.merged) {
            const int at = focused(e);
            ASSERT_GE(at, 0);
            EXPECT_EQ(e.sides[static_cast<std::size_t>(at)].id, c.id - 1);
            EXPECT_EQ(e.sides[static_cast<std::size_t>(at)].edit.focus, c.caret);
        }
    }

    // Ids are never handed out again once a side is merged away.
    CardEditor e = with_sides({"a", "b"});
    e.merge_side_into_previous(1);
    EXPECT_EQ(e.insert_side(1, "c"), 2u);
    EXPECT_EQ(e.neighbor_side(0, 1), 2u);
    EXPECT_EQ(e.neighbor_side(2, -1), 0u);
    EXPECT_EQ(e.neighbor_side(2, 1), std::nullopt);
    EXPECT_EQ(e.neighbor_side(0, -1), std::nullopt);
    EXPECT_EQ(e.neighbor_side(7, 0), std::nullopt);

    // Focus: one side only, the tag field loses it, the caret clamped to a character start.
    CardEditor f = with_sides({"é", "xyz"});
    f.tag_input.focused = true;
    f.focus_side(0, 1); // inside the two bytes of "é"
    EXPECT_EQ(focused(f), 0);
    EXPECT_FALSE(f.tag_input.focused);
    EXPECT_EQ(f.sides[0].edit.focus, 0u);
    f.focus_side(1, 99);
    EXPECT_EQ(focused(f), 1);
    EXPECT_EQ(f.sides[1].edit.focus, 3u);
    f.focus_side(5, 0);
    EXPECT_EQ(focused(f), -1);
}

TEST(CardEditorSides, EmphasisWrapsAndUnwraps) {
    struct Case {
        std::string text;
        std::size_t s, e;
        std::string marker;
        std::string result;
        std::size_t rs, re;
    };
    const Case cases[] = {
        {"x", 0, 1, "*", "*x*", 1, 2},          {"x", 0, 1, "**", "**x**", 2, 3},
        {"**x**", 2, 3, "*", "***x***", 3, 4},  {"***x***", 3, 4, "*", "**x**", 2, 3},
        {"***x***", 3, 4, "**", "*x*", 1, 2},   {"**x**", 2, 3, "**", "x", 0, 1},
        {"*x*", 1, 2, "*", "x", 0, 1},          {"*x*", 1, 2, "**", "***x***", 3, 4},
        {"ab", 1, 1, "**", "a****b", 3, 3},     {"_x_", 1, 2, "*", "_*x*_", 2, 3},
        {"**x*", 2, 3, "**", "****x***", 4, 5},
    };
    for (const auto& c : cases) {
        CardEditor e = with_sides({c.text});
        e.focus_side(0, 0);
        e.sides[0].edit.set_selection(c.s, c.e);
        e.toggle_emphasis(0, c.marker);
        EXPECT_EQ(texts(e), (std::vector<std::string>{c.result})) << c.text << " " << c.marker;
        EXPECT_EQ(e.sides[0].edit.range(), (std::pair<std::uint64_t, std::uint64_t>{c.rs, c.re}))
            << c.text << " " << c.marker;
        EXPECT_TRUE(e.sides[0].edit.marks.empty());
    }
}

TEST(CardEditorTags, TypedWordsBecomeTags) {
    std::vector<std::string> tags;
    for (const char* t : {"  #x ", "##", "", " ", "x", "X", "y", "#y"})
        add_tag(tags, t);
    EXPECT_EQ(tags, (std::vector<std::string>{"x", "X", "y"}));
    remove_tag(tags, "X");
    EXPECT_EQ(tags, (std::vector<std::string>{"x", "y"}));
    remove_tag(tags, "z");
    EXPECT_EQ(tags, (std::vector<std::string>{"x", "y"}));

    CardEditor e;
    e.tag_input.focused = true;
    for (char c : std::string("#vocab, food ")) {
        e.tag_input.insert(std::string(1, c));
        e.commit_tag_draft();
    }
    EXPECT_EQ(e.tags, (std::vector<std::string>{"vocab", "food"}));
    EXPECT_EQ(e.tag_input.text(), "");
    e.tag_input.insert("food,");
    e.commit_tag_draft();
    EXPECT_EQ(e.tags, (std::vector<std::string>{"vocab", "food"}));
    // Pieces between several separators at once; the tail stays in the field.
    e.tag_input.set_text("a,,b\nc d");
    e.commit_tag_draft();
    EXPECT_EQ(e.tags, (std::vector<std::string>{"vocab", "food", "a", "b", "c"}));
    EXPECT_EQ(e.tag_input.text(), "d");
}

TEST(CardEditorTags, SuggestionsAndReturn) {
    struct Case {
        std::vector<std::string> known;
        std::vector<std::string> card;
        std::string query;
        std::vector<std::string> draft;
    };
    const Case cases[] = {
        {{"a", "b", "c", "d", "e", "f", "g", "h", "i", "j"},
         {},
         "",
         {"a", "b", "c", "d", "e", "f", "g", "h"}},
        {{"a", "b", "c", "d", "e", "f", "g", "h", "i", "j"},
         {"b"},
         " ",
         {"a", "c", "d", "e", "f", "g", "h", "i"}},
        {{"Rust", "go"}, {"rust"}, "", {"go"}},
        {{"crust", "rust", "ruby", "go"}, {}, "ru", {"rust", "ruby", "crust"}},
        {{"crust", "rust", "ruby"}, {}, " #RU ", {"rust", "ruby", "crust"}},
        {{"crust", "rust", "ruby"}, {"ruby"}, "ru", {"rust", "crust"}},
        // Matching is on the stored bytes: the query is lowered, the known tag is not.
        {{"Été", "été"}, {}, "ÉT", {"été"}},
        {{"a"}, {}, "zz", {}},
    };
    for (const auto& c : cases) {
        CardEditor e;
        e.known_tags = c.known;
        e.tags = c.card;
        e.tag_input.set_text(c.query);
        std::vector<std::string> draft;
        for (auto t : e.tag_draft())
            draft.emplace_back(t);
        EXPECT_EQ(draft, c.draft) << c.query;
    }

    // Return takes the highlighted suggestion, set by typing; with the menu dismissed the
    // typed text; with an empty field nothing.
    CardEditor e;
    e.known_tags = {"rust"};
    e.tag_input.focused = true;
    e.tag_input.insert("ru");
    e.commit_tag_draft();
    EXPECT_EQ(e.tag_choice, 0u);
    EXPECT_TRUE(e.add_typed_tag());
    EXPECT_EQ(e.tags, (std::vector<std::string>{"rust"}));
    EXPECT_EQ(e.tag_input.text(), "");
    EXPECT_EQ(e.tag_choice, std::nullopt);

    CardEditor d;
    d.known_tags = {"rust"};
    d.tag_input.focused = true;
    d.tag_input.insert("ru");
    d.commit_tag_draft();
    d.tag_menu_dismissed = true;
    EXPECT_TRUE(d.add_typed_tag());
    EXPECT_EQ(d.tags, (std::vector<std::string>{"ru"}));
    EXPECT_FALSE(d.add_typed_tag());
    d.tag_input.set_text("  ");
    EXPECT_FALSE(d.add_typed_tag());
    // A blank field highlights nothing even with suggestions.
    d.commit_tag_draft();
    EXPECT_EQ(d.tag_choice, std::nullopt);
}

} // namespace
