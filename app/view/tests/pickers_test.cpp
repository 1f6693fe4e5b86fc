// The pickers: the pop-up list's viewport height by row count, the "No results" row, the
// highlighted row's fill, and disabled rows dimmed, never highlighted and never picking; and the
// combobox in a real runtime, driven by clicks and keys: opening on the current option, typing,
// stepping, picking, nothing to pick, Escape and a click outside.

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "app/view/builders.hpp"
#include "app/view/pickers.hpp"
#include "quarn/quarn/runtime/frame/runtime.hpp"
#include "quarn/quarn/runtime/hit/hit.hpp"
#include "quarn/quarn/runtime/keyboard/keys.hpp"
#include "quarn/quarn/runtime/pointer/pointer.hpp"
#include "quarn/quarn/testing/elements/find.hpp"

namespace pickers_list {

using kestrin_desktop::view::pickers::PopupItem;
using kestrin_desktop::view::pickers::PopupList;
using quarn::el::El;

using quarn::testing::elements::child_keyed;

TEST(PopupList, HeightsEmptyRowAndHighlight) {
    const auto kit = kestrin_desktop::view::app_kit(false);
    struct Case {
        std::size_t items;
        float viewport;
        float empty;
    };
    const Case cases[] = {{0, 0, 28}, {1, 28, 0}, {3, 84, 0}, {20, 240, 0}};
    for (const auto& c : cases) {
        PopupList list("tag-menu", "tags");
        for (std::size_t i = 0; i < c.items; ++i)
            list.items.emplace_back("t" + std::to_string(i), "T" + std::to_string(i));
        const El built = kestrin_desktop::view::pickers::build_inline(list, kit);
        const El* viewport = child_keyed(built, "viewport");
        const El* empty = child_keyed(built, "empty");
        ASSERT_NE(viewport, nullptr);
        ASSERT_NE(empty, nullptr);
        EXPECT_EQ(viewport->style.size.height.value, c.viewport) << c.items;
        EXPECT_EQ(empty->style.size.height.value, c.empty) << c.items;
        EXPECT_EQ(empty->children_.empty(), c.items != 0) << c.items;
    }

    // The highlight fills its row unless the row is disabled; disabled rows are dimmed.
    PopupList list("m", "a");
    list.items.emplace_back("x", "X");
    list.items.emplace_back("y", "Y");
    list.items.back().disabled = true;
    list.on_pick = [](kestrin_desktop::state::App&, const std::string&) {};
    for (std::size_t h : {0u, 1u}) {
        list.highlighted = h;
        const El built = kestrin_desktop::view::pickers::build_inline(list, kit);
        const El& rows = child_keyed(built, "viewport")->children_.front();
        const El& x = rows.children_[0];
        const El& y = rows.children_[1];
        EXPECT_EQ(*x.key_, "m-option-x");
        EXPECT_EQ(x.fill_.a > 0, h == 0) << h;
        EXPECT_EQ(y.fill_.a > 0, false) << h;
        EXPECT_LT(y.opacity_, 1.0f);
        EXPECT_EQ(x.opacity_, 1.0f);
    }
}

// ---- the combobox, in a runtime ----

using kestrin_desktop::state::App;
using quarn::keys::Key;
using quarn::keys::KeyEvent;
using quarn::keys::KeyKind;
using quarn::keys::Modifier;
using quarn_kit::combobox::ComboboxOption;
using quarn_kit::combobox::ComboboxState;

constexpr std::int64_t NOW = 1'773'144'000'000;

// What the view shows and the handlers change: one combobox's state, kept beside the program's.
ComboboxState combo_state;
std::vector<std::string> picked;

const auto DECKS = std::make_shared<const std::vector<ComboboxOption>>(std::vector<ComboboxOption>{
    {"d1", "Spanish", "", false},
    {"d2", "Spanish::Verbs", "", false},
    {"d3", "Spanish::Archive", "", true},
    {"d4", "Rust", "", false},
    {"d5", "Physics", "", false},
});

El combobox_page(const App&, quarn::runtime::cx::Cx&) {
    const auto kit = kestrin_desktop::view::app_kit(false);
    std::vector<El> overlays;
    kestrin_desktop::view::pickers::Combobox c(
        "move", combo_state, [](App&) { return &combo_state; }, DECKS);
    c.value = "d4";
    c.search_placeholder = "Move to deck";
    c.on_pick = [](App&, const std::string& value) { picked.push_back(value); };
    El page = quarn::el::col().key("page").padding(40).child(
        kestrin_desktop::view::pickers::build_combobox(c, kit, overlays));
    return kestrin_desktop::view::kit_root(std::move(page), std::move(overlays));
}

class ComboboxInARuntime : public ::testing::Test {
  protected:
    void SetUp() override {
        combo_state = ComboboxState();
        picked.clear();
        kestrin_desktop::bridge::Fixture f = kestrin_desktop::bridge::Fixture::lived_in(NOW);
        f.clock = [] { return NOW; };
        App app(kestrin_desktop::bridge::CoreHandle::fixture(std::move(f)),
                quarn::prefs::Prefs::at(std::nullopt));
        rt = quarn::runtime::Runtime<App>::make(std::move(app), &combobox_page, 800, 600, 1.0f);
        frame();
    }
    void frame() { rt->frame(1.0 / 60); }
    // A second of frames: what closed has finished leaving.
    void settle() {
        for (int i = 0; i < 60; ++i)
            frame();
    }
    void press(Key k, quarn::keys::Modifiers m = {}) {
        quarn::runtime::keys::key_down(rt->core(), KeyEvent(std::move(k), m));
        frame();
    }
    void key(KeyKind k) { press(Key::named(k)); }
    void type(std::string_view text) {
        for (char c : text)
            press(Key::text(std::string(1, c)));
    }
    // The element keyed so, unless it is on its way out.
    const quarn::runtime::Node* node(std::string_view key) const {
        const auto& nodes = rt->core().nodes;
        for (std::size_t i = 0; i < nodes.size(); ++i)
            if (nodes[i].key && *nodes[i].key == key && !quarn::runtime::hit::is_exiting(rt->core(), i))
                return &nodes[i];
        return nullptr;
    }
    void click_at(float x, float y) {
        quarn::runtime::pointer::on_pointer_moved(rt->core(), true, x, y);
        quarn::runtime::pointer::on_primary_down(rt->core(), x, y);
        quarn::runtime::pointer::on_primary_up(rt->core(), x, y);
        frame();
    }
    void click(std::string_view key) {
        const auto* n = node(key);
        ASSERT_NE(n, nullptr) << "no element keyed " << key;
        click_at((n->rect.x + n->rect.right()) / 2, (n->rect.y + n->rect.bottom()) / 2);
    }
    bool open() const { return node("move-content") != nullptr; }
    // The options listed, in order, by value.
    std::vector<std::string> listed() const {
        std::vector<std::string> out;
        const auto& nodes = rt->core().nodes;
        for (std::size_t i = 0; i < nodes.size(); ++i)
            if (nodes[i].key && nodes[i].key->starts_with("move-option-") &&
                !quarn::runtime::hit::is_exiting(rt->core(), i))
                out.push_back(nodes[i].key->substr(12));
        return out;
    }
    std::string active() const {
        const auto shown = quarn_kit::combobox::filtered(*DECKS, combo_state.query.text());
        const auto at = ComboboxState::active_index(combo_state, *DECKS, shown);
        return at ? (*DECKS)[*at].value : "none";
    }
    std::string focused() const {
        const auto& k = rt->core().focus.key;
        return k ? k->substr(k->rfind('/') + 1) : "none";
    }

    std::unique_ptr<quarn::runtime::Runtime<App>> rt;
};

TEST_F(ComboboxInARuntime, KeysFilterStepAndPick) {
    ASSERT_NE(node("move-value"), nullptr) << "the select-styled trigger";
    EXPECT_FALSE(open());
    // Opening: every option in order, the current one active, the search field focused.
    click("move-value");
    ASSERT_TRUE(open());
    EXPECT_EQ(listed(), (std::vector<std::string>{"d1", "d2", "d3", "d4", "d5"}));
    EXPECT_EQ(active(), "d4");
    EXPECT_EQ(focused(), "search");
    // Typing filters; the first enabled match is active; Down steps over the disabled one and
    // wraps, and Ctrl+N steps too.
    type("sp");
    EXPECT_EQ(combo_state.query.text(), "sp");
    EXPECT_EQ(listed(), (std::vector<std::string>{"d1", "d2", "d3"}));
    EXPECT_EQ(active(), "d1");
    key(KeyKind::Down);
    EXPECT_EQ(active(), "d2");
    key(KeyKind::Down);
    EXPECT_EQ(active(), "d1") << "past the disabled option, round to the first";
    key(KeyKind::Up);
    EXPECT_EQ(active(), "d2");
    // Typing after a step drops it.
    type("a");
    EXPECT_EQ(active(), "d1");
    press(Key::command(U'n'), {Modifier::Control});
    EXPECT_EQ(active(), "d2");
    EXPECT_EQ(combo_state.query.text(), "spa") << "the arrows never reach the field";
    // Return picks the active option and closes.
    key(KeyKind::Enter);
    EXPECT_EQ(picked, (std::vector<std::string>{"d2"}));
    EXPECT_FALSE(open());
    EXPECT_FALSE(combo_state.open);
}

TEST_F(ComboboxInARuntime, NothingToPickEscapeAndTheMouse) {
    // A query that matches nothing: one "No results" row, 28 high; arrows do nothing and Return
    // picks nothing but closes.
    click("move-value");
    type("zz");
    EXPECT_TRUE(listed().empty());
    const auto* empty = node("empty");
    ASSERT_NE(empty, nullptr);
    EXPECT_EQ(empty->rect.height, 28.0f);
    key(KeyKind::Down);
    EXPECT_EQ(active(), "none");
    key(KeyKind::Enter);
    EXPECT_TRUE(picked.empty());
    EXPECT_FALSE(open());
    // Reopening clears the query; Escape closes without a pick.
    settle();
    click("move-value");
    EXPECT_EQ(combo_state.query.text(), "");
    EXPECT_EQ(listed().size(), 5u);
    key(KeyKind::Escape);
    EXPECT_FALSE(open());
    EXPECT_TRUE(picked.empty());
    // A click on a row picks it; a disabled row takes the click and does nothing.
    settle();
    click("move-value");
    click("move-option-d3");
    EXPECT_TRUE(open());
    EXPECT_TRUE(picked.empty());
    click("move-option-d5");
    EXPECT_EQ(picked, (std::vector<std::string>{"d5"}));
    EXPECT_FALSE(open());
    // A click outside closes.
    settle();
    click("move-value");
    ASSERT_TRUE(open());
    click_at(790, 590);
    EXPECT_FALSE(open());
    EXPECT_EQ(picked.size(), 1u);
}

} // namespace pickers_list
