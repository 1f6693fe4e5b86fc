// Keys through the real frame step: entry, the frame's dispatch, and the consumers a press
// meets in order (key handlers, the default button, the window's key callback, Tab, a modal's
// Escape, activation, the focused input's editor), with the press record and release targets.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "quarn/quarn/el/key_handlers.hpp"
#include "quarn/quarn/runtime/focus/focus.hpp"
#include "quarn/quarn/runtime/frame/runtime_impl.hpp"
#include "quarn/quarn/runtime/keyboard/keys.hpp"

namespace quarn::runtime::keys {
// Drives a runtime over a small form with key events, key releases, queued pastes and input-method
// events, then checks which consumer reacted. Most handlers in the view append a line to the
// form's list, so the order of the lines is the order in which the consumers were met. The
// fixture's helpers feed one event and run a frame; the tests then drain the lines and compare
// them along with the focus, the field text and the keyboard state. A key or paste handler that
// returns true takes the event, and one that returns false lets it go on. Tests often write the
// focus key directly, so a case can start from a given element without tabbing to it.
struct Form {
    edit::TextEdit name{""};
    edit::TextEdit note{""};
    std::vector<std::string> lines;
    bool modal = false;
    bool default_button = false;
    bool window_paste = false; // the root takes pastes while no field has focus
};
} // namespace quarn::runtime::keys

// An explicit instantiation has to stand in a namespace that encloses the template, so the inner
// namespace is closed above and reopened below. Form must be complete by this point.
template class quarn::runtime::Runtime<quarn::runtime::keys::Form>;

namespace quarn::runtime::keys {
namespace {

using quarn::keys::Key;
using quarn::keys::KeyKind;
using quarn::keys::Modifier;
using quarn::keys::Modifiers;

// The runtime the handlers below move focus in.
RuntimeCore* g_core = nullptr;

// The element is drawn from the const `edit`, while edits go through `member` into the live Form.
// Both must name the same field of the form, or the screen and the state would disagree.
el::El field(std::string_view key, const edit::TextEdit& edit, edit::TextEdit Form::*member) {
    el::El e = el::text_input(edit, {}).key(key).width(200).height(24).single_line();
    // Captures the member pointer rather than a reference to an edit, so the accessor works on
    // whichever Form it is handed.
    e = el::bind_edit<Form>(std::move(e), [member](Form& f) -> edit::TextEdit& { return f.*member; });
    // The key is copied into a string because the handler outlives this call, and a captured
    // string_view could be left pointing at nothing.
    return el::on_submit<Form>(
        std::move(e), [key = std::string(key)](Form& f, el_tx::Tx&) { f.lines.push_back("submit " + key); });
}

// A "click" line stands for any activation: the tests reach it by Enter on the default button and
// by Space on a focused one, with no pointer involved.
el::El button(std::string_view key) {
    return el::el().key(key).width(80).height(24).focusable(true).on_click<Form>(
        [key = std::string(key)](Form& f, el_tx::Tx&) { f.lines.push_back("click " + key); });
}

// Two fields, a button that takes its own keys (Enter moves focus on to "b"), a plain button,
// and, when asked, a default button and a modal.
el::El view(const Form& f) {
    std::vector<el::El> kids;
    kids.push_back(field("name", f.name, &Form::name));
    // The note field's own keys: it takes Up and hears everything else go by.
    el::El note =
        el::on_input_paste<Form>(field("note", f.note, &Form::note),
                                 [](Form& s, const clipboard::content::ClipboardContent& c, el_tx::Tx&) {
                                     // Takes pastes of commands, leaving the rest to the editor.
                                     if (!c.text.view().starts_with("!"))
                                         return false;
                                     // Replaces the whole edit, so the pasted text appears once
                                     // behind "ran ": "!sort" becomes "ran !sort", and the editor
                                     // must not insert it again.
                                     s.note = edit::TextEdit("ran " + std::string(c.text.view()));
                                     return true;
                                 });
    // The line is written before the decision, so keys the handler declines show up as well as the
    // Up it takes.
    kids.push_back(el::on_input_key<Form>(std::move(note), [](Form& s, const KeyEvent& e, el_tx::Tx&) {
        s.lines.push_back("input note " + e.key.debug());
        return e.key.kind() == KeyKind::Up;
    }));
    // This button has both a press and a release handler, which lets a test tell where a release
    // went after focus has moved between "a" and "b".
    kids.push_back(el::on_key_up<Form>(el::on_key<Form>(button("a"),
                                                        [](Form& s, const KeyEvent& e, el_tx::Tx& tx) {
                                                            // The suffix comes from the transaction, not the
                                                            // event, so a held key reads "key a Escape repeat"
                                                            // while its first press reads "key a Escape".
                                                            s.lines.push_back("key a " + e.key.debug() +
                                                                              (tx.repeat ? " repeat" : ""));
                                                            if (e.key.kind() != KeyKind::Enter)
                                                                return false;
                                                            // Focus moves in the middle of the press's own
                                                            // dispatch. That gives the tests a key which went
                                                            // down on "a" while focus is already on "b" when its
                                                            // repeats arrive. Focus keys are paths from the
                                                            // root, hence "root/b".
                                                            focus::set_focus(*g_core, "root/b", true);
                                                            return true;
                                                        }),
                                       [](Form& s, const KeyEvent& e, el_tx::Tx&) {
                                           s.lines.push_back("up a " + e.key.debug());
                                           return true;
                                       }));
    // There is no press handler here, so a Space on "b" goes on to activation and leaves "click b"
    // alone, while a release still leaves a line.
    kids.push_back(el::on_key_up<Form>(button("b"), [](Form& s, const KeyEvent& e, el_tx::Tx&) {
        s.lines.push_back("up b " + e.key.debug());
        return true;
    }));
    // Appended after the fixed children, so the Tab order of the fields and buttons before it
    // stays the same.
    if (f.default_button)
        kids.push_back(button("ok").default_button());
    if (f.modal)
        kids.push_back(
            el::el().key("sheet").width(100).height(40).on_click_outside<Form>([](Form& s, el_tx::Tx&) {
                // Clearing the flag makes the next build of the view leave the sheet out, which is
                // how the modal closes.
                s.lines.push_back("dismiss");
                s.modal = false;
            }));
    el::El root = el::col().key("root").children(std::move(kids));
    // With the flag off the root has no paste handler, so a paste chord pressed on a plain button
    // finds nobody to ask for.
    if (!f.window_paste)
        return root;
    return el::on_paste<Form>(std::move(root),
                              [](Form& s, const clipboard::content::ClipboardContent& c, el_tx::Tx&) {
                                  s.lines.push_back("window paste " + std::string(c.text.view()));
                                  return true;
                              });
}

// Builds a new runtime for each test, so focus, press records and form state do not carry over
// from one test to the next. Within a test they do carry over, including between the cases of a
// table.
class Keys : public ::testing::Test {
  protected:
    void SetUp() override {
        rt = Runtime<Form>::make(
            Form{}, [](const Form& f, cx::Cx&) { return view(f); }, 400, 300, 1.0f);
        // The callback is not typed by the form, so it picks the Form out of the handler state
        // itself. It takes Escape and declines the rest, but records both.
        core().keyboard.keys.key_callback = [](const el::HandlerState& st, const KeyEvent& e, el_tx::Tx&) {
            el::choose_state<Form>(st).lines.push_back("callback " + e.key.debug());
            return e.key.kind() == KeyKind::Escape;
        };
        // The handler of "a" gets no RuntimeCore argument and reaches it through this pointer,
        // which is set before the first frame builds the view.
        g_core = &core();
        frame();
    }
    RuntimeCore& core() { return rt->core(); }
    void frame() { rt->frame(0); }
    static KeyEvent event(Key k, Modifiers m = {}) { return KeyEvent(std::move(k), m); }
    // A press of a named key as the window reports it: with its physical key.
    void press(KeyKind k, Code code, bool repeat = false, Modifiers m = {}) {
        // The physical code ties a press to its later release, so a test must give press() and
        // release() the same code for the two to match.
        key_down_with_modifiers(core(), ModifierChange::key(m, true, repeat, code), event(Key::named(k), m),
                                NO_CHARACTER);
        frame();
    }
    void release(KeyKind k, Code code) {
        key_down_with_modifiers(core(), ModifierChange::key({}, false, false, code), event(Key::named(k)),
                                NO_CHARACTER);
        frame();
    }
    // Sends the whole string as one text key with no physical code: type("llo") is a single event,
    // not three.
    void type(std::string_view text) {
        key_down(core(), event(Key::text(text)));
        frame();
    }
    // Moves the lines out and leaves the list empty, so a second call returns only what came
    // since. It also runs a frame of its own; tests call it with the result ignored to throw away
    // lines from their preparation.
    std::vector<std::string> take_lines() {
        std::vector<std::string> out;
        rt->set_state([&](Form& f) { out = std::exchange(f.lines, {}); });
        frame();
        return out;
    }
    // Turns missing focus into the word "none", so tables can compare it like any other key.
    std::string focused() { return core().focus.key.value_or("none"); }

    std::unique_ptr<Runtime<Form>> rt;
};

TEST_F(Keys, TabReachesTheFieldsAndTypingEditsTheFocusedOne) {
    // Without full keyboard access the plain buttons are no stops; "a" takes its own keys.
    const std::vector<std::pair<bool, std::string>> walk{{false, "root/name"},
                                                         {false, "root/note"},
                                                         {false, "root/a"},
                                                         {false, "root/name"},
                                                         {true, "root/a"}};
    for (const auto& [back, expected] : walk) {
        // `back` switches Shift on or off in the modifiers, so one loop walks both ways.
        press(KeyKind::Tab, Code::Tab, false, {Modifiers().with(Modifier::Shift, back)});
        EXPECT_EQ(focused(), expected) << (back ? "Shift+Tab" : "Tab");
    }
    EXPECT_TRUE(core().focus.visible);
    // Five Tabs leave three lines. The first has no focus and reaches the callback, the third
    // starts from the note and the fourth from "a". The second and fifth start from "root/name",
    // which has no key handler, and leave nothing; the callback is not reached from there.
    EXPECT_EQ(take_lines(), (std::vector<std::string>{"callback Tab", "input note Tab", "key a Tab"}))
        << "with nothing focused the window's callback hears Tab first; a focused element's or field's "
           "own handler too";

    press(KeyKind::Tab, Code::Tab); // round to the first field
    // Drops the "key a Tab" line left by the Tab that came round from "a", so the later check sees
    // what follows it.
    take_lines();
    type("h");
    type("é");
    type("llo");
    EXPECT_EQ(rt->state().name.text(), "héllo");
    press(KeyKind::Backspace, Code::Backspace);
    // Backspace removes the one character before the caret: "héllo" loses its "o".
    EXPECT_EQ(rt->state().name.text(), "héll");
    EXPECT_TRUE(core().keyboard.keys.input_edited);
    press(KeyKind::Enter, Code::Enter);
    press(KeyKind::Escape, Code::Escape);
    EXPECT_EQ(take_lines(), std::vector<std::string>{"submit name"})
        << "Enter submits the single-line field; Escape stays with the editor, not the window's callback";

    // Moves from the name to the note. The name is checked again below to show that typing changes
    // the focused field and leaves the other alone.
    press(KeyKind::Tab, Code::Tab);
    type("x");
    EXPECT_EQ(rt->state().note.text(), "x");
    EXPECT_EQ(rt->state().name.text(), "héll");
}

TEST_F(Keys, AFocusedInputHearsItsKeysBeforeItsEditorAndTheWindowAfterIt) {
    core().focus.key = "root/note";
    type("ab");
    take_lines();
    press(KeyKind::Up, Code::ArrowUp);                                // taken by the field's own handler
    press(KeyKind::Left, Code::ArrowLeft);                            // declined: the editor moves the caret
    type("c");                                                        // declined: the editor types
    key_down(core(), event(Key::command(U'k'), {Modifier::Command})); // no editor key: the window's
    frame();
    // After "ab" the caret is at the end; Left puts it between the two letters, so "c" lands there
    // and gives "acb". Had Left been taken by the field's handler, the result would be "abc".
    EXPECT_EQ(rt->state().note.text(), "acb");
    // Text keys print as "Text(..)" without their characters, while command keys print the letter.
    // Up, Left and the text have no callback line because the field's handler or its editor took
    // them.
    EXPECT_EQ(take_lines(),
              (std::vector<std::string>{"input note Up", "input note Left", "input note Text(..)",
                                        "input note Command(k)", "callback Command(k)"}));
}

TEST_F(Keys, APressMeetsTheConsumersInOrder) {
    // One press with its starting state and outcome. An empty `focus` means nothing is focused,
    // which `focus_after` spells as "none".
    struct Case {
        const char* name;
        std::optional<std::string> focus;
        bool default_button, modal;
        KeyKind key;
        Code code;
        std::vector<std::string> lines;
        std::string focus_after;
    };
    // The order of the rows matters, since focus and earlier state carry from one to the next. In
    // the first row a default button is present too, yet no "click ok" appears, because the
    // handler of "a" takes Enter first.
    const std::vector<Case> cases{
        {"the focused element's key handler first",
         "root/a",
         true,
         false,
         KeyKind::Enter,
         Code::Enter,
         {"key a Enter"},
         "root/b"},
        {"a key its handler declines goes on to the callback",
         "root/a",
         false,
         false,
         KeyKind::Escape,
         Code::Escape,
         {"key a Escape", "callback Escape"},
         "root/a"},
        {"Enter with nothing focused presses the default button",
         std::nullopt,
         true,
         false,
         KeyKind::Enter,
         Code::Enter,
         {"click ok"},
         "none"},
        {"with no default button the window's callback hears it",
         std::nullopt,
         false,
         false,
         KeyKind::Enter,
         Code::Enter,
         {"callback Enter"},
         "none"},
        {"Space activates a focused button",
         "root/b",
         false,
         false,
         KeyKind::Text,
         Code::Space,
         {"click b"},
         "root/b"},
        // The sheet opened while "b" held focus (the case before), and gives it back as it closes.
        {"Escape in a modal dismisses it",
         "root/sheet",
         false,
         true,
         KeyKind::Escape,
         Code::Escape,
         {"dismiss"},
         "root/b"},
    };
    for (const Case& c : cases) {
        rt->set_state([&](Form& f) {
            f.default_button = c.default_button;
            f.modal = c.modal;
        });
        // This frame must come before focus is written: the sheet has to open while the focus of
        // the previous case still stands, or there would be no "root/b" to give back. The default
        // button also has to be in the tree before the press.
        frame();
        core().focus.key = c.focus;
        take_lines();
        // In this table a Text key stands for Space. press() builds named keys without a
        // character, so Space is sent here by hand as text together with the character it
        // produces.
        if (c.key == KeyKind::Text) {
            key_down_with_modifiers(core(), ModifierChange::key({}, true, false, c.code),
                                    event(Key::text(" ")), U' ');
            frame();
        } else {
            press(c.key, c.code);
        }
        EXPECT_EQ(take_lines(), c.lines) << c.name;
        EXPECT_EQ(focused(), c.focus_after) << c.name;
    }
}

TEST_F(Keys, HeldEnterRepeatsOnlyWhileFocusStaysWhereItWentDown) {
    core().focus.key = "root/a";
    press(KeyKind::Enter, Code::Enter);
    ASSERT_EQ(focused(), "root/b") << "the handler moved focus on";
    press(KeyKind::Enter, Code::Enter, true);
    press(KeyKind::Enter, Code::Enter, true);
    // The key went down on "a", and focus is now on "b". A repeat that got through would add a
    // second line here.
    EXPECT_EQ(take_lines(), std::vector<std::string>{"key a Enter"}) << "repeats after the move are dropped";

    // Held in place: "a" declines Escape, and each repeat is delivered to it.
    core().focus.key = "root/a";
    press(KeyKind::Escape, Code::Escape);
    press(KeyKind::Escape, Code::Escape, true);
    // Each delivery runs the full course, from "a" to the callback. The callback's line has no
    // "repeat" suffix because it ignores the transaction.
    EXPECT_EQ(take_lines(), (std::vector<std::string>{"key a Escape", "callback Escape",
                                                      "key a Escape repeat", "callback Escape"}));
}

TEST_F(Keys, AReleaseGoesFirstToWhereTheKeyWentDown) {
    core().focus.key = "root/a";
    core().keyboard.keys.has_key_up_handlers = true;
    press(KeyKind::Escape, Code::Escape);
    // Moves focus while the key is still held, so the press target and the focused element differ
    // when the release arrives.
    core().focus.key = "root/b";
    release(KeyKind::Escape, Code::Escape);
    // The next release has no press target left: the focused element hears it.
    release(KeyKind::Escape, Code::Escape);
    // The first release goes to "a", where Escape went down, and uses up that record. The second
    // has no record and falls to the focused "b".
    EXPECT_EQ(take_lines(),
              (std::vector<std::string>{"key a Escape", "callback Escape", "up a Escape", "up b Escape"}));
}

TEST_F(Keys, ReleasesOwedToAnInputMethodAreSwallowed) {
    core().focus.key = "root/name";
    core().keyboard.keys.has_key_up_handlers = true;
    // An empty preedit is enough to count as composing, as the assertion below confirms, so no
    // real input method is needed.
    rt->set_state([](Form& f) { f.name.preedit = edit::model::Preedit{}; });
    frame();
    ASSERT_TRUE(ime_composing(core()));
    press(KeyKind::Enter, Code::Enter); // commits, by the input method's hand
    // The composition ends before the key comes up. The release must therefore be recognised from
    // what was noted at the press, as the field no longer shows a composition.
    rt->set_state([](Form& f) { f.name.preedit.reset(); });
    frame();
    // "b" has a release handler, so silence here means the release was swallowed and not merely
    // that nobody was listening.
    core().focus.key = "root/b";
    release(KeyKind::Enter, Code::Enter);
    EXPECT_EQ(take_lines(), std::vector<std::string>{})
        << "neither the committing Enter nor its release is heard";
    // The release has settled the one press that was absorbed, so the next release will be heard
    // as usual.
    EXPECT_EQ(core().keyboard.keys.absorbed_presses, 0u);
}

TEST_F(Keys, CommandVAsksAPasteForTheFocusedFieldAndItLandsOnlyThere) {
    core().focus.key = "root/name";
    const Modifiers command{Modifier::Command | Modifier::Logo};
    key_down_with_modifiers(core(), ModifierChange::key(command, true, false, Code::KeyV),
                            event(Key::command(U'v'), command), U'v');
    frame();
    // The chord records who asked and inserts nothing. The text comes later as a Paste action,
    // which the test pushes itself.
    ASSERT_TRUE(core().records.paste_target);
    EXPECT_EQ(core().records.paste_target->field, "root/name");
    EXPECT_EQ(take_lines(), std::vector<std::string>{}) << "the chord goes no further";

    core().actions.push(action::Paste{base::SecretString("pasted"), std::nullopt, "root/name"});
    frame();
    EXPECT_EQ(rt->state().name.text(), "pasted");

    // Asked for "name", answered after focus moved on: dropped, "note" untouched.
    core().focus.key = "root/note";
    core().actions.push(action::Paste{base::SecretString("late"), std::nullopt, "root/name"});
    frame();
    EXPECT_EQ(rt->state().note.text(), "");
    EXPECT_EQ(rt->state().name.text(), "pasted");

    // Nothing that takes a paste has focus: the chord is an ordinary key.
    core().focus.key = "root/b";
    // Clears the earlier request, so the check below can see only one made by this press.
    core().records.paste_target.reset();
    key_down_with_modifiers(core(), ModifierChange::key(command, true, false, Code::KeyV),
                            event(Key::command(U'v'), command), U'v');
    frame();
    EXPECT_FALSE(core().records.paste_target);
}

TEST_F(Keys, APasteLandsOnlyWhereItWasAskedFor) {
    rt->set_state([](Form& f) { f.window_paste = true; });
    frame();
    using Target = std::optional<std::optional<std::string>>;
    // The outer optional says whether the paste was asked for at all, the inner one by whom.
    // `window` holds an empty inner value, `name` holds a field key, and `scripted` is empty on
    // the outside.
    const Target window{std::optional<std::string>{}}, name{"root/name"}, scripted;
    struct Case {
        const char* name;
        std::optional<std::string> focus;
        Target target;
        std::vector<std::string> lines;
        const char* name_text;
    };
    const std::vector<Case> cases = {
        {"asked with no field focused: the root's handler", "root/b", window, {"window paste x"}, ""},
        {"for the window, but a field took focus since: dropped", "root/name", window, {}, ""},
        {"for a field that lost focus since: dropped", "root/b", name, {}, ""},
        {"for the field still focused", "root/name", name, {}, "x"},
        {"scripted, nothing focused: the window", std::nullopt, scripted, {"window paste x"}, ""},
        {"scripted, a field focused: the field", "root/name", scripted, {}, "x"},
    };
    for (const Case& c : cases) {
        // Empties the field before each case, so its text afterwards shows this paste alone;
        // otherwise the two rows that expect "x" could affect the others.
        rt->set_state([](Form& f) { f.name = edit::TextEdit(""); });
        frame();
        core().focus.key = c.focus;
        take_lines();
        core().actions.push(action::Paste{base::SecretString("x"), std::nullopt, c.target});
        frame();
        EXPECT_EQ(take_lines(), c.lines) << c.name;
        EXPECT_EQ(rt->state().name.text(), c.name_text) << c.name;
    }

    // Command-V with a button focused asks for a window paste when the root takes pastes.
    core().focus.key = "root/b";
    const Modifiers command{Modifier::Command | Modifier::Logo};
    key_down_with_modifiers(core(), ModifierChange::key(command, true, false, Code::KeyV),
                            event(Key::command(U'v'), command), U'v');
    frame();
    ASSERT_TRUE(core().records.paste_target);
    // The request exists but names no field, which is the window form of the target, as opposed to
    // no request at all.
    EXPECT_FALSE(core().records.paste_target->field);
    EXPECT_EQ(take_lines(), std::vector<std::string>{});
}

TEST_F(Keys, AFieldsOwnPasteHandlerMayTakeThePasteAndTheFieldCountsAsEdited) {
    core().focus.key = "root/note";
    // Cleared so that the check below shows the flag being set by a paste the field's own handler
    // took, without the editor's help.
    core().keyboard.keys.input_edited = false;
    core().actions.push(action::Paste{base::SecretString("!sort"), std::nullopt, std::nullopt});
    frame();
    EXPECT_EQ(rt->state().note.text(), "ran !sort") << "not inserted by the editor";
    EXPECT_TRUE(core().keyboard.keys.input_edited);
    core().actions.push(action::Paste{base::SecretString("plain"), std::nullopt, std::nullopt});
    frame();
    // "plain" has no leading "!", so the handler declines and the editor inserts it at the caret,
    // after "ran !sort".
    EXPECT_EQ(rt->state().note.text(), "ran !sortplain") << "declined: the editor inserts it";
}

TEST_F(Keys, APasteTakesHtmlInARichFieldAndTheHtmlsTextWhereNoPlainTextCame) {
    struct Case {
        const char* name;
        bool rich, secret;
        const char* plain; // "" for a clipboard that holds only HTML
        const char* text;
        bool bold;
    };
    const Case cases[] = {
        {"a plain field takes the plain text", false, false, "plain words", "plain words", false},
        {"a rich field takes the HTML", true, false, "plain words", "rich words", true},
        // The field was built secret; the program's state lost that since. It turns secret
        // again before the paste and so never sees the HTML.
        {"a secret field takes the plain text", true, true, "plain words", "plain words", false},
        {"HTML alone: a plain field takes its text", false, false, "", "rich words", false},
        {"HTML alone: a rich field takes it with its marks", true, false, "", "rich words", true},
        {"HTML alone: a secret field takes nothing", true, true, "", "", false},
    };
    for (const Case& c : cases) {
        rt->set_state([&](Form& f) {
            f.name = edit::TextEdit("");
            f.name.rich = c.rich;
            // Set before the frame, so the element on screen is built with this secrecy; the
            // handler below then changes the state alone.
            f.name.set_secure(c.secret);
        });
        frame();
        core().focus.key = "root/name";
        // Written without asking for a rebuild: the field on screen is still the one built.
        rt->run_handler([](Form& f, el_tx::Tx&) {
            f.name.secure = false;
            return false;
        });
        core().actions.push(action::Paste{base::SecretString(c.plain),
                                          base::SecretString("<b>rich words</b>"), std::nullopt});
        frame();
        EXPECT_EQ(rt->state().name.text(), c.text) << c.name;
        // Marks on the text are the sign that the HTML was used, since the plain text carries
        // none.
        EXPECT_EQ(!rt->state().name.marks.empty(), c.bold) << c.name;
        // The state was switched to not secret just before the paste, so in the secret cases this
        // shows that the paste switched it back.
        EXPECT_EQ(rt->state().name.secure, c.secret) << c.name;
        EXPECT_TRUE(core().keyboard.keys.input_edited) << c.name;
    }
}

TEST_F(Keys, AReleaseLoggedWhileASecretFieldHasFocusHidesTheKey) {
    core().log_events = true;
    core().keyboard.keys.has_key_up_handlers = true;
    // Both rounds send the same keys; only the secrecy of the note differs, so a change in the log
    // can come from nothing else.
    for (const bool secret : {false, true}) {
        rt->set_state([&](Form& f) { f.note.set_secure(secret); });
        frame();
        core().focus.key = "root/a";
        press(KeyKind::Escape, Code::Escape);
        core().focus.key = "root/note"; // the press's element still hears the release
        // The press may have logged too, so the log is emptied to leave the release as the one
        // entry compared.
        core().event_log.clear();
        release(KeyKind::Escape, Code::Escape);
        // The release is delivered to "a", yet what is logged depends on the field that has focus
        // now: its secrecy decides whether the key is named.
        EXPECT_EQ(core().event_log,
                  event_log::EventLog{secret ? "key-up [redacted]"
                                             : "key-up " + Key::named(KeyKind::Escape).debug()})
            << secret;
    }
}

TEST_F(Keys, InputMethodEventsReachTheFocusedFieldOrTheWindowsHandler) {
    namespace im = edit::ime;
    // The caret end is counted in bytes of the text, so "ka" with a caret ends at 2. Without a
    // caret it stays at 0.
    const auto preedit = [](std::string_view t, bool caret = false) {
        im::Preedit p;
        p.text.assign(t);
        p.has_cursor = caret;
        p.cursor_end = caret ? static_cast<std::uint32_t>(t.size()) : 0;
        return im::Ime{std::move(p)};
    };
    const auto commit = [](std::string_view t) {
        im::Commit c;
        c.text.assign(t);
        return im::Ime{std::move(c)};
    };
    // Events wait in the action queue until a frame takes them, so every send runs one and its
    // effect can be checked at once.
    const auto send = [&](im::Ime e) {
        core().actions.push(action::Ime{std::move(e)});
        frame();
    };

    // Into the focused field: the composition shows, the commit replaces it.
    core().focus.key = "root/name";
    send(preedit("ka", true));
    EXPECT_EQ(rt->state().name.text(), "");
    ASSERT_TRUE(rt->state().name.preedit);
    // text() holds what is committed and stays empty during the composition, while display() also
    // shows the text being composed.
    EXPECT_EQ(rt->state().name.display().text.view(), "ka");
    EXPECT_TRUE(core().keyboard.keys.swallow_release) << "the key that composed owes its release";
    // Reset by hand between events, so each check tells whether that event alone set the flag.
    core().keyboard.keys.swallow_release = false;
    send(commit("か"));
    EXPECT_EQ(rt->state().name.text(), "か");
    EXPECT_FALSE(rt->state().name.preedit);
    EXPECT_TRUE(core().keyboard.keys.swallow_release);
    core().keyboard.keys.swallow_release = false;
    send(commit(""));
    EXPECT_FALSE(core().keyboard.keys.swallow_release)
        << "an empty commit outside a composition swallows nothing";

    // Enable and disable never touch the field; without a window handler they are dropped.
    send(im::Ime{im::Enabled{}});
    EXPECT_EQ(rt->state().name.text(), "か");

    // The window's handler: the toggles, and compositions with no input focused, which it then
    // keeps until they end even when a field takes focus.
    std::vector<std::string> heard;
    // Records into a local by reference, so events must be sent while this test body is still
    // running. It takes whatever it is given.
    core().keyboard.keys.text_input_handler = [&](const el::HandlerState&, const im::Ime& e, el_tx::Tx&) {
        heard.push_back(std::holds_alternative<im::Enabled>(e)   ? "enabled"
                        : std::holds_alternative<im::Preedit>(e) ? "preedit"
                        : std::holds_alternative<im::Commit>(e)  ? "commit"
                                                                 : "other");
        return true;
    };
    send(im::Ime{im::Enabled{}});
    core().focus.key = "root/b";
    send(preedit("x"));
    EXPECT_TRUE(core().keyboard.keys.handler_composing);
    // Focus enters a field in the middle of the handler's composition. The commit that follows
    // must still go to the handler, or the composition would be split between two receivers.
    core().focus.key = "root/note";
    send(commit("x"));
    EXPECT_FALSE(core().keyboard.keys.handler_composing);
    send(commit("y"));
    // The commit of "y" is missing here because the handler's composition had already ended, so
    // that text went to the focused note.
    EXPECT_EQ(heard, (std::vector<std::string>{"enabled", "preedit", "commit"}));
    EXPECT_EQ(rt->state().note.text(), "y") << "after the handler's composition ended the field takes text";
}

} // namespace
} // namespace quarn::runtime::keys
