// The application spec: its state and scene, where the tooling options come from, which
// window a --scene reaches, and the title-bar inset.

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "quarn/quarn/host/launch.hpp"
#include "quarn/quarn/testing/death.hpp"
#include "quarn/quarn/window/tests/fake_loop.hpp"
#include "quarn/quarn/window/windows.hpp"

namespace app_spec_cases {

using namespace quarn::app;
using namespace quarn::host;
using quarn::window::testing::FakeLoop;

// State of the specs under test. init() makes value 1, so 1 means that no scene ran, while 10 and
// 0 are what the scenes leave.
struct Counter {
    int value = 0;
    std::string scene_seen;
};

// Shared by the tests here, so a test that checks it clears it first.
std::vector<std::string> g_inits; // one entry per init: the scene it was given, or "-"

Counter init(std::optional<std::string_view> scene) {
    g_inits.push_back(scene ? std::string(*scene) : "-");
    return Counter{1, scene ? std::string(*scene) : ""};
}

// Both scenes overwrite the 1 from init(). "empty" writes 0 itself, so its result differs from a
// launch without a scene.
const Scene<Counter> SCENES[] = {
    {"ten", [](Counter& c) { c.value = 10; }},
    {"empty", [](Counter& c) { c.value = 0; }},
};

AppSpec<Counter> counter_spec() {
    AppSpec<Counter> spec;
    spec.name = "Counter";
    spec.init = init;
    spec.scenes = SCENES;
    spec.size = {640, 400};
    return spec;
}

TEST(LaunchState, RunsInitThenTheChosenScene) {
    struct Case {
        std::optional<std::string_view> scene;
        int value;
    };
    // The values show the order: for "ten", init() gives 1 and the scene then makes it 10. The
    // other way round it would end at 1.
    const Case cases[] = {{std::nullopt, 1}, {"ten", 10}, {"empty", 0}};
    for (const auto& c : cases) {
        auto ls = launch_state(counter_spec(), c.scene);
        EXPECT_EQ(ls.state.value, c.value) << (c.scene ? *c.scene : "no scene");
        EXPECT_EQ(ls.view.name, "Counter");
        EXPECT_EQ(ls.view.size, (std::pair<float, float>{640, 400}));
    }
}

TEST(LaunchState, TheInitClosureReplacesInit) {
    g_inits.clear();
    auto spec = counter_spec();
    auto owned = std::make_unique<int>(41);
    // The closure owns a move-only pointer, so the spec holding it has to be moved into
    // launch_state(). 41 + 1 = 42 can't be mistaken for the 1 of init(), which is still set in the
    // spec but isn't called.
    spec.init_closure = [owned = std::move(owned)](std::optional<std::string_view>) {
        return Counter{*owned + 1, ""};
    };
    auto ls = launch_state(std::move(spec), std::nullopt);
    EXPECT_EQ(ls.state.value, 42);
    EXPECT_TRUE(g_inits.empty());
}

TEST(LaunchState, AnUnknownSceneListsTheScenesAndExits2) {
    // The exit would end the test program itself, so the call goes through run_child(), which
    // hands back the status and the error text.
    Death d = run_child([] { (void)launch_state(counter_spec(), std::string_view("nine")); });
    EXPECT_EQ(d.status, 2);
    EXPECT_EQ(d.err, "no scene nine; scenes: ten, empty\n");
}

TEST(LaunchArgs, TheSpecsOwnListReplacesTheProcessArgumentsOnce) {
    auto spec = counter_spec();
    spec.args = std::vector<std::string>{"--scene", "ten", "--window", "side"};
    auto args = launch_args(spec);
    EXPECT_EQ(args.scene, "ten");
    EXPECT_EQ(args.window, "side");
    EXPECT_FALSE(spec.args); // taken: later readers keep what they were given

    // The list was taken above, so this factory has none of its own and the options it is given
    // stand.
    SpecFactory<Counter> factory(std::move(spec), "main", false);
    quarn::window::RunOptions given;
    given.scene = "empty";
    EXPECT_EQ(factory.run_options(given).scene, "empty");

    auto own = counter_spec();
    // With its list still in place, the spec's "ten" beats the "empty" it is given.
    own.args = std::vector<std::string>{"--scene", "ten"};
    SpecFactory<Counter> with_list(std::move(own), "main", false);
    EXPECT_EQ(with_list.run_options(given).scene, "ten");
}

TEST(TitlebarInset, FollowsTheChrome) {
    struct Case {
        quarn::tooling::Chrome chrome;
        float inset;
    };
    const Case cases[] = {
        {{std::nullopt, false, false}, 0},
        {{std::nullopt, true, false}, 67},
        {{std::pair<float, float>{25, 25}, true, true}, 85},
    };
    for (const auto& c : cases) {
        auto spec = counter_spec();
        spec.chrome = c.chrome;
        EXPECT_EQ(spec.chrome.titlebar_inset(), c.inset);
    }
}

// The launcher of a main window and a secondary "side" window, run by the handler.
std::vector<std::string> scenes_reaching_windows(quarn::tooling::args::Args args) {
    // Dropping the entries of an earlier run leaves one per window of this run, the main window's
    // first.
    g_inits.clear();
    auto spec = counter_spec();
    spec.windows.push_back(secondary_window(counter_spec(), "side"));
    FakeLoop loop;
    quarn::window::Windows w(args.run_options(), std::make_unique<SpecLauncher<Counter>>(std::move(spec)),
                             {});
    w.resumed(loop);
    return g_inits;
}

TEST(SceneArgument, ReachesOnlyTheMainWindowUnlessWindowNamesAnother) {
    quarn::tooling::args::Args args;
    args.scene = "ten";
    EXPECT_EQ(scenes_reaching_windows(args), (std::vector<std::string>{"ten", "-"}));
    args.window = "side";
    // Naming "side" adds that window; the main one still gets the scene.
    EXPECT_EQ(scenes_reaching_windows(args), (std::vector<std::string>{"ten", "ten"}));
}

} // namespace app_spec_cases
