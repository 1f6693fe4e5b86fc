// A run's windows: each followed by its children and theirs, keys that must differ, the
// window --window names (the first without it), and whether that one runs headless or live.

#include <gtest/gtest.h>

#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "quarn/quarn/tooling/tool_window.hpp"

namespace quarn::tooling {
namespace {

// What the windows of a run were asked to do, in order: "KEY headless" or "KEY live".
using Calls = std::vector<std::string>;

// A launcher that says which window it starts.
class Started final : public window::Launcher {
  public:
    explicit Started(std::string key) : key(std::move(key)) {}
    std::vector<std::unique_ptr<window::WindowFactory>>
    into_factories(const std::vector<window::DisplayDescriptor>&) override {
        // The live loops in these tests never ask for factories, so an empty list is enough.
        return {};
    }
    std::string key;
};

// A window that records what it is asked to do instead of doing it. The children given to the
// constructor are handed out once, and the run methods write to a log shared by the windows of one
// test case.
class Named final : public ToolWindow {
  public:
    Named(std::string key, ToolWindows children, Calls* calls)
        : key_(std::move(key)), children_(std::move(children)), calls_(calls) {}
    std::string key() const override { return key_; }
    // The exchange leaves an empty list behind, so a second call returns no children, as the
    // interface promises.
    ToolWindows take_children() override { return std::exchange(children_, {}); }
    void run_headless(const args::Args&) override { note("headless"); }
    std::unique_ptr<window::Launcher> run_live(const args::Args&) override {
        note("live");
        // The live stub casts its launcher back to `Started`, so this must stay the concrete type
        // made here.
        return std::make_unique<Started>(key_);
    }
    // The desktop run makes these; here it is only told which window was chosen.
    std::unique_ptr<desktop::DesktopWindow> desktop_window(const args::Args&, bool, float) override {
        // The desktop stub only counts the windows and reads a key, so a call that gets here stops
        // the test program.
        std::abort();
    }

  private:
    void note(const char* what) {
        if (calls_)
            calls_->push_back(key_ + " " + what);
    }
    std::string key_;
    ToolWindows children_;
    // Borrowed from the test and may be null; it must outlive the window, and a null one means
    // that nothing is recorded.
    Calls* calls_;
};

std::unique_ptr<ToolWindow> w(std::string key, std::vector<std::unique_ptr<ToolWindow>> children = {},
                              Calls* calls = nullptr) {
    return std::make_unique<Named>(std::move(key), std::move(children), calls);
}

// Builds the list by moving each argument in, because a braced initializer would have to copy the
// `unique_ptr`s. The comma fold runs left to right, so the list keeps the argument order that the
// pre-order and index checks depend on.
template <class... W>
ToolWindows list(W... ws) {
    ToolWindows out;
    (out.push_back(std::move(ws)), ...);
    return out;
}

std::vector<std::string> keys(const ToolWindows& flat) {
    std::vector<std::string> out;
    for (const auto& x : flat)
        out.push_back(x->key());
    return out;
}

TEST(ToolWindows, ChildrenFollowTheirWindowInPreOrder) {
    // `c` sits two levels below `a` and must still come before its uncle `d`, which a
    // level-by-level walk would get wrong.
    const ToolWindows flat =
        flatten_windows(list(w("main"), w("a", list(w("b", list(w("c"))), w("d"))), w("e")));
    EXPECT_EQ(keys(flat), (std::vector<std::string>{"main", "a", "b", "c", "d", "e"}));
}

TEST(ToolWindows, KeysAreCheckedAndChosen) {
    EXPECT_FALSE(check_window_keys(flatten_windows(list(w("main"), w("tool")))));
    // The second `main` is a child of `a`; it is caught because the check runs on the flattened
    // list, where nesting no longer hides it.
    EXPECT_EQ(check_window_keys(flatten_windows(list(w("main"), w("a", list(w("main")))))),
              "empty or duplicate window key: main");
    EXPECT_EQ(check_window_keys(flatten_windows(list(w("main"), w("")))), "empty or duplicate window key: ");

    // Flattening gives main 0, inspector 1, palette 2, so a nested window can be selected by its
    // key like a top-level one.
    const ToolWindows flat = flatten_windows(list(w("main"), w("inspector", list(w("palette")))));
    args::Args a;
    EXPECT_EQ(select_window(flat, a).value(), 0u);
    a.window = "palette";
    EXPECT_EQ(select_window(flat, a).value(), 2u);
    a.window = "nope";
    EXPECT_EQ(select_window(flat, a).error().message, "no window nope; use --list-windows");
    // With no window asked for, an empty list gets its own message instead of index 0, which would
    // be out of range.
    EXPECT_EQ(select_window({}, args::Args{}).error().message, "the app created no windows");
}

// Only the chosen window starts; it opens live, with the run's window, scene and size and the
// accessory flag, unless an output is asked for that only a headless run makes. --desktop hands
// every window to the desktop, with the chosen one's index.
TEST(ToolWindows, TheChosenWindowRunsLiveUnlessAHeadlessOutputIsAsked) {
    struct Case {
        std::vector<std::string> argv;
        // The whole expected log, so an extra start of another window fails the case as surely as
        // a missing one.
        Calls calls;
    };
    // The rows come in contrasting pairs: `--script` alone runs headless but goes live with
    // `--native`, while `--video` stays headless even with `--native`. `--list-windows` must leave
    // the log empty, since it starts nothing.
    const Case cases[] = {
        {{"--window", "palette"}, {"palette live"}},
        {{"--window", "palette", "--native", "--script", "s.json"}, {"palette live"}},
        {{"--window", "palette", "--native", "--frames", "3", "--trace", "t.jsonl"}, {"palette live"}},
        {{"--native", "--out", "frames"}, {"main live"}},
        {{"--scene", "wide", "--size", "500x400"}, {"main live"}},
        {{"--window", "palette", "--snap", "out.png"}, {"palette headless"}},
        {{"--window", "palette", "--script", "s.json"}, {"palette headless"}},
        {{"--window", "palette", "--native", "--video", "v.mp4"}, {"palette headless"}},
        {{"--window", "inspector", "--tree", "t.json"}, {"inspector headless"}},
        {{"--native", "--first-pixels"}, {"main headless"}},
        {{"--list-windows"}, {}},
        {{"--desktop", "bd.png"}, {"desktop of 3, main"}},
        {{"--desktop", "bd.png", "--window", "palette", "--native"}, {"desktop of 3, palette"}},
    };
    for (const Case& c : cases) {
        Calls calls;
        // Both stay empty unless the live loop is called, and being declared inside the loop they
        // cannot carry a value over from an earlier case.
        std::optional<std::string> started;
        std::optional<window::RunOptions> options;
        const LiveLoop live = [&](std::unique_ptr<window::Launcher> l, window::RunOptions run,
                                  bool accessory) {
            // The cast is unchecked and holds because the launcher comes from `Named::run_live`.
            started = static_cast<Started&>(*l).key;
            options = run;
            EXPECT_TRUE(accessory);
            return base::Result<void>{};
        };
        const DesktopRun desktop = [&](ToolWindows windows, std::size_t selected, const args::Args&,
                                       bool accessory) {
            // Logs the count and the chosen key together, which shows that the whole list arrived
            // and that the index still fits it.
            calls.push_back("desktop of " + std::to_string(windows.size()) + ", " + windows[selected]->key());
            EXPECT_TRUE(accessory);
        };
        // The `--list-windows` case prints the keys to standard output; capturing keeps them out
        // of the test report.
        testing::internal::CaptureStdout();
        // The three windows share one log, and `true` is the accessory flag that both stubs expect
        // to receive.
        const auto ran = headless_window(
            list(w("main", {}, &calls), w("inspector", list(w("palette", {}, &calls)), &calls)),
            args::Args::parse_from(c.argv), true, live, desktop);
        (void)testing::internal::GetCapturedStdout();
        const std::string name = ::testing::PrintToString(c.argv);
        EXPECT_TRUE(ran.ok()) << name;
        EXPECT_EQ(calls, c.calls) << name;
        if (c.calls.size() == 1 && c.calls[0].ends_with(" live")) {
            // Dropping the five characters of " live" leaves the key: "palette live" has 12, so
            // the first 7 remain.
            EXPECT_EQ(started, c.calls[0].substr(0, c.calls[0].size() - 5)) << name;
            EXPECT_EQ(options, args::Args::parse_from(c.argv).run_options()) << name;
        } else {
            // Headless, listing and desktop runs must all end without touching the live loop.
            EXPECT_FALSE(started) << name;
        }
    }
}

TEST(ToolWindows, TheLiveLoopsErrorIsTheRunsResult) {
    const LiveLoop refused = [](std::unique_ptr<window::Launcher>, window::RunOptions, bool) {
        return base::Result<void>(base::Error(base::Code::NoSession, "event loop: no window server session"));
    };
    // An empty `desktop` function is enough because default options do not ask for a desktop;
    // calling it would throw. `main` has no log here, so only the returned error is examined.
    const auto ran = headless_window(list(w("main")), args::Args{}, false, refused, nullptr);
    ASSERT_FALSE(ran.ok());
    EXPECT_EQ(ran.error().message, "event loop: no window server session");
}

// A declared window keeps --scene and --size only when --window names it; the main window
// always keeps them.
TEST(ToolWindows, ADeclaredWindowTakesSceneAndSizeOnlyWhenNamed) {
    struct Case {
        std::optional<std::string> window;
        std::string key;
        bool declared;
        bool keeps;
    };
    // `palett` is one letter short and must count as another window. The last row names `palette`
    // while asking about `main`, which keeps its scene and size because it is not declared.
    const Case cases[] = {
        {"palette", "palette", true, true},  {std::nullopt, "palette", true, false},
        {"main", "palette", true, false},    {"palett", "palette", true, false},
        {std::nullopt, "main", false, true}, {"palette", "main", false, true},
    };
    for (const Case& c : cases) {
        args::Args a;
        a.window = c.window;
        a.scene = "wide";
        a.size = args::Size{500, 400};
        a.snap = "kept.png";
        const args::Args got = live_options(a, c.key, c.declared);
        const std::string name = c.key + " under --window " + c.window.value_or("(none)");
        EXPECT_EQ(got.scene.has_value(), c.keeps) << name;
        EXPECT_EQ(got.size.has_value(), c.keeps) << name;
        EXPECT_EQ(got.window, c.window) << name;
        // Only scene and size may be dropped; the snapshot path and the window name have to
        // survive in every row.
        EXPECT_EQ(got.snap, "kept.png") << name;
    }
}

} // namespace
} // namespace quarn::tooling
