// A window's keys moving a real playground attached to its runtime: the key path asks the
// playground's own answers, the requests they queue reach its update on the next frame, and
// selection, focus area and variant follow a key script as a person would type it.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "quarn/quarn/playground/live/playground.hpp"
#include "quarn/quarn/playground/live/route.hpp"
#include "quarn/quarn/runtime/frame/runtime_impl.hpp"
#include "quarn/quarn/runtime/keyboard/keys.hpp"
#include "quarn/quarn/runtime/keyboard/playground_keys.hpp"

namespace quarn::runtime::keys::route {
// Serves twice: as the state of the window itself, and as the state that init makes for the
// playground's scenes.
struct Desk {
    std::vector<std::string> lines;
};
} // namespace quarn::runtime::keys::route

template class quarn::runtime::Runtime<quarn::runtime::keys::route::Desk>;

namespace quarn::runtime::keys::route {
namespace {

using quarn::keys::Key;
using quarn::keys::KeyKind;

el::El button(std::string_view key) { return el::el().key(key).width(40).height(20).focusable(true); }

// The side column's controls beside a stage.
el::El view(const Desk&) {
    // The order of the children matters to the script: Tab enters the column at "dark", and Down
    // then goes to "wide" and wraps back to "dark".
    return el::col()
        .key("root")
        .child(el::col().key("playground-side").child(button("dark")).child(button("wide")))
        .child(el::col().key("playground-stage-1").child(button("card")));
}

class PlaygroundRoute : public ::testing::Test {
  protected:
    void SetUp() override {
        playground::PlaygroundSpec spec;
        spec.stories = {{"Button", nullptr, {}}};
        // Both variants belong to the same scene, which gives the script a second choice to switch
        // to there.
        spec.variants = {{"Review/Empty", "Dark", nullptr}, {"Review/Empty", "Wide", nullptr}};
        playground::AppScenes scenes;
        // The part before the slash becomes a header of its own in the navigator, so the script
        // needs two steps to get from Inbox to Review/Empty.
        scenes.scenes = {{"Inbox", nullptr}, {"Review/Empty", nullptr}};
        scenes.init = [](playground::TimeContext) { return playground::Owned::make(Desk{}); };
        p = playground::Playground::make(std::move(spec), std::move(scenes), false);
        // Queued before the first frame, so the playground is open with Inbox loaded by the time a
        // test body starts.
        p.pending.push_back(playground::request::Open{});

        rt = Runtime<Desk>::make(
            Desk{}, [](const Desk& d, cx::Cx&) { return view(d); }, 400, 300, 1.0f);
        playground::live::attach(p, route, record);
        core().playground = &record;
        frame();
    }
    RuntimeCore& core() { return rt->core(); }
    void frame() { rt->frame(0); }
    // One key, then the frame after, whose playground turn applies what the key queued.
    void press(Key k, bool repeat = false) {
        key_down_with_modifiers(core(), ModifierChange::key({}, true, repeat, Code::KeyQ), KeyEvent(k, {}),
                                NO_CHARACTER);
        frame();
        frame();
    }
    // Puts the whole visible state in one string, so a step that changes something it should not
    // fails as well. With a header focused, the variant still comes from the selected entry, which
    // the header does not replace.
    std::string where() {
        const std::string focus = core().focus.key.value_or("-");
        const std::string at = p.model.focused_header ? "header " + *p.model.focused_header
                                                      : p.model.entries[p.model.selected].name;
        return at + " | " + focus + " | variant " + std::to_string(p.model.variant_choice[p.model.selected]) +
               " | loads " + std::to_string(p.load_count) + (p.open() ? "" : " | closed");
    }

    playground::Playground p;
    // Built from p, so p has to be declared first. rt comes last and is destroyed before the
    // record its core points at.
    playground::live::Route route{p};
    runtime::cx::StoryStates record;
    std::unique_ptr<Runtime<Desk>> rt;
};

TEST_F(PlaygroundRoute, AKeyScriptMovesSelectionFocusAndVariant) {
    ASSERT_EQ(where(), "Inbox | - | variant 0 | loads 1");
    struct Step {
        Key key;
        bool repeat;
        const char* after;
    };
    // Each row starts where the one above ended, so the order is part of the test. The load count
    // tells moves from loads: the header leaves it at 1, Review/Empty makes it 2, the key 2 picks
    // choice 1 and makes it 3, and r makes it 4. A held r adds none. The first Escape only leaves
    // the side column; the second closes the playground and puts the choice back to 0.
    const Step steps[] = {
        {Key::named(KeyKind::Down), false, "header Review | - | variant 0 | loads 1"},
        {Key::text("j"), false, "Review/Empty | - | variant 0 | loads 2"},
        {Key::named(KeyKind::Tab), false, "Review/Empty | root/playground-side/dark | variant 0 | loads 2"},
        {Key::named(KeyKind::Down), false, "Review/Empty | root/playground-side/wide | variant 0 | loads 2"},
        {Key::named(KeyKind::Down), false, "Review/Empty | root/playground-side/dark | variant 0 | loads 2"},
        {Key::text("2"), false, "Review/Empty | root/playground-side/dark | variant 1 | loads 3"},
        {Key::named(KeyKind::Escape), false, "Review/Empty | - | variant 1 | loads 3"},
        {Key::text("r"), false, "Review/Empty | - | variant 1 | loads 4"},
        {Key::text("r"), true, "Review/Empty | - | variant 1 | loads 4"},
        {Key::named(KeyKind::Escape), false, "Review/Empty | - | variant 0 | loads 4 | closed"},
    };
    for (const Step& s : steps) {
        press(s.key, s.repeat);
        EXPECT_EQ(where(), s.after) << s.key.debug() << (s.repeat ? " repeat" : "");
    }
    // The script went through the side column, so this shows that leaving it also reset the area
    // in the playground itself, which where() does not print.
    EXPECT_EQ(p.focus_area, playground_controls::FocusArea::List);
}

} // namespace
} // namespace quarn::runtime::keys::route
