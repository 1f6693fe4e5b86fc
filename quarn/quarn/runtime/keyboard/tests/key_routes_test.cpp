// Where keys go beyond the focused element's own handlers, through the real frame step: the
// modifier keys heard at once or in turn, a submit's log line before its handler, the
// context-menu key, page keys on scroll containers, the links of a text in the Tab order and
// the menu bar's command for a key equivalent no handler took.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "quarn/quarn/el/key_handlers.hpp"
#include "quarn/quarn/runtime/focus/focus.hpp"
#include "quarn/quarn/runtime/frame/runtime_impl.hpp"
#include "quarn/quarn/runtime/keyboard/keys.hpp"

namespace quarn::runtime::keys::routes {
struct Desk {
    std::vector<std::string> lines;
    edit::TextEdit name{""};
    const RuntimeCore* core = nullptr; // lets a handler see what the runtime logged before it ran
    bool sticky_feed = false;
    bool card_hears_releases = false;
    bool gone = false;     // what the keys were pressed on has gone: the gate refuses them
    bool mods_take = true; // "mods" takes the modifier changes it hears, and the keys with them
};
} // namespace quarn::runtime::keys::routes

template class quarn::runtime::Runtime<quarn::runtime::keys::routes::Desk>;

namespace quarn::runtime::keys::routes {
namespace {

using quarn::keys::Key;
using quarn::keys::KeyKind;
using quarn::keys::Modifier;
using quarn::keys::Modifiers;

std::string point_text(el::PointF p) { return std::to_string(int(p.x)) + "," + std::to_string(int(p.y)); }

text::el_text::Link link_to(std::string url, std::uint32_t start, std::uint32_t end) {
    text::el_text::Link l;
    l.url = std::move(url);
    l.start = start;
    l.end = end;
    return l;
}

el::El view(const Desk& d) {
    // A panel with a context menu holding a card that takes focus.
    el::El card = el::el().key("card").width(60).height(30).margin(20, 0, 10, 0).focusable(true);
    if (d.card_hears_releases)
        card = el::on_key_up<Desk>(std::move(card), [](Desk& s, const KeyEvent& e, el_tx::Tx&) {
            s.lines.push_back("up " + e.key.debug());
            return true;
        });
    el::El panel = el::col().key("panel").width(200).height(50).child(std::move(card));
    panel =
        std::move(panel).on_secondary_click<Desk>([](Desk& s, el::PointF own, el::PointF window, el_tx::Tx&) {
            s.lines.push_back("menu " + point_text(own) + " window " + point_text(window));
        });
    el::El mods = el::on_modifiers<Desk>(el::el().key("mods").width(60).height(20).focusable(true),
                                         [](Desk& s, const quarn::keys::Modifiers& m, el_tx::Tx& tx) {
                                             s.lines.push_back(m.shift() ? "mods shift" : "mods none");
                                             tx.copy(m.shift() ? "shift" : "none");
                                             return s.mods_take;
                                         });
    el::El name =
        el::bind_edit<Desk>(el::text_input(d.name, {}).key("name").width(200).height(24).single_line(),
                            [](Desk& s) -> edit::TextEdit& { return s.name; });
    name = el::on_submit<Desk>(std::move(name), [](Desk& s, el_tx::Tx&) {
        const auto& log = s.core->event_log;
        s.lines.push_back("submit handler after " + (log.empty() ? std::string("nothing") : log.back()));
    });
    el::El links = el::text("one two three")
                       .key("links")
                       .width(200)
                       .link(link_to("one", 0, 3))
                       .link(link_to("two", 4, 7))
                       .link(link_to("three", 8, 13));
    // A feed 100 points tall over 1,000 points of rows.
    el::El feed =
        el::col()
            .key("feed")
            .width(200)
            .height(100)
            .flex(0, 0, el::Dimension::points(100))
            .overflow(layout::Overflow::Clip, layout::Overflow::Scroll)
            .scroll_y(d.sticky_feed)
            .child(el::el().key("rows").width(200).height(1000).flex(0, 0, el::Dimension::points(1000)));
    return el::col()
        .key("root")
        .child(std::move(panel))
        .child(std::move(mods))
        .child(std::move(name))
        .child(std::move(links))
        .child(std::move(feed));
}

class KeyRoutes : public ::testing::Test {
  protected:
    void SetUp() override { make(false); }
    void make(bool sticky) {
        Desk d;
        d.sticky_feed = sticky;
        rt = Runtime<Desk>::make(
            std::move(d), [](const Desk& s, cx::Cx&) { return view(s); }, 400, 600, 1.0f);
        core().log_events = true;
        rt->set_state([&](Desk& s) { s.core = &core(); });
        frame();
    }
    RuntimeCore& core() { return rt->core(); }
    void frame() { rt->frame(0); }
    void press(Key k, Code code, Modifiers m = {}, bool repeat = false, action::MenuCommand menu = {}) {
        key_down_with_modifiers(core(), ModifierChange::key(m, true, repeat, code), KeyEvent(std::move(k), m),
                                NO_CHARACTER, std::move(menu));
        frame();
    }
    void focus(std::string_view key) {
        focus::set_focus(core(), "root/" + std::string(key), true);
        frame();
    }
    std::vector<std::string> take_lines() {
        std::vector<std::string> out;
        rt->set_state([&](Desk& s) { out = std::exchange(s.lines, {}); });
        frame();
        return out;
    }
    const scroll::ScrollState& feed() {
        for (const Node& n : core().nodes)
            if (n.key && *n.key == "feed")
                return core().scroll.states.at(n.stamp);
        ADD_FAILURE() << "no feed";
        static scroll::ScrollState none;
        return none;
    }

    std::unique_ptr<Runtime<Desk>> rt;
};

TEST_F(KeyRoutes, AModifierChangeIsHeardAtOnceUnlessWorkIsWaiting) {
    focus("mods");
    take_lines();
    // Nothing waits: the focused element hears Shift before any frame runs, and what it asks
    // of the window is done as it returns.
    EXPECT_TRUE(modifiers_changed(core(), ModifierChange::state({Modifier::Shift})));
    EXPECT_EQ(rt->state().lines, std::vector<std::string>{"mods shift"});
    EXPECT_TRUE(core().actions.empty());
    ASSERT_TRUE(core().records.clipboard);
    EXPECT_EQ(core().records.clipboard->text.view(), "shift");
    EXPECT_FALSE(core().tx.clipboard) << "carried out, not left for the next frame";
    frame();
    take_lines();

    // Behind a queued key the change waits its turn; the runtime itself knows at once.
    key_down(core(), KeyEvent(Key::text("x"), {}));
    EXPECT_TRUE(core().state_changed || !core().actions.empty());
    EXPECT_FALSE(modifiers_changed(core(), ModifierChange::state({})));
    EXPECT_TRUE(rt->state().lines.empty());
    EXPECT_FALSE(core().keyboard.keys.modifiers.shift());
    EXPECT_EQ(core().actions.size(), 2u);
    frame();
    EXPECT_EQ(take_lines(), std::vector<std::string>{"mods none"});
}

TEST_F(KeyRoutes, AReleaseIsQueuedOnlyWhileSomethingListens) {
    focus("panel/card");
    press(Key::named(KeyKind::Enter), Code::Enter);
    ASSERT_TRUE(core().keyboard.keys.press_record);
    ASSERT_FALSE(core().keyboard.keys.has_key_up_handlers);
    // Unmapped (nothing listens) but with its physical key: settled at once, the press record
    // of its key forgotten.
    key_down_with_modifiers(core(), ModifierChange::key({}, false, false, Code::Enter), std::nullopt,
                            NO_CHARACTER);
    EXPECT_TRUE(core().actions.empty());
    EXPECT_FALSE(core().keyboard.keys.press_record);
    EXPECT_TRUE(rt->state().lines.empty());
    // Without a physical key it is dropped.
    EXPECT_FALSE(key_up(core(), KeyEvent(Key::text("q"), {})));
    EXPECT_TRUE(core().actions.empty());

    // Once an element listens, releases are queued and reach it.
    rt->set_state([](Desk& s) { s.card_hears_releases = true; });
    frame();
    EXPECT_TRUE(core().keyboard.keys.has_key_up_handlers);
    EXPECT_TRUE(key_up(core(), KeyEvent(Key::text("q"), {})));
    frame();
    EXPECT_EQ(take_lines(), std::vector<std::string>{"up Text(..)"});
    rt->set_state([](Desk& s) { s.card_hears_releases = false; });
    frame();
    EXPECT_FALSE(core().keyboard.keys.has_key_up_handlers);
}

// The releases of absorbed presses are dropped once each, when their turn comes, however the
// release entered: straight in, or behind actions already queued.
TEST_F(KeyRoutes, AnAbsorbedPressesReleaseIsDroppedOnce) {
    struct Case {
        const char* name;
        bool queued_behind;
    };
    for (const Case c : {Case{"straight in", false}, Case{"behind a queued action", true}}) {
        SCOPED_TRACE(c.name);
        focus("panel/card");
        rt->set_state([](Desk& s) { s.card_hears_releases = true; });
        frame();
        take_lines();
        ASSERT_TRUE(core().keyboard.keys.has_key_up_handlers);
        core().keyboard.keys.absorbed_presses = 2;
        if (c.queued_behind)
            core().actions.push(action::KeyRelease{KeyEvent(Key::text("p"), {})});
        EXPECT_TRUE(key_up(core(), KeyEvent(Key::text("q"), {})));
        frame();
        EXPECT_EQ(core().keyboard.keys.absorbed_presses, c.queued_behind ? 0u : 1u);
        EXPECT_TRUE(take_lines().empty());
        // With nothing left absorbed the next release reaches the element.
        core().keyboard.keys.absorbed_presses = 0;
        EXPECT_TRUE(key_up(core(), KeyEvent(Key::text("q"), {})));
        frame();
        EXPECT_EQ(take_lines(), std::vector<std::string>{"up Text(..)"});
        rt->set_state([](Desk& s) { s.card_hears_releases = false; });
        frame();
    }
}

TEST_F(KeyRoutes, ASubmitIsLoggedBeforeItsHandlerRuns) {
    focus("name");
    press(Key::named(KeyKind::Enter), Code::Enter);
    EXPECT_EQ(take_lines(), std::vector<std::string>{"submit handler after submit root/name"});
}

TEST_F(KeyRoutes, TheContextMenuKeyOpensTheMenuAtTheFocusedElementsBottomLeft) {
    focus("panel/card");
    struct Case {
        const char* name;
        Key key;
        Modifiers mods;
        bool opens;
    };
    const Case cases[] = {
        {"context-menu key", Key::named(KeyKind::ContextMenu), {}, true},
        {"Shift+F10", Key::function(10), {Modifier::Shift}, true},
        {"F10 alone", Key::function(10), {}, false},
        {"with Control", Key::named(KeyKind::ContextMenu), {Modifier::Control}, false},
    };
    for (const Case& c : cases) {
        press(c.key, Code::Unidentified, c.mods);
        // The card is 20 points in and 10 down its panel, 30 tall: its bottom-left is (20, 40).
        const std::vector<std::string> want =
            c.opens ? std::vector<std::string>{"menu 20,40 window 20,40"} : std::vector<std::string>{};
        EXPECT_EQ(take_lines(), want) << c.name;
    }
    EXPECT_EQ(core().event_log.back(), "secondary press root/panel");
    // A field outside any menu's reach opens nothing.
    focus("name");
    press(Key::named(KeyKind::ContextMenu), Code::Unidentified);
    EXPECT_TRUE(take_lines().empty());
}

TEST_F(KeyRoutes, PageKeysScrollTheContainerByMostOfItsHeight) {
    struct Step {
        KeyKind key;
        double offset;
    };
    const Step steps[] = {
        {KeyKind::PageDown, 90},  {KeyKind::PageDown, 180}, {KeyKind::PageUp, 90}, {KeyKind::End, 900},
        {KeyKind::PageDown, 900}, {KeyKind::Home, 0},       {KeyKind::PageUp, 0},
    };
    for (const Step& s : steps) {
        press(Key::named(s.key), Code::Unidentified);
        EXPECT_NEAR(feed().y, s.offset, 0.01) << Key::named(s.key).debug();
        EXPECT_FALSE(feed().pinned);
    }
    // End pins a feed that sticks to its bottom; a page up lets it go.
    make(true);
    press(Key::named(KeyKind::Home), Code::Unidentified);
    EXPECT_FALSE(feed().pinned);
    press(Key::named(KeyKind::End), Code::Unidentified);
    EXPECT_NEAR(feed().y, 900, 0.01);
    EXPECT_TRUE(feed().pinned);
    press(Key::named(KeyKind::PageUp), Code::Unidentified);
    EXPECT_FALSE(feed().pinned);
}

TEST_F(KeyRoutes, TabVisitsEachLinkOfATextBeforeMovingOn) {
    core().keyboard.keys.full_keyboard_access = true;
    // "mods" only listens: a change it took would keep the Tab from moving on.
    rt->set_state([](Desk& s) { s.mods_take = false; });
    focus("name");
    struct Step {
        bool back;
        const char* focused;
        std::optional<std::size_t> link;
    };
    const Step steps[] = {
        {false, "root/links", 0},          {false, "root/links", 1},
        {false, "root/links", 2},          {true, "root/links", 1},
        {true, "root/links", 0},           {true, "root/name", std::nullopt},
        {true, "root/mods", std::nullopt}, {true, "root/panel/card", std::nullopt},
        {true, "root/links", 2},
    };
    for (const Step& s : steps) {
        press(Key::named(KeyKind::Tab), Code::Tab, {Modifiers().with(Modifier::Shift, s.back)});
        EXPECT_EQ(core().focus.key.value_or("none"), s.focused);
        EXPECT_EQ(core().focus.link, s.link) << s.focused;
    }
}

TEST_F(KeyRoutes, TheMenuBarsCommandRunsOnlyForAKeyNoHandlerTook) {
    int picks = 0;
    const auto pick = std::make_shared<const std::function<void()>>([&] { ++picks; });
    focus("panel/card");
    const action::MenuCommand item{action::MenuCommand::Kind::Item, pick};
    press(Key::command(U'k'), Code::KeyK, {Modifier::Command}, false, item);
    press(Key::command(U'k'), Code::KeyK, {Modifier::Command}, true, item);
    press(Key::command(U'k'), Code::KeyK, {Modifier::Command}, true, item);
    EXPECT_EQ(picks, 3) << "once for the press and once per repeat";

    // The close command closes once: its repeats do nothing.
    core().keyboard.keys.key_callback = nullptr;
    for (const bool repeat : {false, true}) {
        key_down_with_modifiers(core(), ModifierChange::key({Modifier::Command}, true, repeat, Code::KeyW),
                                KeyEvent(Key::command(U'w'), {Modifier::Command}), NO_CHARACTER,
                                {action::MenuCommand::Kind::CloseWindow, nullptr});
        el_tx::Tx cx;
        for (auto& e : core().actions.take())
            dispatch_key_input(core(), std::get<action::KeyInput>(std::move(e.action)), cx);
        EXPECT_EQ(cx.window_request == 0, !repeat) << (repeat ? "repeat" : "press");
    }

    // A key a handler takes keeps the menu's command from running.
    core().keyboard.keys.key_callback = [](const el::HandlerState&, const KeyEvent&, el_tx::Tx&) {
        return true;
    };
    press(Key::command(U'k'), Code::KeyK, {Modifier::Command}, false, item);
    EXPECT_EQ(picks, 3);
}

TEST_F(KeyRoutes, AKeyWhoseModifierChangeTheFocusedElementTookGoesNoFurther) {
    // "mods" takes every modifier change; the card has no modifier handler. A key that comes
    // with a change "mods" took reaches neither the program's key callback nor the menu bar.
    struct Case {
        const char* focused;
        std::vector<std::string> lines;
        int keys, picks;
    };
    const Case cases[] = {
        {"mods", {"mods shift"}, 0, 0},
        {"panel/card", {}, 1, 1},
    };
    for (const Case& c : cases) {
        focus(c.focused);
        take_lines();
        int keys = 0, picks = 0;
        const auto pick = std::make_shared<const std::function<void()>>([&] { ++picks; });
        core().keyboard.keys.key_callback = [&](const el::HandlerState&, const KeyEvent&, el_tx::Tx&) {
            ++keys;
            return false;
        };
        press(Key::command(U'k'), Code::KeyK, {Modifier::Shift | Modifier::Command}, false,
              {action::MenuCommand::Kind::Item, pick});
        EXPECT_EQ(take_lines(), c.lines) << c.focused;
        EXPECT_EQ(keys, c.keys) << c.focused;
        EXPECT_EQ(picks, c.picks) << c.focused;
        core().keyboard.keys.key_callback = nullptr;
    }
}

// A press the program's gate refuses reaches neither the focused field nor the program's key
// callback, by either way a press comes in; the gate hears the press's input time.
TEST_F(KeyRoutes, APressTheGateRefusesReachesNothing) {
    std::vector<std::optional<input_time::Instant>> times;
    core().keyboard.keys.key_gate = [&](const el::HandlerState& st) {
        times.push_back(input_time::current());
        return !el::choose_state<Desk>(st).gone;
    };
    int callbacks = 0;
    core().keyboard.keys.key_callback = [&](const el::HandlerState&, const KeyEvent&, el_tx::Tx&) {
        ++callbacks;
        return false;
    };
    focus("name");
    const auto type = [&](char c, bool as_input) {
        const input_time::Instant at{7, static_cast<std::uint32_t>(c)};
        const auto scope = input_time::scope(at);
        const Code code = c == 'a' ? Code::KeyA : Code::KeyB;
        KeyEvent event(Key::text(std::string(1, c)), {});
        if (as_input)
            key_down_with_modifiers(core(), ModifierChange::key({}, true, false, code), std::move(event),
                                    static_cast<char32_t>(c));
        else
            key_down(core(), std::move(event));
    };
    for (const bool as_input : {true, false}) {
        rt->set_state([](Desk& s) {
            s.gone = true;
            s.name.set_text("");
        });
        type('a', as_input);
        frame();
        EXPECT_EQ(rt->state().name.text(), "") << "refused, as input " << as_input;
        EXPECT_EQ(callbacks, 0);
        rt->set_state([](Desk& s) { s.gone = false; });
        type('b', as_input);
        frame();
        EXPECT_EQ(rt->state().name.text(), "b") << "admitted, as input " << as_input;
    }
    ASSERT_FALSE(times.empty());
    EXPECT_EQ(times.front(), (input_time::Instant{7, 'a'}));
}

} // namespace
} // namespace quarn::runtime::keys::routes
