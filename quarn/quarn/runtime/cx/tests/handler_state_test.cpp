#include "quarn/quarn/runtime/cx/handler_state.hpp"

#include <gtest/gtest.h>

namespace quarn::runtime::cx {
namespace {

struct App {
    int n = 0;
};

// Two leading entries (the playground's own), then two application stories: the first makes
// its state from its argument, the second has no state of its own.
struct Fixture {
    App app{1};
    App held{2};
    App story{3};
    int argument = 7;
    playground_controls::Controls controls;
    StoryStates p;

    Fixture() {
        p.controls = &controls;
        p.leading = 2;
        p.stories.push_back({[this](void* arg) {
            story.n = *static_cast<int*>(arg);
            return StateRef::of(story);
        }});
        p.stories.push_back({});
        p.arguments = {&argument, &argument};
    }
};

TEST(HandlerState, PicksTheShownStorysStateElseTheApplications) {
    struct Case {
        const char* what;
        std::optional<std::size_t> shown;
        bool held;
        bool missing_argument;
        int want;
    };
    const Case cases[] = {
        {"no story shown", std::nullopt, false, false, 1},
        {"a held state wins", 2, true, false, 2},
        {"the story's callback with its argument", 2, false, false, 7},
        {"an entry before the application's stories", 1, false, false, 1},
        {"a story without a callback", 3, false, false, 1},
        {"past the stories", 4, false, false, 1},
        {"no argument stored", 2, false, true, 1},
    };
    for (const Case& c : cases) {
        Fixture f;
        f.p.shown = c.shown;
        if (c.held)
            f.p.held = StateRef::of(f.held);
        if (c.missing_argument)
            f.p.arguments = {nullptr};
        const el::HandlerState st = handler_state(StateRef::of(f.app), &f.p);
        EXPECT_EQ(el::choose_state<App>(st).n, c.want) << c.what;
        EXPECT_EQ(&el::choose_state<playground_controls::Controls>(st), &f.controls) << c.what;
    }
}

TEST(HandlerState, WithoutAPlaygroundItIsTheApplicationAlone) {
    App app{1};
    const el::HandlerState st = handler_state(StateRef::of(app), nullptr);
    EXPECT_EQ(st.primary, &app);
    EXPECT_EQ(st.secondary, nullptr);
}

} // namespace
} // namespace quarn::runtime::cx
