// The playground with its entries running: which state input reaches, the requests an update
// applies (opening, closing, selecting, replaying, variants, a failed OpenAt), the triggers a
// load fires, and its answers to the window's key path.

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "quarn/quarn/playground/live/playground.hpp"
#include "quarn/quarn/playground/live/route.hpp"

namespace quarn::playground {

using quarn::playground_controls::FocusArea;
using quarn::playground_controls::PlaygroundRequest;
using quarn::runtime::cx::KeyStep;
using quarn::runtime::cx::StateRef;
namespace {

using keys::Key;
using keys::KeyEvent;
using keys::KeyKind;
using keys::Modifier;

// Stands for the program's state. A scene has an App of its own, separate from the fixture's, so
// the cases can tell which of the two was written to.
struct App {
    std::string scene = "none";
    std::vector<std::string> lines;
};
// The state a counter story makes. serial numbers the states one story object has made, starting
// at 1.
struct Counter {
    std::uint32_t variant = 0;
    int serial = 0;
};
struct Handles {}; // what a counter story's handlers run on

// A live story that counts the states it made and notes what it is told.
struct CounterStory : LiveStory {
    int made = 0;
    std::vector<std::string> heard;
    Handles handles;

    Owned make_state(StateRef, std::uint32_t variant, TimeContext) override {
        heard.push_back(current_time() ? "made with a clock" : "made without a clock");
        return Owned::make(Counter{variant, ++made});
    }
    // Handlers and pointers get the handles rather than the Counter, so a test can tell by address
    // that the story chose the target.
    StateRef handler_state(Owned&) override { return StateRef::of(handles); }
    StateRef pointer_target(Owned&) override { return StateRef::of(handles); }
    // Takes Up and refuses other keys, which lets a test tell the story's own answer from the
    // playground's.
    bool key(Owned&, const KeyEvent& e, el_tx::Tx&) override { return e.key.kind() == KeyKind::Up; }
    void trigger(Owned&, std::string_view key, double) override {
        heard.push_back("trigger " + std::string(key));
    }
    void leave(Owned&) override { heard.push_back("leave"); }
    bool wants_tick() const override { return true; }
    bool tick(Owned&, el_tx::Tx&, double) override {
        heard.push_back("tick");
        return true;
    }
    std::vector<std::string> variants() const override { return {"small", "large"}; }
};

// The cast is unchecked, so the reference must point to an App: the fixture's or a scene's, never
// a story's Counter or Handles.
App& app_of(StateRef s) { return *static_cast<App*>(s.data); }

class LivePlayground : public ::testing::Test {
  protected:
    void SetUp() override { build({}); }
    // Replaces the whole playground, so a case that needs its own spec, or a fresh start within a
    // loop, calls this again after SetUp.
    void build(PlaygroundSpec spec) {
        auto [full, scenes] = parts(std::move(spec));
        p = Playground::make(std::move(full), std::move(scenes), false);
    }
    // The spec and scenes every case shares, around what a case brings.
    std::pair<PlaygroundSpec, AppScenes> parts(PlaygroundSpec spec) {
        // A new story object each time, so made and heard start over with every build. The list of
        // scenes left is not cleared.
        story = std::make_shared<CounterStory>();
        spec.stories = {{"Counter", story, {}}, {"Button", nullptr, {}}};
        // Appended rather than assigned, so triggers a case put in its spec are kept. The stories
        // above and the leave hook below replace whatever the case brought.
        spec.triggers.push_back({"Inbox", "Refresh",
                                 std::make_shared<const std::function<void(StateRef, el_tx::Tx&)>>(
                                     [](StateRef s, el_tx::Tx&) { app_of(s).lines.push_back("r"); }),
                                 "r", 0});
        // Notes the scene's own name field, which proves that the hook was handed the state of the
        // scene being left and not a new one.
        spec.leave_hook = [this](StateRef scene, StateRef) { left.push_back(app_of(scene).scene); };
        AppScenes scenes;
        scenes.scenes = {{"Inbox", [](StateRef s) { app_of(s).scene = "inbox"; }},
                         {"Review/Empty", [](StateRef s) { app_of(s).scene = "empty"; }}};
        // A scene starts from a default App, whose name is "none" until that scene's function
        // above sets it.
        scenes.init = [](TimeContext) { return Owned::make(App{}); };
        scenes.tick = [](StateRef s, el_tx::Tx&, double) {
            app_of(s).lines.push_back("tick");
            // Reports no work, so when live::tick returns true with a scene shown, the cause is a
            // timer that ran and not this tick.
            return false;
        };
        return {std::move(spec), std::move(scenes)};
    }
    // Queues the typed request directly, without the wire record, and applies it at once at time
    // 1.0. Timers made by the load are therefore due from 1.0 on.
    void request(Request r) {
        p.pending.push_back(std::move(r));
        live::update(p, StateRef::of(app), 1.0);
    }
    // The name must exist, as the result is dereferenced unchecked. The index counts all entries,
    // scenes before stories: Inbox 0, Review/Empty 1, Counter 2, Button 3.
    std::size_t entry(std::string_view name) { return *p.model.find_entry(name, p.model.display); }

    App app;
    std::shared_ptr<CounterStory> story;
    std::vector<std::string> left;
    Playground p;
};

TEST_F(LivePlayground, InputReachesTheShownEntrysState) {
    struct Row {
        const char* name;
        std::function<void()> set;
        const char* input;    // "app", "scene", "story", "none"
        const char* handlers; // input target
        bool forwards;
    };
    // Always willing to forward, so a false in the last column below comes from the playground's
    // own state and not from this hook.
    p.key_forward = [](StateRef) { return true; };
    // Names a target by comparing addresses. The scene is tested only while one is loaded, since
    // p.scene is empty when the playground is closed or shows a story.
    const auto what = [&](std::optional<StateRef> s) -> std::string {
        if (!s)
            return "none";
        if (s->data == &app)
            return "app";
        if (p.scene && s->data == p.scene->state.ref.data)
            return "scene";
        if (s->data == &story->handles)
            return "story";
        return "other";
    };
    // The rows run in order on one playground, each starting where the last left off, so they
    // can't be reordered: the fourth drops the state that the third made. With that state gone,
    // handlers fall back to the program while input still reaches nothing.
    const std::vector<Row> rows = {
        {"closed", [] {}, "app", "app", false},
        {"a scene shown", [&] { request(request::Open{"Inbox"}); }, "scene", "scene", true},
        {"a live story with its state", [&] { request(request::Select{entry("Counter")}); }, "none", "story",
         false},
        {"a live story whose state is gone", [&] { p.story_states[0].reset(); }, "none", "app", false},
        {"a static page", [&] { request(request::Select{entry("Button")}); }, "app", "app", true},
    };
    for (const Row& r : rows) {
        r.set();
        EXPECT_EQ(what(p.input_state(StateRef::of(app))), r.input) << r.name;
        EXPECT_EQ(what(p.input_target(StateRef::of(app))), r.handlers) << r.name;
        EXPECT_EQ(what(p.pointer_target(StateRef::of(app))), r.handlers) << r.name;
        EXPECT_EQ(p.call_on_target(StateRef::of(app)), r.forwards) << r.name;
    }
}

TEST_F(LivePlayground, OpeningLoadsTheSelectionAndFiresItsReplay) {
    ASSERT_EQ(p.model.entries[p.model.selected].name, "Inbox");
    EXPECT_FALSE(p.scene) << "nothing runs before it opens";
    request(request::Open{});
    ASSERT_TRUE(p.scene);
    EXPECT_EQ(app_of(p.scene->state.ref).scene, "inbox");
    ASSERT_EQ(p.scene->timers.size(), 1u) << "the scene's r trigger is queued, due now";
    el_tx::Tx tx;
    // The trigger runs as a timer and not within the update, so its line appears only once the due
    // timers are run.
    EXPECT_TRUE(stage::run_due_timers(p.scene->state.ref.data, p.scene->timers, tx, p.now));
    EXPECT_EQ(app_of(p.scene->state.ref).lines, std::vector<std::string>{"r"});
    EXPECT_TRUE(app.lines.empty()) << "the program's own state is untouched";

    // Past the last entry: the last one, never a read past the table.
    request(request::Select{99});
    // With four entries, 99 ends at index 3, Button. That is a static page, so the scene is also
    // left.
    EXPECT_EQ(p.model.selected, p.model.entries.size() - 1);
    EXPECT_EQ(left, std::vector<std::string>{"inbox"}) << "the scene was told it was left";
}

TEST_F(LivePlayground, TheFrameRunsTheScenesDueTimersThenTheProgramsTick) {
    el_tx::Tx tx;
    EXPECT_FALSE(live::tick(p, tx, 1.0)) << "closed: nothing runs";
    request(request::Open{"Inbox"});
    App& scene = app_of(p.scene->state.ref);
    // The scene's tick returns false, so the true comes from the trigger. The trigger's line
    // stands first because due timers run before the tick.
    EXPECT_TRUE(live::tick(p, tx, 1.0)) << "the replay trigger ran";
    EXPECT_EQ(scene.lines, (std::vector<std::string>{"r", "tick"}));
    p.scene->timers.push_back(
        stage::Timer{3.5, [](void* s, stage::TimerCx&) { static_cast<App*>(s)->lines.push_back("later"); }});
    // At 1.5 the new timer has 2 seconds to go. The tick still runs and adds its line, which is
    // the second "tick" in the list checked below.
    EXPECT_FALSE(live::tick(p, tx, 1.5)) << "nothing due, and the program's tick is idle";
    ASSERT_EQ(tx.timers.size(), 1u) << "a wake-up for the timer that waits";
    EXPECT_EQ(tx.timers[0].secs, 1u);
    EXPECT_TRUE(live::tick(p, tx, 3.5));
    EXPECT_EQ(scene.lines, (std::vector<std::string>{"r", "tick", "tick", "later", "tick"}));

    // A live story that wants ticks gets its own instead.
    request(request::Select{entry("Counter")});
    // Forgets what loading the story noted, so only the tick is left to compare.
    story->heard.clear();
    EXPECT_TRUE(live::tick(p, tx, 4.0));
    EXPECT_EQ(story->heard, std::vector<std::string>{"tick"});
}

TEST_F(LivePlayground, StoryStatesLiveUntilReplayAVariantOrClose) {
    request(request::Open{"Counter"});
    ASSERT_TRUE(p.live_with_state());
    EXPECT_EQ(story->made, 1);
    request(request::Select{entry("Inbox")});
    request(request::Select{entry("Counter")});
    EXPECT_EQ(story->made, 1) << "leaving keeps the state";
    // One "made" against two "trigger r": coming back fires the replay trigger again but reuses
    // the kept state.
    EXPECT_EQ(story->heard,
              (std::vector<std::string>{"made with a clock", "trigger r", "leave", "trigger r"}));

    request(request::Replay{});
    EXPECT_EQ(story->made, 2) << "replay builds it again";
    request(request::Variant{1});
    // story_states is indexed by story and not by entry: Counter is story 0 but entry 2. Choosing
    // variant 1 made the third state, which is why the count below stays at 3 when variant 2 is
    // refused.
    EXPECT_EQ(static_cast<Counter*>(p.story_states[0]->keep.get())->variant, 1u);
    request(request::Variant{2});
    EXPECT_EQ(story->made, 3) << "a variant it doesn't have does nothing";

    request(request::Toggle{});
    EXPECT_FALSE(p.open());
    EXPECT_FALSE(p.story_states[0]) << "closing drops every state";
    // Closing also forgets the chosen variant, so the story goes from 1 back to 0 and reopens with
    // its first one.
    EXPECT_EQ(p.model.variant_choice[entry("Counter")], 0u);
    request(request::Toggle{});
    EXPECT_EQ(story->made, 4) << "reopened at the same story: a new state";

    // A static page has nothing to replay.
    request(request::Select{entry("Button")});
    // The count is taken after the selection, because showing the page may itself count as a load.
    const std::uint32_t loads = p.load_count;
    request(request::Replay{});
    EXPECT_EQ(p.load_count, loads);
}

TEST_F(LivePlayground, AFailedOpenAtIsReportedAndOpensAtTheNameAlone) {
    struct Case {
        const char* name;
        request::OpenAt at;
        const char* message;
        const char* selected;
    };
    // Even a refused request opens the playground. A wrong variant still selects its story, while
    // a wrong story leaves the selection on the first entry. In the last case "counter" matches
    // despite its lower case, and "+2" means the second variant, index 1.
    const Case cases[] = {
        {"a variant the story hasn't",
         {"Counter", "huge"},
         "quarn: Tx::open_playground_at: no variant huge of Counter; it has: small, large\n",
         "Counter"},
        {"a story that isn't there",
         {"Nowhere", std::nullopt},
         "quarn: Tx::open_playground_at: no story Nowhere in the playground; it has: Inbox, Review/Empty, "
         "Counter, "
         "Button\n",
         "Inbox"},
        {"a good one", {"counter", "+2"}, "", "Counter"},
    };
    for (const Case& c : cases) {
        // Starts afresh, so a selection or an open playground from the case before can't make this
        // one pass.
        build({});
        ::testing::internal::CaptureStderr();
        request(c.at);
        EXPECT_EQ(::testing::internal::GetCapturedStderr(), c.message) << c.name;
        EXPECT_TRUE(p.open()) << c.name;
        EXPECT_EQ(p.model.entries[p.model.selected].name, c.selected) << c.name;
    }
    // Looks at the playground the last case left behind, where "+2" was asked for.
    EXPECT_EQ(static_cast<Counter*>(p.story_states[0]->keep.get())->variant, 1u);
}

TEST_F(LivePlayground, UnknownScenesInTheSpecAreDroppedWithAWarning) {
    PlaygroundSpec spec;
    // "Nope" matches no scene and is dropped with the warning, while "review-empty" is kept, so
    // one of the two variants remains.
    spec.variants.push_back({"Nope", "wide", nullptr});
    spec.variants.push_back({"review-empty", "wide", nullptr});
    ::testing::internal::CaptureStderr();
    build(std::move(spec));
    EXPECT_EQ(::testing::internal::GetCapturedStderr(),
              "quarn: the playground has a trigger, side column or stage for Nope, which isn't one of "
              "AppSpec::scenes\n");
    ASSERT_EQ(p.variants.size(), 1u);
    EXPECT_EQ(p.model.entries[p.variants[0].scene].name, "Review/Empty") << "found by its slug";
}

TEST_F(LivePlayground, ItsKeyAnswers) {
    live::Route route(p);
    el_tx::Tx tx;
    // In a slot, Left stays with the story even when nothing takes it.
    request(request::Open{"Button"});
    // Button has no live story, so no story code answers here: the playground itself keeps Left
    // and lets Right go.
    EXPECT_TRUE(route.story_key(KeyEvent(Key::named(KeyKind::Left), {}), tx));
    EXPECT_FALSE(route.story_key(KeyEvent(Key::named(KeyKind::Right), {}), tx));
    request(request::Select{entry("Counter")});
    EXPECT_TRUE(route.story_key(KeyEvent(Key::named(KeyKind::Up), {}), tx)) << "the story's own key";
    EXPECT_TRUE(route.story_state_shown());

    // Navigation queues its requests; a held r replays once.
    request(request::Select{entry("Inbox")});
    const KeyEvent r(Key::text("r"), {});
    EXPECT_EQ(route.navigate(r, FocusArea::List, false, tx).kind, KeyStep::Kind::Consumed);
    // Consumed like the first press, but it queues nothing; the list checked below has a single
    // replay.
    EXPECT_EQ(route.navigate(r, FocusArea::List, true, tx).kind, KeyStep::Kind::Consumed);
    // The queue is not applied in this test, so the selection is still Inbox and j asks for the
    // entry after it.
    EXPECT_EQ(route.navigate(KeyEvent(Key::text("j"), {}), FocusArea::List, false, tx).kind,
              KeyStep::Kind::Consumed);
    EXPECT_EQ(route.navigate(KeyEvent(Key::named(KeyKind::Tab), {}), FocusArea::List, false, tx).kind,
              KeyStep::Kind::FocusSide);
    EXPECT_EQ(route.navigate(KeyEvent(Key::named(KeyKind::Down), {}), FocusArea::Stage, false, tx).kind,
              KeyStep::Kind::Pass);
    std::vector<std::string> queued;
    // Read back through from_wire, which also checks that what navigate queued is a valid record.
    // The Tab and Down presses queued nothing.
    for (const PlaygroundRequest& w : tx.playground_requests) {
        const auto req = from_wire(w);
        ASSERT_TRUE(req);
        queued.push_back(std::holds_alternative<request::Replay>(*req) ? "replay"
                         : std::holds_alternative<request::Select>(*req)
                             ? "select " + p.model.entries[std::get<request::Select>(*req).entry].name
                             : "other");
    }
    EXPECT_EQ(queued, (std::vector<std::string>{"replay", "select Review/Empty"}));

    // The chord: only where the program doesn't drive the playground itself.
    p.toggle_chord = *shortcuts::parse::Shortcut::from_str("cmd+shift+p");
    // Shift is held, so the key arrives as a capital P and still matches the "p" of the shortcut.
    // The second event lacks Shift and must not match.
    const KeyEvent chord(Key::command(U'P'), {Modifier::Shift | Modifier::Command});
    EXPECT_TRUE(route.toggle_chord(chord));
    EXPECT_FALSE(route.toggle_chord(KeyEvent(Key::command(U'p'), {Modifier::Command})));
    p.app_driven = true;
    EXPECT_FALSE(route.toggle_chord(chord));
}

TEST_F(LivePlayground, AWindowGetsItsPlaygroundOnlyWhenAskedOrInteractive) {
    int loads = 0;
    struct Case {
        const char* name;
        bool spec, enable, interactive;
        const char* env; // QUARN_PLAYGROUND, or null for unset
        // The outer optional says whether the option was given at all, the inner one whether it
        // named a story.
        std::optional<std::optional<std::string>> option;
        std::optional<std::string> variant;
        const char* outcome; // "none", "closed", an entry opened at, or the error
    };
    // Being of the inner type, it fills the outer optional with an empty inner one, meaning the
    // option without a name. A std::nullopt in the same column leaves the outer one empty, meaning
    // no option.
    const std::optional<std::string> bare;
    const Case cases[] = {
        {"no spec", false, true, true, nullptr, std::nullopt, std::nullopt, "none"},
        {"a spec that doesn't enable it", true, false, true, nullptr, bare, std::nullopt, "none"},
        {"headless without the option", true, true, false, nullptr, std::nullopt, std::nullopt, "none"},
        {"headless with a bare option: the first entry", true, true, false, nullptr, bare, std::nullopt,
         "Inbox"},
        {"interactive: made, closed", true, true, true, nullptr, std::nullopt, std::nullopt, "closed"},
        {"interactive, hidden by the switch", true, true, true, "0", std::nullopt, std::nullopt, "none"},
        {"hidden, but asked for", true, true, true, "0", std::optional<std::string>("Counter"), std::nullopt,
         "Counter"},
        {"the switch only hides with a lone zero", true, true, true, "00", std::nullopt, std::nullopt,
         "closed"},
        {"a story and its variant", true, true, false, nullptr, std::optional<std::string>("counter"), "+2",
         "Counter 1"},
        {"an unknown story", true, true, false, nullptr, std::optional<std::string>("Nowhere"), std::nullopt,
         "no story Nowhere in the playground; it has: Inbox, Review/Empty, Counter, Button"},
        {"an unknown variant", true, true, false, nullptr, std::optional<std::string>("Counter"), "huge",
         "no variant huge of Counter; it has: small, large"},
    };
    for (const Case& c : cases) {
        // Set or cleared for each case, so the value one case needs doesn't reach the next.
        c.env ? setenv("QUARN_PLAYGROUND", c.env, 1) : unsetenv("QUARN_PLAYGROUND");
        PlaygroundSpec given;
        given.enable = c.enable;
        // Widths the program brings: the preferences file stays untouched.
        given.widths.loader = [&] {
            ++loads;
            return playground_controls::widths::Pair{100, 1000};
        };
        auto [spec, scenes] = parts(std::move(given));
        const StartOptions options{c.option, c.variant, c.interactive, "kestrin-test"};
        Started s = start(c.spec ? std::optional(std::move(spec)) : std::nullopt, std::move(scenes), options);
        std::string outcome = s.error ? *s.error : s.playground ? "made" : "none";
        if (s.playground) {
            Playground& q = *s.playground;
            live::update(q, StateRef::of(app), 0);
            const std::size_t i = q.model.selected;
            // The variant's index is added only when it isn't 0, so "+2" reads "Counter 1" and a
            // story at its first variant shows its name alone.
            outcome =
                !q.open()
                    ? "closed"
                    : q.model.entries[i].name +
                          (q.model.variant_choice[i] ? " " + std::to_string(q.model.variant_choice[i]) : "");
            // The loader's widths are out of range on both sides: 100 is raised to 150 and 1000
            // lowered to 560.
            EXPECT_EQ(q.controls.sidebar_width, 150) << c.name;
            EXPECT_EQ(q.controls.side_width, 560) << c.name;
        }
        EXPECT_EQ(outcome, c.outcome) << c.name;
    }
    // The variable belongs to the whole process, so it is cleared for tests that run after this
    // one.
    unsetenv("QUARN_PLAYGROUND");
    // Seven of the eleven cases get as far as the loader; the four whose outcome is "none" never
    // call it.
    EXPECT_EQ(loads, 7) << "the loader runs once for each playground built, the two refused ones too";
}

TEST(PlaygroundRequests, EveryRequestCrossesTheHandlersContextIntact) {
    const std::vector<Request> all = {
        request::Open{},
        request::Open{"A"},
        request::OpenAt{"A", "2"},
        request::Close{},
        request::Toggle{},
        request::Select{7},
        request::Replay{},
        request::Leave{},
        request::Variant{3},
        request::Trigger{"x"},
        request::SetDark{true},
        request::SetStageSize{2},
        request::SetReduceMotion{true},
        request::FocusHeader{"Review"},
        request::ToggleGroup{"Review", GroupToggle::Collapse},
    };
    for (const Request& r : all) {
        const auto back = from_wire(to_wire(r));
        ASSERT_TRUE(back);
        // Open and OpenAt share a kind, so the index shows that the right one of the two came
        // back.
        EXPECT_EQ(back->index(), r.index());
        // The fields are compared through their records: a value lost on the way back would make
        // the second record differ from the first.
        EXPECT_EQ(to_wire(*back), to_wire(r)) << r.index();
    }
    // 0 and 14 lie just outside the known kinds, 1 to 13.
    EXPECT_FALSE(from_wire(PlaygroundRequest::of(0)));
    EXPECT_FALSE(from_wire(PlaygroundRequest::of(14)));
}

} // namespace
} // namespace quarn::playground
