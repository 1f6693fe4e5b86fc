// Presses in text inputs through the real frame step: the pointer's press and drag, then the
// dispatch that places the caret in the laid-out text, selects words and lines, and extends
// the selection; and what focus tells the inputs' edit states.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "quarn/quarn/el/key_handlers.hpp"
#include "quarn/quarn/runtime/focus/focus.hpp"
#include "quarn/quarn/runtime/frame/runtime_impl.hpp"
#include "quarn/quarn/runtime/keyboard/keys.hpp"
#include "quarn/quarn/runtime/pointer/pointer.hpp"
#include "quarn/quarn/text/cursor.hpp"

namespace quarn::runtime::keys {
struct Doc {
    edit::TextEdit body{"one two three\nfour five"};
    edit::TextEdit title{"title"};
    edit::TextEdit narrow{"one two three four"};
    bool title_gone = false; // the program dropped the title's edit state
    std::vector<std::string> lines;
};
} // namespace quarn::runtime::keys

template class quarn::runtime::Runtime<quarn::runtime::keys::Doc>;

namespace quarn::runtime::keys {
namespace {

using Range = std::pair<std::uint64_t, std::uint64_t>;

// The title field (single line) on top, the body (two paragraphs) under it at y 40, and a
// button that hears modifier changes at y 140.
el::El view(const Doc& d) {
    std::vector<el::El> kids;
    kids.push_back(el::text_input(d.title, {})
                       .key("title")
                       .width(300)
                       .height(24)
                       .single_line()
                       .bind_input_state(el::make_handler<Doc, el::EditSig>(
                           [](Doc& s) { return s.title_gone ? nullptr : &s.title; })));
    kids.push_back(el::bind_edit<Doc>(el::text_input(d.body, {}).key("body").width(300).height(80),
                                      [](Doc& s) -> edit::TextEdit& { return s.body; }));
    kids.push_back(el::bind_edit<Doc>(el::text_input(d.narrow, {}).key("narrow").width(60).height(80),
                                      [](Doc& s) -> edit::TextEdit& { return s.narrow; }));
    kids.push_back(el::on_modifiers<Doc>(el::el().key("btn").width(80).height(24).focusable(true),
                                         [](Doc& s, const quarn::keys::Modifiers& m, el_tx::Tx&) {
                                             s.lines.push_back(std::string("modifiers btn") +
                                                               (m.shift() ? " shift" : "") +
                                                               (m.control() ? " ctrl" : ""));
                                             return true;
                                         }));
    return el::col().key("root").gap(16).children(std::move(kids));
}

class TextPress : public ::testing::Test {
  protected:
    void SetUp() override {
        rt = Runtime<Doc>::make(
            Doc{}, [](const Doc& d, cx::Cx&) { return view(d); }, 400, 300, 1.0f);
        frame();
    }
    RuntimeCore& core() { return rt->core(); }
    const Doc& doc() { return rt->state(); }
    void frame() { rt->frame(0); }
    std::size_t node(std::string_view path) {
        for (std::size_t i = 0; i < core().nodes.size(); ++i)
            if (core().nodes[i].path.view() == path)
                return i;
        ADD_FAILURE() << "no node " << path;
        return 0;
    }
    // A window point just right of the caret before byte `offset` of the input's laid-out text,
    // on its line.
    std::pair<float, float> at(std::string_view path, std::uint64_t offset) {
        const Node& n = core().nodes[node(path)];
        EXPECT_TRUE(n.text_cache && n.text_cache->layout) << path << " has no laid-out text";
        const auto& layout = *static_cast<const text::paragraph::Paragraph*>(n.text_cache->layout.get());
        const text::cursor::CaretRect c = text::cursor::cursor_geometry({offset}, layout, 1);
        return {n.rect.x + static_cast<float>(c.x0) + 1.0f, n.rect.y + static_cast<float>(c.y0 + c.y1) / 2};
    }
    void press(std::pair<float, float> p, double time) {
        core().time = time;
        pointer::on_primary_down(core(), p.first, p.second);
        frame();
    }
    void release(std::pair<float, float> p) {
        pointer::on_primary_up(core(), p.first, p.second);
        frame();
    }
    void click(std::pair<float, float> p, double time) {
        press(p, time);
        release(p);
    }
    void move(std::pair<float, float> p) {
        pointer::on_pointer_moved(core(), true, p.first, p.second);
        frame();
    }
    static Range selection(const edit::TextEdit& e) { return {e.anchor, e.focus}; }
    double t = 100.0; // a clock for presses that must not continue a series

    std::unique_ptr<Runtime<Doc>> rt;
};

TEST_F(TextPress, PressesPlaceTheCaretAndSelectWordsAndLines) {
    // "one two three\nfour five": a press series at byte 5 (inside "two").
    struct Case {
        const char* name;
        Range want;
    };
    const Case cases[] = {
        {"one press places the caret", {5, 5}},
        {"a second selects the word", {4, 7}},
        {"a third the line", {0, 14}},
        {"a fourth stays at the line", {0, 14}},
    };
    double t = 1.0;
    for (const Case& c : cases) {
        click(at("root/body", 5), t += 0.2);
        EXPECT_EQ(selection(doc().body), c.want) << c.name;
    }
    EXPECT_EQ(core().focus.key.value_or("none"), "root/body");
    EXPECT_FALSE(core().focus.visible) << "a press focuses without the ring";

    click(at("root/body", 16), t += 1.0);
    EXPECT_EQ(selection(doc().body), Range(16, 16)) << "a later press starts a new series in the second line";
    click(at("root/title", 2), t += 1.0);
    EXPECT_EQ(selection(doc().title), Range(2, 2)) << "the single-line field";
}

TEST_F(TextPress, DraggingExtendsByTheUnitOfThePress) {
    // A double press on "two", then a drag left into "one" and back right into "three".
    click(at("root/body", 5), 1.0);
    press(at("root/body", 5), 1.2);
    EXPECT_EQ(selection(doc().body), Range(4, 7));
    move(at("root/body", 1));
    EXPECT_EQ(selection(doc().body), Range(7, 0)) << "left: from the word's end back to the start of \"one\"";
    move(at("root/body", 10));
    EXPECT_EQ(selection(doc().body), Range(4, 13)) << "right: the word stays, \"three\" joins whole";
    release(at("root/body", 10));

    // A single press dragged moves by characters.
    press(at("root/body", 2), 3.0);
    move(at("root/body", 9));
    EXPECT_EQ(selection(doc().body), Range(2, 9));
    release(at("root/body", 9));
}

TEST_F(TextPress, AShiftPressExtendsFromTheAnchorByCharacters) {
    click(at("root/body", 2), 1.0);
    modifiers_changed(core(), ModifierChange::state(quarn::keys::Modifier::Shift));
    click(at("root/body", 16), 1.2);
    EXPECT_EQ(selection(doc().body), Range(2, 16));
    click(at("root/body", 10), 1.4);
    EXPECT_EQ(selection(doc().body), Range(2, 10)) << "a second Shift press is no double press";
    modifiers_changed(core(), ModifierChange::state({}));
}

TEST_F(TextPress, AComposingInputKeepsItsSelection) {
    click(at("root/body", 2), 1.0);
    rt->set_state([](Doc& d) {
        d.body.preedit = edit::model::Preedit{base::SecretString("か"), std::nullopt};
    });
    frame();
    click(at("root/body", 10), 2.0);
    EXPECT_EQ(selection(doc().body), Range(2, 2));
    EXPECT_FALSE(core().pointer.input_click.last) << "the click series is forgotten";
}

TEST_F(TextPress, ADragBehindAVanishedInputIsDropped) {
    const Range before = selection(doc().body);
    core().time = 1.0;
    const auto p = at("root/body", 2);
    pointer::on_primary_down(core(), p.first, p.second);
    const auto q = at("root/body", 9);
    pointer::on_pointer_moved(core(), true, q.first, q.second);
    // The press and its drag step reach a node that is no text input any more.
    core().nodes[node("root/body")].input.reset();
    frame();
    EXPECT_EQ(selection(doc().body), before);
    EXPECT_TRUE(core().pointer.input_click.queue.empty());
    EXPECT_FALSE(core().pointer.input_click.drag) << "later moves queue no drag steps";
    const std::size_t queued = core().actions.size();
    pointer::on_pointer_moved(core(), true, p.first, p.second);
    EXPECT_EQ(core().actions.size(), queued);
    pointer::on_primary_up(core(), q.first, q.second);
    frame();
    EXPECT_EQ(selection(doc().body), before);
}

TEST_F(TextPress, FocusTellsTheInputsWhetherTheyHoldIt) {
    click(at("root/title", 1), 1.0);
    EXPECT_TRUE(doc().title.focused);
    EXPECT_FALSE(doc().body.focused);

    // A composition in the body ends when focus leaves it.
    click(at("root/body", 3), 2.0);
    EXPECT_TRUE(doc().body.focused);
    EXPECT_FALSE(doc().title.focused);
    rt->set_state([](Doc& d) {
        d.body.preedit = edit::model::Preedit{base::SecretString("か"), std::nullopt};
    });
    frame();
    focus::set_focus(core(), std::string("root/btn"), true);
    EXPECT_FALSE(doc().body.focused);
    EXPECT_FALSE(doc().body.preedit);

    // The button losing focus hears every modifier released.
    modifiers_changed(core(), ModifierChange::state(quarn::keys::Modifier::Shift));
    frame();
    focus::set_focus(core(), std::nullopt, false);
    frame();
    EXPECT_EQ(doc().lines, (std::vector<std::string>{"modifiers btn shift", "modifiers btn"}));
}

TEST_F(TextPress, AFieldWhoseStateWentAwayTakesNoInput) {
    click(at("root/title", 2), 1.0);
    ASSERT_EQ(core().focus.key.value_or("none"), "root/title");
    // The program drops the state between frames; keys, text, the input method and presses
    // that still name the field reach nothing and stop nothing.
    rt->set_state([](Doc& d) { d.title_gone = true; });
    key_down(core(), quarn::keys::KeyEvent(quarn::keys::Key::text("x"), {}));
    key_down_with_modifiers(core(), ModifierChange::key({}, true, false, quarn::keys::Code::End),
                            quarn::keys::KeyEvent(quarn::keys::Key::named(quarn::keys::KeyKind::End), {}),
                            NO_CHARACTER);
    edit::ime::Commit c;
    c.text.assign("y");
    core().actions.push(action::Ime{edit::ime::Ime{std::move(c)}});
    const auto p = at("root/title", 1);
    pointer::on_primary_down(core(), p.first, p.second);
    pointer::on_primary_up(core(), p.first, p.second);
    frame();
    EXPECT_EQ(doc().title.text(), "title");
}

TEST_F(TextPress, LineKeysFollowTheWrappedLinesShown) {
    // "one two three four" wraps in 60 points as "one two ", "three ", "four": from inside
    // "three", Home, End and Down move by the lines on screen, not by the paragraph.
    const auto layout = [&] {
        const Node& n = core().nodes[node("root/narrow")];
        return static_cast<const text::paragraph::Paragraph*>(n.text_cache->layout.get());
    };
    ASSERT_EQ(layout()->lines().size(), 3u) << "the fixture's text wraps in three lines";
    const auto key = [&](quarn::keys::KeyKind k, quarn::keys::Code code) {
        click(at("root/narrow", 10), t += 1.0);
        key_down_with_modifiers(core(), ModifierChange::key({}, true, false, code),
                                quarn::keys::KeyEvent(quarn::keys::Key::named(k), {}), NO_CHARACTER);
        frame();
        return doc().narrow.focus;
    };
    EXPECT_EQ(key(quarn::keys::KeyKind::Home, quarn::keys::Code::Home), 8u);
    EXPECT_EQ(key(quarn::keys::KeyKind::End, quarn::keys::Code::End), 14u);
    EXPECT_GE(key(quarn::keys::KeyKind::Down, quarn::keys::Code::ArrowDown), 14u);
    EXPECT_LE(key(quarn::keys::KeyKind::Up, quarn::keys::Code::ArrowUp), 8u);
}

} // namespace
} // namespace quarn::runtime::keys
