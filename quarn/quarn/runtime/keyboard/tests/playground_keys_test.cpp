// A window that carries the playground, through the real frame step, with a fake playground
// that notes what the key path asks of it: the order of the questions, what each answer makes
// the runtime do (requests, focus moves in the side column and the filter field), and who
// else hears the key (the focused element's handlers and the default button before it, the
// window's key callback on the state the playground names, Escape leaving it last).

#include <gtest/gtest.h>

#include <functional>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "quarn/quarn/el/key_handlers.hpp"
#include "quarn/quarn/playground/live/request.hpp"
#include "quarn/quarn/runtime/focus/focus.hpp"
#include "quarn/quarn/runtime/frame/runtime_impl.hpp"
#include "quarn/quarn/runtime/keyboard/keys.hpp"
#include "quarn/quarn/runtime/keyboard/playground_keys.hpp"

namespace quarn::runtime::keys::pg {
// The program state the window is built on. The handlers and the key callback append to lines,
// which a test drains with take_lines(), and the two flags change which elements view() puts in
// the tree, so a test sets them through set_state and runs a frame before it presses a key.
struct Bench {
    std::vector<std::string> lines;
    edit::TextEdit filter{""};
    bool default_button = false;
    bool bare_side = false; // a side column with nothing to focus
};
// What a shown scene runs on: a second state of its own.
struct Scene {
    // Kept apart from Bench::lines, so a test can tell from the log alone which of the two states
    // the key callback was handed.
    std::vector<std::string> lines;
};
} // namespace quarn::runtime::keys::pg

// An explicit instantiation has to stand in a namespace that encloses the template. The test's own
// namespace is nested inside quarn::runtime and does not, so it is closed before this line and
// opened again after it.
template class quarn::runtime::Runtime<quarn::runtime::keys::pg::Bench>;

namespace quarn::runtime::keys::pg {
namespace {

using playground_controls::FocusArea;
using quarn::keys::Key;
using quarn::keys::KeyKind;
using quarn::keys::Modifier;
using quarn::keys::Modifiers;
using runtime::cx::KeyStep;

const char* area_name(FocusArea a) {
    return a == FocusArea::List ? "list" : a == FocusArea::Stage ? "stage" : "side";
}

// Answers as it is told and notes every question.
struct FakeRoute : runtime::cx::KeyRoute {
    // One entry for each noted call, in call order. The tests compare the whole list, so a
    // question asked twice, or in another place, fails just as a missing one does.
    std::vector<std::string> asked;
    bool is_open = true;
    bool story_state = false;
    bool forwards = false;
    bool no_input_state = false;
    // Not owned. The test that sets it keeps the Scene alive for as long as keys are pressed.
    Scene* scene = nullptr; // the state input reaches while a scene is shown
    bool takes_story_key = false;
    bool has_filter_text = false;
    // What navigate() answers. Left at its default, the key goes on past navigation: the cases
    // that leave it so expect the window's callback to hear the key next.
    KeyStep step;
    // The last area the key path or a build reported through focus_area(). It is also what area()
    // answers, so an answer here always follows from what was told before.
    FocusArea told = FocusArea::List;
    std::optional<std::string> label;

    bool open() const override {
        note("open");
        return is_open;
    }
    // Looks at the key alone and ignores the modifiers. It is noted before the answer is worked
    // out, so "chord" shows up for plain keys too.
    bool toggle_chord(const KeyEvent& e) const override {
        note("chord");
        return e.key.kind() == KeyKind::Command && e.key.command_char() == U'p';
    }
    bool story_state_shown() const override {
        note("story state");
        return story_state;
    }
    bool forwards_keys(runtime::cx::StateRef) const override {
        note("forwards");
        return forwards;
    }
    // Has three answers: nothing takes input, the scene's state, or the program's state handed
    // straight back. The window's callback runs on whichever is returned.
    std::optional<runtime::cx::StateRef> input_state(runtime::cx::StateRef app) const override {
        note("input state");
        if (no_input_state)
            return std::nullopt;
        return scene ? runtime::cx::StateRef::of(*scene) : app;
    }
    void focus_area(FocusArea a) override {
        note(std::string("area ") + area_name(a));
        told = a;
    }
    FocusArea area() const override { return told; }
    // Tells the caller whether the label changed, so the comparison has to come before the move.
    // It leaves no note, which is why the expected lists never show when a label was told.
    bool focus_label(std::optional<std::string> key) override {
        const bool changed = key != label;
        label = std::move(key);
        return changed;
    }
    bool story_key(const KeyEvent&, el_tx::Tx&) override {
        note("story key");
        return takes_story_key;
    }
    bool filter_has_text() const override {
        note("filter text");
        return has_filter_text;
    }
    void clear_filter() override { note("clear filter"); }
    // Queues a request of kind 4 as a marker. requests() prints it as "kind 4", which proves that
    // what the playground pushes on the transaction reaches the runtime's queue.
    void filter_pick(bool enter, el_tx::Tx& tx) override {
        note(enter ? "pick enter" : "pick down");
        tx.push_request(playground_controls::PlaygroundRequest::of(4));
    }
    // The request is queued only for a consumed key that is not a repeat. The same step therefore
    // gives "kind 5" on a first press and no request while the key is held, and the repeat flag
    // shows in the note as well.
    KeyStep navigate(const KeyEvent&, FocusArea a, bool repeat, el_tx::Tx& tx) override {
        note(std::string("navigate ") + area_name(a) + (repeat ? " repeat" : ""));
        if (step.kind == KeyStep::Kind::Consumed && !repeat)
            tx.push_request(playground_controls::PlaygroundRequest::of(5)); // a replay
        return step;
    }

    // Many of the questions are const in the interface but still have to be logged. The cast is
    // well defined because the route the tests use is not itself a const object.
    void note(std::string s) const { const_cast<FakeRoute*>(this)->asked.push_back(std::move(s)); }
};

el::El button(std::string_view key) {
    // The click handler outlives this call, so it captures a std::string copy of the key and not
    // the view, whose characters may be gone by the time of the click.
    return el::el().key(key).width(40).height(20).focusable(true).on_click<Bench>(
        [key = std::string(key)](Bench& b, el_tx::Tx&) { b.lines.push_back("click " + key); });
}

// The navigator's filter, the side column, a stage with a control, a story's slot, and a
// button of the program's that hears its own keys.
el::El view(const Bench& b) {
    std::vector<el::El> kids;
    // Returning false leaves the key unhandled, so it travels on to the playground and then to the
    // window's callback. The log then reads "key a Down" followed by "callback Down".
    kids.push_back(el::on_key<Bench>(button("a"), [](Bench& s, const KeyEvent& e, el_tx::Tx&) {
        s.lines.push_back("key a " + e.key.debug());
        return false;
    }));
    // The keys of nested elements join into a path, so this field is focused as
    // "root/playground-filter", and a button in the side column as "root/playground-side/s1".
    kids.push_back(
        el::bind_edit<Bench>(el::text_input(b.filter, {}).key("playground-filter").width(100).height(20),
                             [](Bench& s) -> edit::TextEdit& { return s.filter; }));
    // The bare column holds one child that is not focusable, so a step into the column finds
    // nowhere to put focus.
    if (b.bare_side)
        kids.push_back(el::col().key("playground-side").child(el::el().key("note").width(40).height(20)));
    else
        kids.push_back(
            el::col().key("playground-side").child(button("s1")).child(button("s2")).child(button("s3")));
    kids.push_back(el::col().key("playground-stage-3").child(button("control")));
    // Sits directly under the root, outside the side column and the stage. The cases expect the
    // list area to be told while it has focus.
    kids.push_back(button("playground-slot-1"));
    // Added only on request, because a default button takes Enter before the playground is asked
    // anything.
    if (b.default_button)
        kids.push_back(button("ok").default_button());
    return el::col().key("root").children(std::move(kids));
}

class PlaygroundKeys : public ::testing::Test {
  protected:
    void SetUp() override {
        rt = Runtime<Bench>::make(
            Bench{}, [](const Bench& b, cx::Cx&) { return view(b); }, 400, 400, 1.0f);
        // Compares the state's vtable first, since choose_state has to be given the type the state
        // really holds. It answers false for Escape, and the Escape cases expect the key to be
        // heard here and still close the playground or give up a pane afterwards.
        core().keyboard.keys.key_callback = [](const el::HandlerState& st, const KeyEvent& e, el_tx::Tx&) {
            // The callback runs on whichever state the playground names.
            if (st.primary_vt == el::state_vtable<Scene>())
                el::choose_state<Scene>(st).lines.push_back("callback " + e.key.debug());
            else
                el::choose_state<Bench>(st).lines.push_back("callback " + e.key.debug());
            return e.key.kind() == KeyKind::Home;
        };
        // The record keeps the address of the member. Tests replace the route by assigning a fresh
        // FakeRoute to it, which leaves that address valid, so nothing has to be attached again.
        // Both pointers are set before the first frame, so that frame already runs with the
        // playground in place.
        record.keys = &route;
        core().playground = &record;
        frame();
    }
    RuntimeCore& core() { return rt->core(); }
    void frame() { rt->frame(0); }
    void press(Key k, Modifiers m = {}, bool repeat = false) {
        const KeyEvent e(std::move(k), m);
        // Reads from e because k has been moved from. Only command keys carry a base character, so
        // the chord is sent with U'p' and Down with NO_CHARACTER.
        const char32_t base = e.key.kind() == KeyKind::Command ? e.key.command_char() : NO_CHARACTER;
        key_down_with_modifiers(core(), ModifierChange::key(m, true, repeat, Code::KeyQ), e, base);
        frame();
    }
    std::vector<std::string> take_lines() {
        std::vector<std::string> out;
        // The lambda fills out by reference, and a frame runs before out is returned. The log is
        // left empty, so each case sees only the lines of its own key.
        rt->set_state([&](Bench& b) { out = std::exchange(b.lines, {}); });
        frame();
        return out;
    }
    std::vector<std::string> requests() {
        std::vector<std::string> out;
        // Swaps the queue for an empty one, so requests from one case do not show up in the next.
        for (const auto& r : std::exchange(core().playground_requests, {})) {
            // The result is empty when the wire form does not decode. Such a request, like any
            // that is neither a close nor a toggle, is reported by its number in the last branch.
            const std::optional<playground::Request> request = playground::from_wire(r);
            if (request && std::holds_alternative<playground::request::Close>(*request))
                out.push_back("close");
            else if (request && std::holds_alternative<playground::request::Toggle>(*request))
                out.push_back("toggle");
            else
                out.push_back("kind " + std::to_string(r.kind));
        }
        return out;
    }

    // The runtime's core points at record, and record points at route. Members are destroyed in
    // reverse order, so rt, declared last, goes first while both are still alive.
    FakeRoute route;
    runtime::cx::StoryStates record;
    std::unique_ptr<Runtime<Bench>> rt;
};

TEST_F(PlaygroundKeys, TheKeyPathAsksInItsOrderAndDoesWhatTheAnswersSay) {
    const Modifiers command{Modifier::Command | Modifier::Logo};
    const Key down = Key::named(KeyKind::Down), escape = Key::named(KeyKind::Escape);
    struct Case {
        const char* name;
        std::function<void(FakeRoute&)> set;
        // Where focus is put before the key is pressed; nullopt means nothing is focused. The
        // field focus_after is read the same way.
        std::optional<std::string> focus;
        Key key;
        Modifiers mods;
        bool repeat;
        // Entries that start with "area" are not questions but reports made through focus_area().
        // One comes before navigation, and another follows when the step moves focus to a
        // different place.
        std::vector<std::string> asked;
        std::vector<std::string> requests;
        std::vector<std::string> lines;
        std::optional<std::string> focus_after;
    };
    const auto closed = [](FakeRoute& r) { r.is_open = false; };
    const auto none = [](FakeRoute&) {};
    // Returns a setter that holds its own copies of k and step, as it runs long after this call
    // has ended. The sign of step is the direction for CycleSide, and the other kinds leave it at
    // 0.
    const auto navigates = [](KeyStep::Kind k, int step = 0) {
        return [k, step](FakeRoute& r) { r.step = {k, step}; };
    };
    // Read each asked list in groups. For Escape on the stage, "chord" to "navigate stage" is the
    // way to navigation, which declines. The next "open" to "input state" decides whether the
    // window's callback hears the key, and the last "open", "area stage", "area list" is Escape
    // giving focus back. When forwards answers true, "input state" comes before navigation and the
    // later group stops at "forwards", so the callback does not hear the key twice.
    const std::vector<Case> cases = {
        {"the chord toggles a closed playground",
         closed,
         std::nullopt,
         Key::command(U'p'),
         command,
         false,
         {"chord"},
         {"toggle"},
         {},
         std::nullopt},
        {"a held chord toggles once",
         none,
         std::nullopt,
         Key::command(U'p'),
         command,
         true,
         {"chord"},
         {},
         {},
         std::nullopt},
        {"closed: the window's callback hears the rest",
         closed,
         std::nullopt,
         down,
         {},
         false,
         {"chord", "open", "open"},
         {},
         {"callback Down"},
         std::nullopt},
        {"the focused element's handlers come before the playground",
         none,
         "root/a",
         down,
         {},
         false,
         {"chord", "open", "story state", "forwards", "area list", "navigate list", "open", "story state",
          "forwards", "input state"},
         {},
         {"key a Down", "callback Down"},
         "root/a"},
        {"navigation that takes the key ends it",
         navigates(KeyStep::Kind::Consumed),
         std::nullopt,
         down,
         {},
         false,
         {"chord", "open", "story state", "forwards", "area list", "navigate list"},
         {"kind 5"},
         {},
         std::nullopt},
        {"a repeat is told to navigation",
         navigates(KeyStep::Kind::Consumed),
         std::nullopt,
         down,
         {},
         true,
         {"chord", "open", "story state", "forwards", "area list", "navigate list repeat"},
         {},
         {},
         std::nullopt},
        {"into the side column",
         navigates(KeyStep::Kind::FocusSide),
         std::nullopt,
         Key::named(KeyKind::Tab),
         {},
         false,
         {"chord", "open", "story state", "forwards", "area list", "navigate list", "area side"},
         {},
         {},
         "root/playground-side/s1"},
        {"cycling back from outside the column ends on its last",
         navigates(KeyStep::Kind::CycleSide, -1),
         std::nullopt,
         Key::named(KeyKind::Up),
         {},
         false,
         {"chord", "open", "story state", "forwards", "area list", "navigate list", "area side"},
         {},
         {},
         "root/playground-side/s3"},
        {"cycling on from the last wraps to the first",
         navigates(KeyStep::Kind::CycleSide, 1),
         "root/playground-side/s3",
         down,
         {},
         false,
         {"chord", "open", "story state", "forwards", "area side", "navigate side", "area side"},
         {},
         {},
         "root/playground-side/s1"},
        {"back to the navigator",
         navigates(KeyStep::Kind::ClearFocus),
         "root/playground-side/s2",
         Key::named(KeyKind::Left),
         {},
         false,
         {"chord", "open", "story state", "forwards", "area side", "navigate side", "area list"},
         {},
         {},
         std::nullopt},
        {"to the filter",
         navigates(KeyStep::Kind::FocusFilter),
         std::nullopt,
         Key::text("/"),
         {},
         false,
         {"chord", "open", "story state", "forwards", "area list", "navigate list", "area list"},
         {},
         {},
         "root/playground-filter"},
        {"the program asked to hear keys: its callback hears them once, before navigation",
         [](FakeRoute& r) { r.forwards = true; },
         std::nullopt,
         Key::named(KeyKind::End),
         {},
         false,
         {"chord", "open", "story state", "forwards", "input state", "area list", "navigate list", "open",
          "story state", "forwards"},
         {},
         {"callback End"},
         std::nullopt},
        {"a live story with its own state: the callback hears nothing",
         [](FakeRoute& r) { r.story_state = true; },
         std::nullopt,
         Key::named(KeyKind::End),
         {},
         false,
         {"chord", "open", "story state", "area list", "navigate list", "open", "story state"},
         {},
         {},
         std::nullopt},
        {"a slot's story takes the key",
         [](FakeRoute& r) { r.takes_story_key = true; },
         "root/playground-slot-1",
         Key::named(KeyKind::Left),
         {},
         false,
         {"chord", "open", "story state", "forwards", "area list", "story key"},
         {},
         {},
         "root/playground-slot-1"},
        {"a slot's story declines: navigation hears it",
         none,
         "root/playground-slot-1",
         Key::named(KeyKind::Right),
         {},
         false,
         {"chord", "open", "story state", "forwards", "area list", "story key", "navigate list", "open",
          "story state", "forwards", "input state"},
         {},
         {"callback Right"},
         "root/playground-slot-1"},
        {"Escape in a slot goes back to the navigator",
         none,
         "root/playground-slot-1",
         escape,
         {},
         false,
         {"chord", "open", "story state", "forwards", "area list", "area list"},
         {},
         {},
         std::nullopt},
        {"Down in the filter picks the first entry",
         none,
         "root/playground-filter",
         down,
         {},
         false,
         {"chord", "open", "story state", "forwards", "area list", "pick down"},
         {"kind 4"},
         {},
         std::nullopt},
        {"Escape in the filter with text clears it and keeps focus",
         [](FakeRoute& r) { r.has_filter_text = true; },
         "root/playground-filter",
         escape,
         {},
         false,
         {"chord", "open", "story state", "forwards", "area list", "filter text", "clear filter"},
         {},
         {},
         "root/playground-filter"},
        {"Escape in the empty filter leaves it",
         none,
         "root/playground-filter",
         escape,
         {},
         false,
         {"chord", "open", "story state", "forwards", "area list", "filter text"},
         {},
         {},
         std::nullopt},
        {"Escape on the stage gives focus back to the navigator",
         none,
         "root/playground-stage-3/control",
         escape,
         {},
         false,
         {"chord", "open", "story state", "forwards", "area stage", "navigate stage", "open", "story state",
          "forwards", "input state", "open", "area stage", "area list"},
         {},
         {"callback Escape"},
         std::nullopt},
        {"Escape in the navigator closes the playground",
         none,
         std::nullopt,
         escape,
         {},
         false,
         {"chord", "open", "story state", "forwards", "area list", "navigate list", "open", "story state",
          "forwards", "input state", "open", "area list"},
         {"close"},
         {"callback Escape"},
         std::nullopt},
    };
    for (const Case& c : cases) {
        // Starts from default answers, so nothing a previous case set or was told carries over.
        route = FakeRoute{};
        c.set(route);
        focus::set_focus(core(), c.focus, false);
        frame();
        // The playground already knows where focus is; a note after the key is the key's doing.
        route.label = core().focus.key;
        // Taken from the runtime's own reading of the focus just set. Otherwise the next build
        // could report the area, and that note would be mixed with those of the key.
        route.told = focus_area(core());
        // The frame above may have asked questions of its own, so the log is emptied right before
        // the press.
        route.asked.clear();
        press(c.key, c.mods, c.repeat);
        // Compared before take_lines(), which runs another frame and could add notes to the log.
        EXPECT_EQ(route.asked, c.asked) << c.name;
        EXPECT_EQ(requests(), c.requests) << c.name;
        EXPECT_EQ(take_lines(), c.lines) << c.name;
        EXPECT_EQ(core().focus.key, c.focus_after) << c.name;
    }
}

TEST_F(PlaygroundKeys, FocusMovedWithoutAKeyIsNotedAtTheNextBuild) {
    struct Case {
        const char* name;
        std::optional<std::string> focus;
        FocusArea area;
    };
    const Case cases[] = {
        {"a click into the stage", "root/playground-stage-3/control", FocusArea::Stage},
        {"into the side column", "root/playground-side/s2", FocusArea::Side},
        {"onto the program's own button", "root/a", FocusArea::List},
    };
    for (const Case& c : cases) {
        route = FakeRoute{};
        // Starts from an area that differs from the expected one: Stage when Side is expected,
        // Side otherwise. The check can then pass only if the build really told the route.
        route.told = FocusArea::Side == c.area ? FocusArea::Stage : FocusArea::Side;
        focus::set_focus(core(), c.focus, false);
        rt->set_state([](Bench&) {}); // a handler ran: the window builds again
        frame();
        EXPECT_EQ(route.told, c.area) << c.name;
        EXPECT_EQ(route.label, c.focus) << c.name;
    }
    // Focus cleared by anything but a blur leaves the pane as it was told; the label follows.
    focus::set_focus(core(), "root/playground-stage-3/control", false);
    rt->set_state([](Bench&) {});
    frame();
    focus::set_focus(core(), std::nullopt, false);
    rt->set_state([](Bench&) {});
    frame();
    // The label is gone while the area is still Stage, so the two are tracked apart: a missing
    // label does not mean that the list area was told.
    EXPECT_EQ(route.told, FocusArea::Stage);
    EXPECT_EQ(route.label, std::nullopt);

    // A blur tells the playground focus left its panes.
    focus::set_focus(core(), "root/playground-side/s1", false);
    rt->set_state([](Bench&) {});
    frame();
    // Makes sure the area is not List already; without that, the check after the blur would prove
    // nothing.
    ASSERT_EQ(route.told, FocusArea::Side);
    // No frame runs between this call and the checks, so blur() has to tell the route itself and
    // not leave it to the next build.
    blur(core());
    EXPECT_EQ(core().focus.key, std::nullopt);
    EXPECT_EQ(route.told, FocusArea::List);
    EXPECT_EQ(route.label, std::nullopt);
}

TEST_F(PlaygroundKeys, FocusThatHoveringPutSomewhereMovesTheLabelButNotThePane) {
    focus::set_focus(core(), "root/playground-side/s2", false);
    rt->set_state([](Bench&) {});
    frame();
    ASSERT_EQ(route.told, FocusArea::Side);

    // Hovering focuses the stage's control through a focus action: the label follows, the
    // pane stays the side column.
    core().actions.push(action::HoverFocus{std::string("root/playground-stage-3/control")});
    rt->set_state([](Bench&) {});
    frame();
    // The rest of the test depends on focus being marked as coming from hover. Focus set by
    // set_focus at the same key moved the pane in the test above.
    ASSERT_TRUE(core().focus.from_hover);
    EXPECT_EQ(route.label, std::optional<std::string>("root/playground-stage-3/control"));
    EXPECT_EQ(route.told, FocusArea::Side);

    // Stepping from there starts over at an end of the column, even from inside it.
    core().actions.push(action::HoverFocus{std::string("root/playground-side/s2")});
    frame();
    ASSERT_TRUE(core().focus.from_hover);
    // The middle button makes the two behaviours differ. Counting on from s2 would give s3, while
    // starting over gives s1.
    route.step = {KeyStep::Kind::CycleSide, 1};
    press(Key::named(KeyKind::Down));
    EXPECT_EQ(core().focus.key, std::optional<std::string>("root/playground-side/s1"));
    // The press before left focus on s1 through the keyboard, so hover has to put it on s2 again.
    // Stepping back from s2 would give s1, and starting over at the far end gives s3.
    core().actions.push(action::HoverFocus{std::string("root/playground-side/s2")});
    frame();
    route.step = {KeyStep::Kind::CycleSide, -1};
    press(Key::named(KeyKind::Up));
    EXPECT_EQ(core().focus.key, std::optional<std::string>("root/playground-side/s3"));
}

TEST_F(PlaygroundKeys, ABlurOutsideThePanesAndAnEmptySideColumnChangeOnlyWhatTheySay) {
    // Focus already outside the panes: a blur clears it and tells the label, and nothing
    // needs building again.
    focus::set_focus(core(), "root/a", false);
    rt->set_state([](Bench&) {});
    frame();
    ASSERT_EQ(route.told, FocusArea::List);
    // Cleared by hand after the frame, so that a true value later could only come from the blur.
    core().state_changed = false;
    blur(core());
    EXPECT_EQ(core().focus.key, std::nullopt);
    EXPECT_EQ(route.label, std::nullopt);
    EXPECT_FALSE(core().state_changed);

    // A side column with nothing to focus: focus stays where it was, the pane is the column.
    rt->set_state([](Bench& b) { b.bare_side = true; });
    frame();
    focus::set_focus(core(), "root/a", false);
    frame();
    route.step = {KeyStep::Kind::FocusSide, 0};
    press(Key::named(KeyKind::Tab));
    // The step is carried out in part: with no target in the column, focus is not cleared but
    // stays on the button. The area is told all the same, and the frame that press() runs does not
    // take it back.
    EXPECT_EQ(core().focus.key, std::optional<std::string>("root/a"));
    EXPECT_EQ(route.told, FocusArea::Side);
}

TEST_F(PlaygroundKeys, TheDefaultButtonComesFirstAndTheCallbackHearsOnWhatIsShown) {
    rt->set_state([](Bench& b) { b.default_button = true; });
    // The button exists only after this build, so Enter cannot be pressed before it.
    frame();
    press(Key::named(KeyKind::Enter));
    EXPECT_EQ(take_lines(), std::vector<std::string>{"click ok"});
    // The log has not been cleared since SetUp, so this also shows that the frames so far asked
    // nothing. Not even the chord is checked when the default button takes the key.
    EXPECT_EQ(route.asked, std::vector<std::string>{}) << "the playground is not asked";

    // A scene shown with a state of its own: the callback hears keys there, not on the program's.
    Scene scene;
    route = FakeRoute{};
    route.scene = &scene;
    press(Key::named(KeyKind::End));
    // Both logs are checked. The line has to be in the scene's, and the program's has to stay
    // empty, so a callback run on both states would fail too.
    EXPECT_EQ(scene.lines, std::vector<std::string>{"callback End"});
    EXPECT_EQ(take_lines(), std::vector<std::string>{});

    // Nothing shown takes input: the callback is skipped.
    route = FakeRoute{};
    // The playground is still open here. It is the missing input state alone that keeps the
    // callback from running.
    route.no_input_state = true;
    press(Key::named(KeyKind::End));
    EXPECT_EQ(take_lines(), std::vector<std::string>{});
}

} // namespace
} // namespace quarn::runtime::keys::pg
