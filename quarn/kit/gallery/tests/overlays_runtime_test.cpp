// The overlays page through the real frame step: a click on the menu's trigger opens it, the
// arrow keys move among its enabled rows, Return chooses, Escape and the scrim close it (the
// list fades out rather than vanishing), focus comes back to the trigger; an open dialog keeps
// Tab inside and takes or ignores clicks outside as it is told.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "quarn/kit/gallery/gallery.hpp"
#include "quarn/quarn/runtime/focus/focus.hpp"
#include "quarn/quarn/runtime/frame/runtime_impl.hpp"
#include "quarn/quarn/runtime/keyboard/keys.hpp"
#include "quarn/quarn/runtime/pointer/pointer.hpp"
#include "quarn/quarn/testing/fonts/fonts.hpp"
#include "quarn/themes/meridane/meridane.hpp"

// Explicit instantiation generates each member whose definition is visible here, including those
// that no test calls.
template class quarn::runtime::Runtime<quarn_kit::gallery::GalleryState>;

namespace {

using namespace quarn::runtime;
using quarn::keys::Key;
using quarn::keys::KeyEvent;
using quarn::keys::KeyKind;
using quarn_kit::gallery::GalleryState;
using Code = quarn::runtime::keys::Code;

// Each test gets its own runtime and state from SetUp. The helpers hand input to the core and then
// run frames, so the tree is rebuilt before a test looks at it. Pointers from node() point into
// the core's node list, so look a node up again after a frame instead of keeping the pointer.
class Overlays : public ::testing::Test {
  protected:
    void SetUp() override {
        // Static, so the fonts are set up once for the whole run, before the first text system is
        // made, and the result outlives every test.
        static const auto dir = quarn::testing::fonts::use_standard_fonts();
        GalleryState s;
        s.page = "overlays";
        // With these overlays closed at the start, a test that finds one open knows its own input
        // opened it.
        s.popover_open = s.menu_open = s.legacy_menu_open = s.select_open = s.edge_popover_open = false;
        s.submenu_open = false;
        auto text = quarn::testing::fonts::standard_text_system();
        // The window is 1040 by 680, and the fixed click positions in the tests depend on that
        // size.
        rt = Runtime<GalleryState>::with_text(
            std::move(s),
            [](const GalleryState& st, cx::Cx&) {
                return quarn_kit::gallery::view(st, quarn_theme_meridane::kit(false));
            },
            std::move(text), 1040, 680, 1.0f);
        // The first frame builds the nodes, so a test can look them up at once.
        frame();
    }
    RuntimeCore& core() { return rt->core(); }
    void frame(double dt = 0) { rt->frame(dt); }
    // Frames until nothing moves.
    void settle() {
        // Stops at the first frame that reports no more work, or after 240 frames of 1/60 s, which
        // is 4 s of animation time. The cap keeps an endless animation from hanging the run;
        // reaching it is not reported as a failure.
        for (int i = 0; i < 240 && rt->frame(1.0 / 60); ++i) {
        }
    }
    // Compares the node's own key, not its path, so when a key occurs twice the earlier node in
    // the list wins. Gives null when there is none, which the tests use to show that an overlay is
    // gone.
    const Node* node(std::string_view key) const {
        for (const Node& n : rt->core().nodes)
            if (n.key == key)
                return &n;
        return nullptr;
    }
    void click(std::string_view key) {
        const Node* n = node(key);
        // A failed assertion returns from this helper only; the calling test carries on.
        ASSERT_NE(n, nullptr) << key;
        click_at((n->rect.x + n->rect.right()) / 2, (n->rect.y + n->rect.bottom()) / 2);
    }
    // Move, press and release all arrive before a single frame runs. The settling afterwards also
    // finishes any fade, so a test that must see a closing list midway cannot use this.
    void click_at(float x, float y) {
        pointer::on_pointer_moved(core(), true, x, y);
        pointer::on_primary_down(core(), x, y);
        pointer::on_primary_up(core(), x, y);
        frame();
        settle();
    }
    // The release goes through the same call as the press, with the first flag false. The frame
    // between them lets the tree be rebuilt from what the press changed before the release
    // arrives. Both frames advance time by 0 s, so animations don't move on.
    void press(KeyKind k, Code code, bool shift = false) {
        const auto m = quarn::keys::Modifiers().with(quarn::keys::Modifier::Shift, shift);
        quarn::runtime::keys::key_down_with_modifiers(
            core(), quarn::runtime::keys::ModifierChange::key(m, true, false, code),
            KeyEvent(Key::named(k), m), quarn::runtime::keys::NO_CHARACTER);
        frame();
        quarn::runtime::keys::key_down_with_modifiers(
            core(), quarn::runtime::keys::ModifierChange::key(m, false, false, code),
            KeyEvent(Key::named(k), m), quarn::runtime::keys::NO_CHARACTER);
        frame();
    }
    // Unlike the named keys of press(), Space goes in as a text key along with its character.
    void space() {
        quarn::runtime::keys::key_down_with_modifiers(
            core(), quarn::runtime::keys::ModifierChange::key({}, true, false, Code::Space),
            KeyEvent(Key::text(" "), {}), U' ');
        frame();
        quarn::runtime::keys::key_down_with_modifiers(
            core(), quarn::runtime::keys::ModifierChange::key({}, false, false, Code::Space),
            KeyEvent(Key::text(" "), {}), U' ');
        frame();
    }
    // The key of the focused node, its last path segment.
    std::string focused() const {
        const auto& k = rt->core().focus.key;
        if (!k)
            return "none";
        // A key without a slash comes back whole: rfind gives npos, and adding 1 wraps it to 0.
        return k->substr(k->rfind('/') + 1);
    }
    std::vector<std::string> log() const { return rt->state().log; }

    std::unique_ptr<Runtime<GalleryState>> rt;
};

TEST_F(Overlays, AClickOnTheTriggerOpensTheMenuUnderIt) {
    EXPECT_EQ(node("file-menu"), nullptr);
    click("file-button");
    ASSERT_TRUE(rt->state().menu_open);
    const Node* list = node("file-menu");
    ASSERT_NE(list, nullptr);
    const Node* trigger = node("file-trigger");
    EXPECT_EQ(list->rect.y, trigger->rect.bottom() + 4) << "under its trigger, found by key";
    EXPECT_EQ(list->rect.x, trigger->rect.x);
    const Node* sub = node("file-item6");
    EXPECT_EQ(sub->rect.height, 28.0f);
}

TEST_F(Overlays, TheKeysMoveAmongEnabledRowsChooseAndGiveFocusBackToTheTrigger) {
    // With focus on the trigger, Space opens the menu; focus enters it on the checked row.
    focus::set_focus(core(), std::string(node("edit-button")->path.view()), true);
    frame();
    space();
    ASSERT_TRUE(rt->state().legacy_menu_open);
    EXPECT_EQ(focused(), "edit-item5") << "Wrap lines, the checked row";
    settle();

    // The legacy menu's rows: label0, New card 1, Find 2, Locked 3 (disabled), sep4, Wrap lines 5,
    // Show hidden 6, Export as 7.
    const std::pair<KeyKind, Code> down{KeyKind::Down, Code::ArrowDown}, up{KeyKind::Up, Code::ArrowUp};
    std::vector<std::string> walk;
    // From row 5, two Downs reach 6 and 7 and two Ups return to 5. The next Up passes sep4 and the
    // disabled row 3 to land on 2, and the last reaches 1.
    for (const auto& [kind, code] : {down, down, up, up, up, up}) {
        press(kind, code);
        walk.push_back(focused());
    }
    EXPECT_EQ(walk, (std::vector<std::string>{"edit-item6", "edit-item7", "edit-item6", "edit-item5",
                                              "edit-item2", "edit-item1"}))
        << "over the separator and the disabled row";
    // Focus was left on row 1, so one Down puts it on row 2, Find, which Enter then chooses.
    press(KeyKind::Down, Code::ArrowDown);
    press(KeyKind::Enter, Code::Enter);
    EXPECT_EQ(log(), (std::vector<std::string>{"chose Find"}));
    EXPECT_FALSE(rt->state().legacy_menu_open);
    // The state closes at once but the list's node stays while it fades, so its absence can be
    // checked only after settling.
    settle();
    EXPECT_EQ(node("edit-menu"), nullptr);
    EXPECT_EQ(focused(), "edit-button") << "focus is back on the trigger";
}

TEST_F(Overlays, EscapeOrTheScrimClosesTheMenuAndTheListFadesOut) {
    // Both passes share one runtime, so the log gathers one entry from each and is compared once
    // at the end.
    for (bool escape : {true, false}) {
        click("file-button");
        ASSERT_TRUE(rt->state().menu_open);
        settle();
        if (escape) {
            press(KeyKind::Escape, Code::Escape);
        } else {
            const Node* scrim = node("file-scrim");
            ASSERT_NE(scrim, nullptr);
            // Sent step by step because click_at would settle, and the fade would be over before
            // the check below could see it.
            pointer::on_pointer_moved(core(), true, 900, 600);
            pointer::on_primary_down(core(), 900, 600);
            pointer::on_primary_up(core(), 900, 600);
            frame();
        }
        EXPECT_FALSE(rt->state().menu_open) << escape;
        // Six frames of 1/60 s make the 0.1 s; the frames run while closing the menu added no
        // time.
        for (int i = 0; i < 6; ++i)
            frame(1.0 / 60);
        const Node* leaving = node("file-menu");
        ASSERT_NE(leaving, nullptr) << "still there 0.1 s later, fading";
        settle();
        EXPECT_EQ(node("file-menu"), nullptr) << escape;
    }
    EXPECT_EQ(log(), (std::vector<std::string>{"menu closed", "menu closed"}));
}

TEST_F(Overlays, AnOpenDialogKeepsTabInsideAndTakesClicksOutsideOnlyWhenAsked) {
    for (bool outside : {false, true}) {
        // Clearing the log lets each pass expect only its own entries, and the frame that follows
        // rebuilds the page with the new setting before the click.
        rt->set_state([&](GalleryState& s) {
            s.dialog_dismiss_outside = outside;
            s.log.clear();
        });
        frame();
        click("dialog-button");
        ASSERT_TRUE(rt->state().dialog_open);
        std::vector<std::string> stops;
        // Four Tabs against three accepted keys: at least one stop must repeat, so focus has to
        // come round inside the dialog instead of leaving after the last button.
        for (int i = 0; i < 4; ++i) {
            press(KeyKind::Tab, Code::Tab);
            stops.push_back(focused());
        }
        for (const std::string& s : stops)
            EXPECT_TRUE(s == "close" || s == "cancel" || s == "delete") << s;

        click_at(20, 660);
        EXPECT_EQ(rt->state().dialog_open, !outside) << outside;
        if (!outside) {
            EXPECT_EQ(log(), std::vector<std::string>{}) << "the click does nothing at all";
            press(KeyKind::Escape, Code::Escape);
            EXPECT_FALSE(rt->state().dialog_open) << "Escape still closes it";
        }
        // One entry in either pass: from Escape when outside clicks are ignored, from the click
        // itself when they are taken.
        EXPECT_EQ(log(), (std::vector<std::string>{"dialog closed"}));
        settle();
    }
}

TEST_F(Overlays, AClickOutsideTheSelectsListClosesIt) {
    click("deck-trigger");
    ASSERT_TRUE(rt->state().select_open);
    ASSERT_NE(node("deck-content"), nullptr);
    // A click on a row picks it. The list is then opened again, so that the click outside has an
    // open list to close.
    click("option1");
    EXPECT_EQ(rt->state().deck, "Greek");
    click("deck-trigger");
    ASSERT_TRUE(rt->state().select_open);
    click_at(1000, 600);
    EXPECT_FALSE(rt->state().select_open);
}

} // namespace
