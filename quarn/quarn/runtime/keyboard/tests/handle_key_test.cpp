// What a press does on a focused element that isn't a text field, through the real frame
// step: arrows inside focus groups by the group's role, step handlers, a combobox, a modal's
// Tab and Escape, and which keys go on to the window's key callback.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "quarn/quarn/el/key_handlers.hpp"
#include "quarn/quarn/runtime/focus/focus.hpp"
#include "quarn/quarn/runtime/frame/runtime_impl.hpp"
#include "quarn/quarn/runtime/keyboard/keys.hpp"

namespace quarn::runtime::keys::group_keys {
// The state the handlers write to. Each one that runs appends a line, so a test can compare which
// handlers ran, in what order and how often. `modal` makes `view` add the sheet.
struct Panel {
    std::vector<std::string> lines;
    bool modal = false;
};
} // namespace quarn::runtime::keys::group_keys

// Stands outside `group_keys` because an explicit instantiation must be in a namespace enclosing
// the template, and after `Panel` because the runtime needs the complete type.
template class quarn::runtime::Runtime<quarn::runtime::keys::group_keys::Panel>;

namespace quarn::runtime::keys::group_keys {

using quarn::keys::Key;
using quarn::keys::KeyKind;
using quarn::keys::Modifier;
using quarn::keys::Modifiers;

// The click handler captures `key` by value, since it runs long after this call has returned. Its
// "press" line is also how the tests see a tab or combobox activated from the keyboard.
el::El item(std::string key, const char* role = nullptr) {
    el::El e = el::el().key(key).width(80).height(20).focusable(true).on_click<Panel>(
        [key](Panel& p, el_tx::Tx&) { p.lines.push_back("press " + key); });
    return role ? std::move(e).role(role) : std::move(e);
}

// Items are keyed by prefix and index, so "list" with prefix "l" gives the paths root/list/l0 to
// root/list/l2. `highlight` gives them the focus highlight that the hidden-ring cases depend on.
el::El group(const char* key, const char* role, const char* prefix, bool highlight = false) {
    std::vector<el::El> items;
    for (int i = 0; i < 3; ++i) {
        el::El e = item(prefix + std::to_string(i), std::string_view(role) == "tablist" ? "tab" : nullptr);
        items.push_back(highlight ? std::move(e).focus_highlight(el::Color{0.2f, 0.4f, 0.9f, 1})
                                  : std::move(e));
    }
    return el::row().key(key).role(role).focus_group().children(std::move(items));
}

// A group of items named by their labels: "f0" "Apple", "f1" "Banana", and so on.
el::El labelled(const char* key, const char* role, std::vector<const char*> labels) {
    std::vector<el::El> items;
    // `key[0]` is a char joined to a string, not a number added to one: "tools" gives "t0" and
    // "t1". The tab list has a "t0" too, but their paths differ by the group's key.
    for (std::size_t i = 0; i < labels.size(); ++i)
        items.push_back(item(key[0] + std::to_string(i)).label(labels[i]));
    return el::row().key(key).role(role).focus_group().children(std::move(items));
}

// A list, a menu, a tab list and a listbox whose items show a highlight, each of three items;
// a listbox and a toolbar of labelled items; a stepper, a combobox, and when asked a modal
// sheet with nothing in it to focus.
el::El view(const Panel& p) {
    std::vector<el::El> kids;
    kids.push_back(group("list", "list", "l"));
    kids.push_back(group("menu", "menu", "m"));
    kids.push_back(group("tabs", "tablist", "t"));
    kids.push_back(group("box", "listbox", "b", true));
    kids.push_back(labelled("fruit", "listbox", {"Apple", "Banana", "Avocado", "Blueberry"}));
    kids.push_back(labelled("tools", "toolbar", {"Bold", "Italic"}));
    // The signed amount goes into the line, so direction and size are checked together: "step -10"
    // is a page down.
    kids.push_back(el::on_step<Panel>(
        el::el().key("stepper").width(80).height(20).focusable(true),
        [](Panel& s, std::int32_t by, el_tx::Tx&) { s.lines.push_back("step " + std::to_string(by)); }));
    kids.push_back(item("combo", "combobox"));
    // The only child isn't focusable, which leaves Tab nowhere to go inside the sheet. The
    // outside-click handler is the one the Escape test expects to run.
    if (p.modal)
        kids.push_back(
            el::el()
                .key("sheet")
                .width(100)
                .height(40)
                .on_click_outside<Panel>([](Panel& s, el_tx::Tx&) { s.lines.push_back("dismiss"); })
                .child(el::el().key("note").width(80).height(20)));
    return el::col().key("root").children(std::move(kids));
}

class HandleKey : public ::testing::Test {
  protected:
    void SetUp() override {
        rt = Runtime<Panel>::make(
            Panel{}, [](const Panel& p, cx::Cx&) { return view(p); }, 400, 300, 1.0f);
        // Returns false, so it records a key without taking it. A "callback" line therefore means
        // no earlier consumer took that key.
        core().keyboard.keys.key_callback = [](const el::HandlerState& st, const KeyEvent& e, el_tx::Tx&) {
            el::choose_state<Panel>(st).lines.push_back("callback " + e.key.debug());
            return false;
        };
        // The first frame builds the elements, so their paths exist before a test focuses one.
        frame();
    }
    RuntimeCore& core() { return rt->core(); }
    void frame() { rt->frame(0); }
    // Sends a press with its physical key, no modifiers and no typed character, then runs a frame
    // so that whatever the press queued is done before the test looks.
    void press(KeyKind k, Code code, bool repeat = false) {
        key_down_with_modifiers(core(), ModifierChange::key({}, true, repeat, code),
                                KeyEvent(Key::named(k), {}), NO_CHARACTER);
        frame();
    }
    // `key` is the full path from the root, not the element's own key. Lines logged up to now are
    // dropped, so the next check sees only what later keys cause.
    void focus(std::string_view key, bool visible) {
        focus::set_focus(core(), std::string(key), visible);
        frame();
        take_lines();
    }
    // Empties the list as it reads it, so a second call returns only newer lines. The frame
    // afterwards settles the state change made by the exchange.
    std::vector<std::string> take_lines() {
        std::vector<std::string> out;
        rt->set_state([&](Panel& p) { out = std::exchange(p.lines, {}); });
        frame();
        return out;
    }
    std::string focused() { return core().focus.key.value_or("none"); }

    std::unique_ptr<Runtime<Panel>> rt;
};

struct Press {
    KeyKind key;
    Code code;
    bool repeat = false;
};
constexpr Press DOWN{KeyKind::Down, Code::ArrowDown}, UP{KeyKind::Up, Code::ArrowUp},
    LEFT{KeyKind::Left, Code::ArrowLeft}, RIGHT{KeyKind::Right, Code::ArrowRight},
    PAGE_UP{KeyKind::PageUp, Code::PageUp}, PAGE_DOWN{KeyKind::PageDown, Code::PageDown};

// `lines` tells a key that was taken from one that went on: Down at a list's end moves nothing yet
// logs nothing, while Right in a menu logs "callback Right".
TEST_F(HandleKey, ArrowsMoveInsideAGroupByItsRole) {
    struct Case {
        const char* name;
        const char* from;
        bool ring_shown;
        std::vector<Press> presses;
        const char* to;
        std::vector<std::string> lines;
    };
    const std::vector<Case> cases = {
        {"Down on a list's last item stays there", "root/list/l2", true, {DOWN}, "root/list/l2", {}},
        {"Up on a list's first item stays there", "root/list/l0", true, {UP}, "root/list/l0", {}},
        {"Down on a menu's last item wraps to its first", "root/menu/m2", true, {DOWN}, "root/menu/m0", {}},
        {"Up on a menu's first item wraps to its last", "root/menu/m0", true, {UP}, "root/menu/m2", {}},
        {"Right in a menu moves nothing and goes on",
         "root/menu/m1",
         true,
         {RIGHT},
         "root/menu/m1",
         {"callback Right"}},
        {"Left in a listbox moves nothing and goes on",
         "root/box/b1",
         true,
         {LEFT},
         "root/box/b1",
         {"callback Left"}},
        {"Right in a tab list moves to the next tab and presses it",
         "root/tabs/t0",
         true,
         {RIGHT},
         "root/tabs/t1",
         {"press t1"}},
        {"Right on the last tab wraps to the first",
         "root/tabs/t2",
         true,
         {RIGHT},
         "root/tabs/t0",
         {"press t0"}},
        {"Left on the first tab wraps to the last",
         "root/tabs/t0",
         true,
         {LEFT},
         "root/tabs/t2",
         {"press t2"}},
        {"with the ring hidden the first Down over highlighted items only shows it",
         "root/box/b1",
         false,
         {DOWN},
         "root/box/b1",
         {}},
        {"the next Down moves", "root/box/b1", false, {DOWN, DOWN}, "root/box/b2", {}},
    };
    // The cases share one runtime; `focus` resets the focused item, the ring and the lines between
    // them.
    for (const Case& c : cases) {
        focus(c.from, c.ring_shown);
        for (const Press& p : c.presses)
            press(p.key, p.code, p.repeat);
        EXPECT_EQ(focused(), c.to) << c.name;
        // Holds for the cases that start with the ring hidden too: an arrow shows it even when
        // focus stays put.
        EXPECT_TRUE(core().focus.visible) << c.name;
        EXPECT_EQ(take_lines(), c.lines) << c.name;
    }
}

// The steps build on each other. From Apple, "a" goes to Avocado and then round to Apple. "b" at
// 3.0 finds Banana, and "l" 0.4 seconds later makes "bl", which is Blueberry. At the end "l" comes
// 0.2 seconds after "B" was followed by Down; had the "B" been kept, "bl" would move to Blueberry
// instead of staying.
TEST_F(HandleKey, TypingInAListboxMovesToTheItemWhoseLabelItBegins) {
    struct Step {
        const char* name;
        double at;       // seconds on the runtime's clock
        const char* key; // typed text, or "Down"
        const char* to;  // focused after the key
        bool goes_on;    // the window's key callback heard it
    };
    const Step steps[] = {
        {"a letter moves on to the next item it begins", 1.0, "a", "root/fruit/f2", false},
        {"the same letter again goes round", 1.2, "a", "root/fruit/f0", false},
        {"after a pause a new word starts", 3.0, "b", "root/fruit/f1", false},
        {"more letters within a second search the word from the top", 3.4, "l", "root/fruit/f3", false},
        {"no item by that name: the key goes on", 5.0, "z", "root/fruit/f3", true},
        {"a capital letter matches too", 7.0, "B", "root/fruit/f1", false},
        {"an arrow moves", 7.1, "Down", "root/fruit/f2", false},
        {"and forgets the word typed before it", 7.2, "l", "root/fruit/f2", true},
    };
    focus("root/fruit/f0", true);
    for (const Step& s : steps) {
        // Set by hand before the key, so the pauses between letters come from the table and not
        // from how fast the test runs.
        core().time = s.at;
        if (std::string_view(s.key) == "Down")
            press(KeyKind::Down, Code::ArrowDown);
        else
            key_down(core(), KeyEvent(Key::text(s.key), {}));
        frame();
        EXPECT_EQ(focused(), s.to) << s.name;
        const std::vector<std::string> lines = take_lines();
        // Moving in a listbox presses no item, so a line here can only come from the key callback.
        EXPECT_EQ(!lines.empty(), s.goes_on) << s.name;
    }
    EXPECT_TRUE(core().focus.visible);

    // Only groups that list their items by name take letters.
    focus("root/tools/t0", true);
    // "i" begins "Italic", so focus would move to t1 if a toolbar took letters. The clock is well
    // over a second past the last letter, so nothing typed earlier can join it.
    core().time = 10;
    key_down(core(), KeyEvent(Key::text("i"), {}));
    frame();
    EXPECT_EQ(focused(), "root/tools/t0");
    EXPECT_EQ(take_lines().size(), 1u) << "the letter reaches the window's key callback";
}

// The lists are compared whole, so a step that also reached the key callback would fail on the
// extra line.
TEST_F(HandleKey, AStepHandlerTakesArrowsAndPageKeysBeforeTheKeyCallback) {
    struct Case {
        Press press;
        std::vector<std::string> lines;
    };
    const Case cases[] = {
        {RIGHT, {"step 1"}},
        {UP, {"step 1"}},
        {LEFT, {"step -1"}},
        {DOWN, {"step -1"}},
        {PAGE_UP, {"step 10"}},
        {PAGE_DOWN, {"step -10"}},
        {{KeyKind::Escape, Code::Escape}, {"callback Escape"}}, // not a step: goes on
    };
    focus("root/stepper", true);
    for (const Case& c : cases) {
        press(c.press.key, c.press.code);
        // The failure message reads `lines.front()`, so a case must list at least one line.
        EXPECT_EQ(take_lines(), c.lines) << c.lines.front();
        EXPECT_EQ(focused(), "root/stepper");
    }
}

// One press and two repeats give a single "press combo". The Up that follows is a new press, not a
// repeat, and opens again.
TEST_F(HandleKey, AComboboxOpensOnceWhileAnArrowIsHeld) {
    focus("root/combo", true);
    press(KeyKind::Down, Code::ArrowDown);
    press(KeyKind::Down, Code::ArrowDown, true);
    press(KeyKind::Down, Code::ArrowDown, true);
    EXPECT_EQ(take_lines(), std::vector<std::string>{"press combo"}) << "repeats are taken, not passed on";
    press(KeyKind::Up, Code::ArrowUp);
    EXPECT_EQ(take_lines(), std::vector<std::string>{"press combo"});
}

TEST_F(HandleKey, AModalWithNothingToFocusKeepsTabAndIsDismissedOncePerEscape) {
    rt->set_state([](Panel& p) { p.modal = true; });
    frame();
    // Guards the rest of the test: without a modal root, Tab and Escape would take other routes.
    ASSERT_TRUE(core().focus.modal_root);
    const std::string before = focused();
    press(KeyKind::Tab, Code::Tab);
    press(KeyKind::Tab, Code::Tab);
    EXPECT_EQ(focused(), before) << "Tab goes nowhere outside the modal";
    EXPECT_EQ(take_lines(), std::vector<std::string>{}) << "and no later consumer hears it";
    press(KeyKind::Escape, Code::Escape);
    // The handler only logs and leaves `modal` true, so the sheet is still there for the repeats.
    // The single "dismiss" thus shows that repeats are ignored, not that the sheet had gone.
    press(KeyKind::Escape, Code::Escape, true);
    press(KeyKind::Escape, Code::Escape, true);
    EXPECT_EQ(take_lines(), std::vector<std::string>{"dismiss"});
}

// Nothing is focused or selected here, so there is nothing to copy and the key must not be
// swallowed.
TEST_F(HandleKey, CommandCWithNothingSelectedGoesOnToTheKeyCallback) {
    key_down(core(), KeyEvent(Key::command(U'c'), {Modifier::Command}));
    frame();
    const auto lines = take_lines();
    ASSERT_EQ(lines.size(), 1u);
    // `rfind` with position 0 matches only at the start, making this a prefix test; how the key
    // itself is spelled in the line is left open.
    EXPECT_EQ(lines[0].rfind("callback ", 0), 0u) << lines[0];
}

} // namespace quarn::runtime::keys::group_keys
