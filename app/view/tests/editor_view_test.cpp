// The card editor's element tree, dumped by app-probe from sample data: the dialog of a new and
// of a listed card, its sides and their placeholders, the fields row, the footer by card, the
// tag suggestions, the separate-sides layout and the in-place editor.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "app/test_support/probe_run.hpp"
#include "base/json/read.hpp"

namespace editor_tree {

using base::json::Value;

const std::string LIVED_IN = R"({"fixture":"lived-in","now":1773144000000})";
const std::string TREE = R"({"tree":{"width":1040}})";

// The last tree the probe printed for `commands`.
Value tree_of(const std::vector<std::string>& commands) { return probe_run::last_tree(commands); }

std::string field(const Value& e, std::string_view name) {
    const Value* v = e.find(name);
    return v && v->as_string() ? *v->as_string() : std::string();
}

using probe_run::by_key;

// The keys of the element's children, in order.
std::vector<std::string> child_keys(const Value* e) {
    std::vector<std::string> out;
    if (e)
        if (const Value* kids = e->find("children"))
            for (const Value& c : *kids->as_array())
                out.push_back(field(c, "key"));
    return out;
}

const auto& all_texts = probe_run::texts;

using Keys = std::vector<std::string>;

TEST(EditorView, TheDialogByCard) {
    struct Case {
        const char* what;
        std::vector<std::string> commands;
        std::string title;
        Keys sides;        // the children of "sides"
        Keys footer;       // the children of "footer"
        Keys placeholders; // of the side inputs, in order
    };
    const Case cases[] = {
        {"a new card",
         {R"({"new_card":true})"},
         "New card",
         {"pad-0"},
         {"footer-spacer", "cancel", "save"},
         {"Write in Markdown"}},
        {"a new card split by Shift+Return",
         {R"({"new_card":true})", R"({"editor_type":{"side":0,"text":"hola"}})", R"({"key":"shift+return"})"},
         "New card",
         {"pad-0", "rule-1", "pad-1"},
         {"footer-spacer", "cancel", "save"},
         {"Empty side", "Empty side"}},
        {"a listed card",
         {R"({"open_editor":0})"},
         "Edit card",
         {"pad-0", "rule-1", "pad-1"},
         {"history", "delete", "footer-spacer", "cancel", "save"},
         {"Empty side", "Empty side"}},
    };
    for (const auto& c : cases) {
        std::vector<std::string> commands{LIVED_IN, R"({"select_deck":"Spanish"})"};
        commands.insert(commands.end(), c.commands.begin(), c.commands.end());
        commands.push_back(TREE);
        const Value t = tree_of(commands);
        const Value* dialog = by_key(t, "editor-dialog");
        ASSERT_NE(dialog, nullptr) << c.what;
        EXPECT_EQ(field(*dialog, "role"), "dialog") << c.what;
        EXPECT_EQ(field(*dialog, "label"), c.title) << c.what;
        EXPECT_EQ(field(*by_key(*dialog, "title"), "text"), c.title) << c.what;
        EXPECT_EQ(child_keys(by_key(*dialog, "sides")), c.sides) << c.what;
        EXPECT_EQ(child_keys(by_key(*dialog, "footer")), c.footer) << c.what;
        Keys placeholders;
        for (const auto& k : child_keys(by_key(*dialog, "sides")))
            if (k.starts_with("pad-"))
                placeholders.push_back(field(*by_key(*by_key(*dialog, k), "input"), "placeholder"));
        EXPECT_EQ(placeholders, c.placeholders) << c.what;
        // The scrim and the centring layer come first among the overlays, the layer closes on
        // a click outside the dialog.
        const Value* layer = by_key(t, "editor-layer");
        ASSERT_NE(layer, nullptr);
        EXPECT_TRUE(layer->find("click"));
        EXPECT_NE(by_key(t, "editor-scrim"), nullptr);
    }
}

TEST(EditorView, FieldsRowAndTagSuggestions) {
    // A listed Spanish card: the deck by name, its tags as removable chips, the tag box.
    Value t = tree_of({LIVED_IN, R"({"select_deck":"Spanish"})", R"({"open_editor":0})", TREE});
    const Value* fields = by_key(t, "fields");
    ASSERT_NE(fields, nullptr);
    Keys keys = child_keys(fields);
    ASSERT_GE(keys.size(), 3u);
    EXPECT_EQ(keys.front(), "deck-pill");
    EXPECT_EQ(keys.back(), "tag-field");
    EXPECT_EQ(field(*by_key(*fields, "value"), "text"), "Spanish");
    for (std::size_t i = 1; i + 1 < keys.size(); ++i) {
        const std::string tag = keys[i].substr(4);
        EXPECT_EQ(all_texts(*by_key(*fields, keys[i])).front(), "#" + tag);
        EXPECT_EQ(field(*by_key(*fields, "remove-" + tag), "label"), "Remove " + tag);
    }
    EXPECT_EQ(by_key(t, "tag-menu-content"), nullptr) << "no suggestions without focus";

    // "vo" typed in the tag field: the suggestions under it, the first highlighted.
    t = tree_of({LIVED_IN, R"({"select_deck":"Spanish"})", R"({"new_card":true})",
                 R"({"editor_type":{"side":"tags","text":"vo"}})", TREE});
    const Value* menu = by_key(t, "tag-menu-content");
    ASSERT_NE(menu, nullptr);
    EXPECT_EQ(field(*by_key(*menu, "viewport"), "label"), "Tags");
    const Keys rows = child_keys(by_key(*menu, "rows"));
    ASSERT_FALSE(rows.empty());
    EXPECT_EQ(rows.front(), "tag-menu-option-vocab");
    EXPECT_TRUE(by_key(*menu, "tag-menu-option-vocab")->find("fill"));
    EXPECT_TRUE(by_key(*menu, "tag-menu-option-vocab")->find("click"));
    EXPECT_TRUE(by_key(*menu, "tag-menu-option-vocab")->find("hover"));
    EXPECT_EQ(by_key(t, "tag-field")->find("width")->as_f64(), 150.0);

    // Dismissed with Escape: gone, the editor stays.
    t = tree_of({LIVED_IN, R"({"select_deck":"Spanish"})", R"({"new_card":true})",
                 R"({"editor_type":{"side":"tags","text":"vo"}})", R"({"key":"esc"})", TREE});
    EXPECT_EQ(by_key(t, "tag-menu-content"), nullptr);
    EXPECT_NE(by_key(t, "editor-dialog"), nullptr);
}

TEST(EditorView, FooterStatesAndErrors) {
    // Armed delete relabels the button; a failed save shows the editor's error above the footer.
    Value t = tree_of({LIVED_IN, R"({"open_editor":0})", R"({"delete_editor_card":true})", TREE});
    EXPECT_EQ(field(*by_key(t, "delete"), "label"), "Delete this card");
    t = tree_of({LIVED_IN, R"({"new_card":true})", R"({"save_editor":true})", TREE});
    const Value* write = by_key(t, "write");
    ASSERT_NE(write, nullptr);
    EXPECT_EQ(child_keys(write), (Keys{"sides-card", "fields", "error", "footer"}));
    EXPECT_EQ(field(*by_key(*write, "error"), "text"), "Write something on the card first");
}

TEST(EditorView, SeparateSidesLayout) {
    const Value t = tree_of({LIVED_IN, R"({"set_pref":{"experiment.separate-sides":true}})",
                             R"({"open_editor":0})", R"({"editor_focus":{"side":1}})", TREE});
    const Value* separate = by_key(t, "sides-separate");
    ASSERT_NE(separate, nullptr);
    EXPECT_EQ(by_key(t, "sides-card"), nullptr);
    EXPECT_EQ(child_keys(by_key(*separate, "sides")), (Keys{"side-box-0", "side-box-1"}));
    EXPECT_EQ(field(*by_key(*separate, "side-box-0"), "role"), "textbox")
        << "a press on the box reaches its input";
    EXPECT_EQ(field(*by_key(*separate, "add"), "label"), "Add side");
    EXPECT_TRUE(by_key(*by_key(*separate, "side-box-1"), "input")->find("focused"));
}

TEST(EditorView, InPlaceEditingHasNoDialog) {
    const Value t = tree_of({LIVED_IN, R"({"start_review":"Spanish"})", R"({"edit_card":true})", TREE});
    EXPECT_EQ(by_key(t, "editor-dialog"), nullptr);
    EXPECT_EQ(by_key(t, "editor-layer"), nullptr);
}

} // namespace editor_tree
