// The event-loop handler against a fake loop and fake drivers: routing, reaping, waits and
// both ways the loop ends.

#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "quarn/quarn/testing/death.hpp"
#include "quarn/quarn/window/reopen.hpp"
#include "quarn/quarn/window/tests/fake_loop.hpp"
#include "quarn/quarn/window/windows.hpp"

namespace {

using namespace quarn::window;
using quarn::window::testing::FakeLoop;
using namespace std::chrono_literals;

using Log = std::shared_ptr<std::vector<std::string>>;

// What a fake window answers when asked. The tables below fill it by position, so the order of the
// fields matters; a window of 0 means it owns none.
struct HostSetup {
    std::string name;
    bool keeps_alive = true;
    WindowId window = 0;
    std::optional<std::chrono::milliseconds> deadline;
    bool poll = false;
    HostStatus status{};
    bool handles_reopen = false;
};

// Notes the calls that act on a host in a log shared by the whole rig, so comparing the log checks
// their order across windows. Plain questions such as closed, owns or next_deadline leave no
// entry, and may be asked any number of times without upsetting a test.
struct FakeHost {
    HostSetup s;
    Log log;
    bool is_closed = false;
    // Deadlines count from the default Instant rather than the clock, which lets the wait test
    // compare exact times.
    Instant base{};

    void note(const std::string& what) { log->push_back(s.name + " " + what); }
    void turn(EventLoop&, const StartCause&) { note("turn"); }
    std::optional<Instant> next_deadline() {
        if (s.deadline)
            return base + *s.deadline;
        return std::nullopt;
    }
    void resume(EventLoop&) { note("resume"); }
    void wake(EventLoop&, WakeEvent e) { note("wake " + std::to_string(unsigned(e.kind))); }
    bool owns(WindowId id) { return s.window != 0 && id == s.window; }
    void window_event(EventLoop&, WindowId, const WindowEvent& e) {
        note("event");
        // Closing only raises a flag; the handler has to ask closed() afterwards to find out,
        // which is why shutdown follows the event in the logs.
        if (e.kind == WindowEvent::Kind::CloseRequested)
            is_closed = true;
    }
    bool step(EventLoop&) { return s.poll; }
    bool closed() { return is_closed; }
    void close_at_exit() { note("close_at_exit"); }
    void shutdown() { note("shutdown"); }
    bool keeps_alive() { return s.keeps_alive; }
    HostStatus status() { return s.status; }
    bool reopen_hook(EventLoop&, bool) {
        note("reopen_hook");
        return s.handles_reopen;
    }
    void poll_requests(EventLoop&) { note("poll_requests"); }
    void reopen(EventLoop&) { note("reopen"); }
};

struct Companion : FakeHost {
    void attach(std::function<void()>, std::function<void()>, SharedCounter) { note("attach"); }
};

// Stands for one window key. Its label is the setup's name, its children are handed over by move,
// and its companions are delivered through the create context instead of being returned.
struct FakeFactory final : WindowFactory {
    HostSetup setup;
    Log log;
    std::vector<std::unique_ptr<WindowFactory>> children;
    std::vector<HostSetup> companions;

    FakeFactory(HostSetup s, Log l) : setup(std::move(s)), log(std::move(l)) {}
    std::string label() const override { return setup.name; }
    std::vector<std::unique_ptr<WindowFactory>> take_children() override { return std::move(children); }
    RunOptions run_options(RunOptions given) override { return given; }
    AnyHost create_window(RunOptions, CreateContext& cx, EventLoop&) override {
        log->push_back(setup.name + " create " + std::to_string(cx.index) + (cx.focused ? " focused" : ""));
        for (auto& c : companions)
            cx.companions->push_back(AnyHost::of(std::make_unique<Companion>(Companion{{c, log}})));
        // The host gets a copy of the setup, so changing the factory's setup later does not reach
        // it.
        return AnyHost::of(std::make_unique<FakeHost>(FakeHost{setup, log}));
    }
};

// Hands its factories over by move, so it can supply them for one call only.
struct FakeLauncher final : Launcher {
    std::vector<std::unique_ptr<WindowFactory>> factories;
    Log log;
    std::vector<std::unique_ptr<WindowFactory>>
    into_factories(const std::vector<DisplayDescriptor>& d) override {
        log->push_back("factories for " + std::to_string(d.size()) + " display");
        return std::move(factories);
    }
};

// A handler over one fake factory per setup, with everything writing to the same log. Tests call
// the handler directly, as the loop would, and pass it the fake loop.
struct Rig {
    Log log = std::make_shared<std::vector<std::string>>();
    FakeLoop loop;
    std::unique_ptr<Windows> windows;

    explicit Rig(std::vector<HostSetup> hosts, RunOptions options = {}) {
        auto launcher = std::make_unique<FakeLauncher>();
        launcher->log = log;
        for (auto& h : hosts)
            launcher->factories.push_back(std::make_unique<FakeFactory>(h, log));
        windows = std::make_unique<Windows>(std::move(options), std::move(launcher), WakeProxy{});
    }
    // Runs one iteration and the first resume, then clears the log, so a test sees only what its
    // own calls cause.
    void start() {
        windows->new_events(loop, StartCause{});
        windows->resumed(loop);
        log->clear();
    }
};

TEST(Windows, CreatesDriversOnTheFirstResumeOnly) {
    Rig rig({{"main", true, 1}, {"side", false, 2}});
    rig.windows->resumed(rig.loop);
    EXPECT_EQ(*rig.log, (std::vector<std::string>{"factories for 1 display", "main create 0 focused",
                                                  "main resume", "side create 1", "side resume"}));
    rig.log->clear();
    rig.windows->resumed(rig.loop);
    EXPECT_TRUE(rig.log->empty());
    EXPECT_EQ(rig.windows->drivers().size(), 2u);
}

// Entry 0 is the launcher's, and each window then adds a create and a resume, so the creates stand
// at 1 and 3. Naming a window takes the focus from the first one.
TEST(Windows, TheWindowArgumentChoosesTheFocusedWindow) {
    RunOptions options;
    options.window = "side";
    Rig rig({{"main", true, 1}, {"side", false, 2}}, options);
    rig.windows->resumed(rig.loop);
    EXPECT_EQ((*rig.log)[1], "main create 0");
    EXPECT_EQ((*rig.log)[3], "side create 1 focused");
}

// The empty rig only lends its log and loop here; a second handler is built with a nested
// launcher. The child takes index 1 and pushes the next top-level window to 2, while the companion
// is attached after all of them and fills the fourth slot.
TEST(Windows, ChildrenFollowTheirParentAndCompanionsComeLast) {
    Rig rig({});
    auto launcher = std::make_unique<FakeLauncher>();
    launcher->log = rig.log;
    auto main = std::make_unique<FakeFactory>(HostSetup{"main", true, 1}, rig.log);
    main->children.push_back(std::make_unique<FakeFactory>(HostSetup{"child", false, 2}, rig.log));
    main->companions.push_back(HostSetup{"companion", false});
    launcher->factories.push_back(std::move(main));
    launcher->factories.push_back(std::make_unique<FakeFactory>(HostSetup{"last", false, 3}, rig.log));
    Windows w({}, std::move(launcher), WakeProxy{});
    w.resumed(rig.loop);
    EXPECT_EQ(*rig.log,
              (std::vector<std::string>{"factories for 1 display", "main create 0 focused", "main resume",
                                        "child create 1", "child resume", "last create 2", "last resume",
                                        "companion attach", "companion resume"}));
    EXPECT_EQ(w.drivers().size(), 4u);
}

// Window ids and slot indices are separate: events find their host by id 7 or 9, wakes by index 0
// or 1. The number logged for a wake is the kind's numeric value, so reordering WakeKind changes
// these strings.
TEST(Windows, RoutesWindowEventsToTheOwnerAndWakesByIndex) {
    Rig rig({{"a", true, 7}, {"b", true, 9}});
    rig.start();
    rig.windows->window_event(rig.loop, 9, WindowEvent{WindowEvent::Kind::Exposed});
    rig.windows->window_event(rig.loop, 42, WindowEvent{WindowEvent::Kind::Exposed}); // nobody's: dropped
    rig.windows->user_event(rig.loop, WakeEvent::to(0, WakeKind::Draw));
    rig.windows->user_event(rig.loop, WakeEvent::to(1, WakeKind::Services));
    rig.windows->user_event(rig.loop, WakeEvent::to(5, WakeKind::Services)); // past the end: dropped
    EXPECT_EQ(*rig.log, (std::vector<std::string>{"b event", "a wake 2", "b wake 3"}));
}

// A reaped host leaves an empty slot instead of being erased. Erasing it would shift the third
// window to index 1, and wakes already addressed to 2 would miss it.
TEST(Windows, WakesForAReapedSlotAreDroppedAndIndicesStay) {
    Rig rig({{"main", true, 1}, {"side", false, 2}, {"third", false, 3}});
    rig.start();
    rig.windows->window_event(rig.loop, 2, WindowEvent{WindowEvent::Kind::CloseRequested});
    EXPECT_EQ(*rig.log, (std::vector<std::string>{"side event", "side shutdown"}));
    rig.log->clear();
    ASSERT_EQ(rig.windows->drivers().size(), 3u);
    EXPECT_FALSE(rig.windows->drivers()[1]);
    rig.windows->user_event(rig.loop, WakeEvent::to(1, WakeKind::Services));
    rig.windows->user_event(rig.loop, WakeEvent::to(2, WakeKind::Services));
    EXPECT_EQ(*rig.log, (std::vector<std::string>{"third wake 3"}));
    // The main window still keeps the loop alive.
    EXPECT_FALSE(rig.loop.exit_asked);
}

// Once the main window is gone, no remaining host keeps the loop alive, so the side window is
// closed for exit and the loop is asked to end. The side window's shutdown is not part of this
// step.
TEST(Windows, ClosingTheMainWindowClosesTheRestAndEndsTheLoop) {
    Rig rig({{"main", true, 1}, {"side", false, 2}});
    rig.start();
    rig.windows->window_event(rig.loop, 1, WindowEvent{WindowEvent::Kind::CloseRequested});
    EXPECT_EQ(*rig.log, (std::vector<std::string>{"main event", "main shutdown", "side close_at_exit"}));
    EXPECT_TRUE(rig.loop.exit_asked);
}

// Hosts are created on the first resume, so until then there is none to keep the loop alive. That
// must not be taken for the last window having closed.
TEST(Windows, IterationsBeforeTheFirstResumeNeverEndTheLoop) {
    Rig rig({{"main", true, 1}});
    rig.windows->new_events(rig.loop, StartCause{});
    rig.windows->new_events(rig.loop, StartCause{StartCause::Kind::Poll});
    EXPECT_FALSE(rig.loop.exit_asked);
    rig.windows->resumed(rig.loop);
    rig.log->clear();
    rig.windows->new_events(rig.loop, StartCause{StartCause::Kind::Poll});
    EXPECT_EQ(*rig.log, (std::vector<std::string>{"main turn"}));
    EXPECT_FALSE(rig.loop.exit_asked);
}

// One host asking to poll outweighs another's deadline, and the earliest deadline wins whichever
// host has it: 40 ms beats 90 ms although it is listed second.
TEST(Windows, WaitsForTheEarliestDeadlineOrTheNextEventOrPolls) {
    struct Case {
        const char* what;
        std::vector<HostSetup> hosts;
        ControlFlow::Kind kind;
        std::chrono::milliseconds until;
    };
    const Case cases[] = {
        {"a deadline 40 ms away", {{"main", true, 1, 40ms}}, ControlFlow::Kind::WaitUntil, 40ms},
        {"the earlier of two",
         {{"a", true, 1, 90ms}, {"b", true, 2, 40ms}},
         ControlFlow::Kind::WaitUntil,
         40ms},
        {"no deadline: unbounded", {{"a", true, 1}, {"b", true, 2}}, ControlFlow::Kind::Wait, 0ms},
        {"a step asks to poll",
         {{"a", true, 1, 40ms}, {"b", true, 2, {}, true}},
         ControlFlow::Kind::Poll,
         0ms},
    };
    for (const auto& c : cases) {
        Rig rig(c.hosts);
        rig.start();
        ControlFlow flow = rig.windows->about_to_wait(rig.loop);
        EXPECT_EQ(flow.kind, c.kind) << c.what;
        // The time matters only for a timed wait; the 0 ms in the other rows is a filler.
        if (c.kind == ControlFlow::Kind::WaitUntil) {
            EXPECT_EQ(flow.until, Instant{} + c.until) << c.what;
        }
    }
}

// Every host is told to close before the first is shut down, and the slots are emptied at the end.
TEST(Windows, AnExitTheSystemStartsClosesEveryWindowFirst) {
    Rig rig({{"main", true, 1}, {"side", false, 2}});
    rig.start();
    rig.windows->loop_exiting(rig.loop); // exit flag clear: SIGTERM, logout
    EXPECT_EQ(*rig.log, (std::vector<std::string>{"main close_at_exit", "side close_at_exit", "main shutdown",
                                                  "side shutdown"}));
    EXPECT_TRUE(rig.windows->drivers().empty());
}

// With the exit already asked for, the closing pass is skipped and only the shutdowns run.
TEST(Windows, AQuitRequestOnlyShutsDown) {
    Rig rig({{"main", true, 1}, {"side", false, 2}});
    rig.start();
    rig.loop.exit(); // what a quit request does
    rig.windows->loop_exiting(rig.loop);
    EXPECT_EQ(*rig.log, (std::vector<std::string>{"main shutdown", "side shutdown"}));
}

TEST(Windows, AReopenWithAWindowOnScreenReopensNothing) {
    HostSetup shown{"main", true, 1};
    // The third flag is what sets this window apart from the hidden ones in the tests below.
    shown.status = {std::nullopt, true, true, false, true};
    Rig rig({shown});
    rig.start();
    rig.windows->user_event(rig.loop, WakeEvent::reopen());
    EXPECT_EQ(*rig.log, (std::vector<std::string>{"main reopen_hook", "main poll_requests"}));
}

// The first status value orders the hidden windows: 9 is later than 4, so b returns even though a
// comes first in the list.
TEST(Windows, AnUnhandledReopenBringsBackTheWindowHiddenLast) {
    HostSetup a{"a", true, 1}, b{"b", true, 2};
    a.status = {4, true, false, false, true};
    b.status = {9, true, false, false, true};
    Rig rig({a, b});
    rig.start();
    rig.windows->user_event(rig.loop, WakeEvent::reopen());
    EXPECT_EQ(rig.log->back(), "b reopen");
}

// The hook's true ends the handling at once: not even poll_requests follows, though this window is
// off the screen.
TEST(Windows, AHandledReopenGoesNoFurther) {
    HostSetup a{"a", true, 1};
    a.handles_reopen = true;
    a.status = {std::nullopt, true, false, false, true};
    Rig rig({a});
    rig.start();
    rig.windows->user_event(rig.loop, WakeEvent::reopen());
    EXPECT_EQ(*rig.log, (std::vector<std::string>{"a reopen_hook"}));
}

// The installed proxy is shared by the whole process, so the test starts with none installed and
// must remove its own at the end, or later tests would find it.
TEST(Windows, AReopenRequestReachesOnlyARunningLoop) {
    EXPECT_FALSE(request_reopen()) << "no loop yet";
    auto channel = std::make_shared<WakeChannel>([] {});
    install_reopen(WakeProxy(channel));
    std::thread([] { EXPECT_TRUE(request_reopen()); }).join();
    const std::vector<WakeEvent> sent = channel->drain();
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_TRUE(sent[0].for_all());
    channel->close();
    EXPECT_FALSE(request_reopen()) << "the loop ended";
    uninstall_reopen();
    EXPECT_FALSE(request_reopen());
}

// The check ends the process, so each case runs in a child and its error output is compared whole.
// An empty key leaves nothing after the colon and space.
TEST(Windows, EmptyOrDuplicateWindowKeysStopTheProgram) {
    struct Case {
        std::vector<HostSetup> hosts;
        const char* line;
    };
    const Case cases[] = {
        {{{"main", true, 1}, {"main", false, 2}}, "window keys: empty or duplicate window key: main\n"},
        {{{"main", true, 1}, {"", false, 2}}, "window keys: empty or duplicate window key: \n"},
    };
    for (const auto& c : cases) {
        Death d = run_child([&] {
            Rig rig(c.hosts);
            rig.windows->resumed(rig.loop);
        });
        EXPECT_EQ(d.status, -1) << c.line; // stopped, not exited
        EXPECT_EQ(d.err, c.line);
    }
}

} // namespace
