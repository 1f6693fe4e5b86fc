// An overlay panel on a real X server (run under xvfb-run): its type and states as a window
// manager reads them, the input region clicks fall through outside of (xdotool clicks against
// a window beneath), the pointer poll, the opacity fades and the trace lines.

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstdlib>
#include <optional>
#include <regex>
#include <string>
#include <thread>
#include <vector>

#include "quarn/quarn/platform/x11/panel.hpp"

namespace {
using quarn::window::panel::InputMode;
// Named before Xlib's macro of the same name takes the word.
constexpr InputMode NO_INPUT = InputMode::None;
} // namespace

// Last: X11 defines macros with common names (None, Status).
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/shape.h>

namespace {

using namespace std::chrono_literals;
using quarn::platform::x11::Panel;
using quarn::platform::x11::PanelOptions;
using quarn::window::panel::Region;

// The panel lies at (100, 100), 200 × 120 pixels, over a window that covers the screen's top-left.
constexpr int PANEL_X = 100, PANEL_Y = 100;

// One connection for the whole run: the server resets when its last client leaves.
Display* display() {
    // Opened at the first call and kept open through the tests; null when there is no display,
    // which SetUp turns into a failure.
    static Display* d = XOpenDisplay(nullptr);
    return d;
}

struct Screen : ::testing::Test {
    Display* d = display();
    ::Window beneath = 0, w = 0;
    // The tests hand the panel its time as t0 plus an offset, so fades and holds run their course
    // without any real waiting.
    Panel::Instant t0 = Panel::Clock::now();

    // Only the window beneath is mapped here: the panel's own window stays unmapped until a test
    // calls show. Both select button presses, because click_at tells them apart by the window
    // named in the event.
    void SetUp() override {
        ASSERT_NE(d, nullptr) << "needs a display: run under xvfb-run";
        const ::Window root = DefaultRootWindow(d);
        beneath = XCreateSimpleWindow(d, root, 0, 0, 500, 400, 0, 0, 0);
        XSelectInput(d, beneath, ButtonPressMask);
        XMapWindow(d, beneath);
        w = XCreateSimpleWindow(d, root, PANEL_X, PANEL_Y, 200, 120, 0, 0, 0xffffff);
        XSelectInput(d, w, ButtonPressMask | StructureNotifyMask);
        XSync(d, False);
    }
    void TearDown() override {
        // TearDown runs even when SetUp's assertion failed, and then there is no connection to
        // use.
        if (!d)
            return;
        XDestroyWindow(d, w);
        XDestroyWindow(d, beneath);
        // True throws away the events still queued. The connection is shared, so a late click
        // would otherwise be read by the next test.
        XSync(d, True);
    }

    // The names of the atoms in a property of the panel's window, at most 32 of them; empty when
    // the property is missing or of another type. Xlib hands back 32-bit items as longs, which is
    // why the data can be read as an Atom array.
    std::vector<std::string> atoms(const char* property) const {
        std::vector<std::string> out;
        Atom type = 0;
        int format = 0;
        unsigned long n = 0, after = 0;
        unsigned char* data = nullptr;
        if (XGetWindowProperty(d, w, XInternAtom(d, property, False), 0, 32, False, XA_ATOM, &type, &format,
                               &n, &after, &data) == Success &&
            data) {
            for (unsigned long i = 0; i < n; ++i) {
                char* name = XGetAtomName(d, reinterpret_cast<Atom*>(data)[i]);
                out.emplace_back(name);
                XFree(name);
            }
        }
        if (data)
            XFree(data);
        return out;
    }
    // A single 32-bit number, or nothing when the property is missing or holds none. Xlib returns
    // it in a long, which may be sign-extended: 0xFFFFFFFF can arrive as -1, and the mask brings
    // it back to 32 bits.
    std::optional<unsigned long> cardinal(const char* property) const {
        Atom type = 0;
        int format = 0;
        unsigned long n = 0, after = 0;
        unsigned char* data = nullptr;
        std::optional<unsigned long> out;
        if (XGetWindowProperty(d, w, XInternAtom(d, property, False), 0, 1, False, XA_CARDINAL, &type,
                               &format, &n, &after, &data) == Success &&
            data && n == 1)
            out = static_cast<unsigned long>(reinterpret_cast<long*>(data)[0]) & 0xFFFFFFFFul;
        if (data)
            XFree(data);
        return out;
    }
    // The input region's rectangles: x, y, width, height.
    std::vector<std::array<int, 4>> input_region() const {
        int count = 0, ordering = 0;
        XRectangle* r = XShapeGetRectangles(d, w, ShapeInput, &count, &ordering);
        std::vector<std::array<int, 4>> out;
        for (int i = 0; i < count; ++i)
            out.push_back({r[i].x, r[i].y, r[i].width, r[i].height});
        if (r)
            XFree(r);
        return out;
    }
    bool viewable() const {
        XWindowAttributes a{};
        XGetWindowAttributes(d, w, &a);
        return a.map_state == IsViewable;
    }
    void pointer_at(int x, int y) {
        XWarpPointer(d, 0, DefaultRootWindow(d), 0, 0, 0, 0, x, y);
        XSync(d, False);
    }
    // Which window a real click at (x, y) on the screen reaches: the panel, the window beneath,
    // or neither (0).
    ::Window click_at(int x, int y) {
        // xdotool is a client of its own, and the server keeps no order between clients. The sync
        // makes sure the panel's mapping and input region are in force before the click is sent.
        XSync(d, False);
        const std::string command =
            "xdotool mousemove " + std::to_string(x) + " " + std::to_string(y) + " click 1";
        if (std::system(command.c_str()) != 0)
            return 0;
        // Waits about a second at most (100 times 10 ms) for the press. Other events met on the
        // way are dropped.
        for (int i = 0; i < 100; ++i) {
            while (XPending(d)) {
                XEvent e;
                XNextEvent(d, &e);
                if (e.type == ButtonPress)
                    return e.xbutton.window;
            }
            std::this_thread::sleep_for(10ms);
        }
        return 0;
    }
};

TEST_F(Screen, APanelFloatsOnEveryDesktopOutOfTheTaskBarAndTakesNoFocus) {
    // The type, states, desktop and focus hint are checked straight after construction, with no
    // show: they have to be there before the window is mapped.
    for (const bool key : {false, true}) {
        PanelOptions o;
        o.can_become_key = key;
        Panel panel(d, w, o, 1);
        EXPECT_EQ(atoms("_NET_WM_WINDOW_TYPE"), std::vector<std::string>{"_NET_WM_WINDOW_TYPE_UTILITY"});
        auto states = atoms("_NET_WM_STATE");
        // The order of the states in the property carries no meaning, so they are compared sorted.
        std::sort(states.begin(), states.end());
        EXPECT_EQ(states, (std::vector<std::string>{"_NET_WM_STATE_ABOVE", "_NET_WM_STATE_SKIP_PAGER",
                                                    "_NET_WM_STATE_SKIP_TASKBAR", "_NET_WM_STATE_STICKY"}));
        EXPECT_EQ(cardinal("_NET_WM_DESKTOP"), 0xFFFFFFFFul) << "on every desktop";
        XWMHints* hints = XGetWMHints(d, w);
        ASSERT_NE(hints, nullptr);
        // Without this flag the input field means nothing to a window manager, so its value alone
        // would prove little.
        EXPECT_TRUE(hints->flags & InputHint);
        EXPECT_EQ(bool(hints->input), key) << "the window manager gives it no focus unless it may become key";
        if (hints)
            XFree(hints);
    }
}

TEST_F(Screen, ClicksOutsideWhatThePanelTakesReachTheWindowBeneath) {
    struct Case {
        InputMode mode;
        std::vector<std::array<int, 4>> region; // when shown
        ::Window in_region, outside_region;     // who a click there reaches
    };
    const ::Window panel_w = w;
    const Case cases[] = {
        {InputMode::All, {{0, 0, 200, 120}}, panel_w, panel_w},
        {NO_INPUT, {}, beneath, beneath},
        // Regions in points at scale 2: (5, 5)-(30, 30) is pixels 10..60.
        {InputMode::Regions, {{10, 10, 50, 50}}, panel_w, beneath},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(quarn::window::panel::name(c.mode)));
        PanelOptions o;
        o.input_mode = c.mode;
        Panel panel(d, w, o, 2);
        // Set in every mode, though only Regions may heed them: All must still take the whole 200
        // × 120 window, and None nothing.
        panel.set_regions({Region{5, 5, 30, 30}});
        EXPECT_TRUE(input_region().empty()) << "hidden, it takes nothing";
        panel.show(0ns, t0);
        EXPECT_TRUE(viewable());
        EXPECT_EQ(input_region(), c.region);
        EXPECT_EQ(click_at(PANEL_X + 20, PANEL_Y + 20), c.in_region);
        EXPECT_EQ(click_at(PANEL_X + 150, PANEL_Y + 100), c.outside_region);
        // The region's right and bottom edges are outside it.
        if (c.mode == InputMode::Regions) {
            // Only x is on the edge: the region starts at 10 and is 50 wide, so 60 is the first
            // pixel past it, while y = 30 lies well inside.
            EXPECT_EQ(click_at(PANEL_X + 60, PANEL_Y + 30), beneath);
        }
        panel.hide(0ns, t0);
        EXPECT_FALSE(viewable()) << "a zero fade unmaps at once";
        EXPECT_TRUE(input_region().empty());
    }
}

TEST_F(Screen, APressHoldsThePointerUntilItsRelease) {
    PanelOptions o;
    o.input_mode = InputMode::Regions;
    Panel panel(d, w, o, 1);
    panel.set_regions({Region{10, 10, 60, 60}});
    panel.show(0ns, t0);
    // The result tells whether the panel takes the press. With scale 1 the region covers pixels 10
    // to 60, so (100, 100) misses it although it is on the panel.
    EXPECT_FALSE(panel.press(100, 100, true, t0)) << "outside the regions the press is let through";
    EXPECT_TRUE(panel.press(20, 20, true, t0));
    EXPECT_TRUE(panel.input().captured);
    // While a press is held the input region grows from the 50 × 50 square to the whole window, so
    // that the pointer can leave the square without the panel losing it.
    EXPECT_EQ(input_region(), (std::vector<std::array<int, 4>>{{0, 0, 200, 120}})) << "all, while held";
    EXPECT_TRUE(panel.press(150, 100, false, t0)) << "the release counts wherever it is";
    EXPECT_FALSE(panel.input().captured);
    EXPECT_TRUE(panel.input().clicks.empty()) << "the window heard them: nothing piles up";
    EXPECT_EQ(input_region(), (std::vector<std::array<int, 4>>{{10, 10, 50, 50}}));

    // A release the panel never hears: the poll sees the button up and ends the hold 100 ms on.
    pointer_at(PANEL_X + 30, PANEL_Y + 40);
    // No real button goes down, so the very next poll finds it up. That poll at t0 only starts the
    // wait; the one 100 ms later ends the hold.
    EXPECT_TRUE(panel.press(20, 20, true, t0));
    panel.poll(t0);
    EXPECT_TRUE(panel.input().captured);
    panel.poll(t0 + 100ms);
    EXPECT_FALSE(panel.input().captured);
    ASSERT_TRUE(panel.input().pending_release);
    // The release is put where the pointer is, 130 - 100 = 30 in the window, and not at the 20
    // where the press was.
    EXPECT_EQ(panel.input().pending_release->x, 30.0f);
    EXPECT_EQ(input_region(), (std::vector<std::array<int, 4>>{{10, 10, 50, 50}}));
}

TEST_F(Screen, ThePollFollowsThePointerAndTracesEachChangeOfClickThrough) {
    PanelOptions o;
    o.input_mode = InputMode::Regions;
    int moves = 0;
    Panel panel(d, w, o, 1, {}, {}, [&] { ++moves; });
    panel.set_regions({Region{10, 10, 60, 60}});
    // Starts outside the panel, so that showing it reports no move and the count begins at 0.
    pointer_at(10, 10);
    panel.show(0ns, t0);
    EXPECT_TRUE(panel.polls()) << "a panel with regions follows the pointer";
    EXPECT_EQ(moves, 0) << "outside the panel, nothing moved";

    ::testing::internal::CaptureStderr();
    // The first stop is inside the region; the second, at x = 150, is outside it but still on the
    // panel. Both count as moves.
    pointer_at(PANEL_X + 20, PANEL_Y + 30);
    panel.poll(t0 + 16ms);
    pointer_at(PANEL_X + 150, PANEL_Y + 30);
    panel.poll(t0 + 32ms);
    const std::string traced = ::testing::internal::GetCapturedStderr();
    EXPECT_EQ(moves, 2);
    ASSERT_TRUE(panel.input().last_position);
    EXPECT_EQ(panel.input().last_position->x, 150.0f);
    // Without QUARN_OVERLAY_TRACE_INPUT nothing is written.
    EXPECT_EQ(traced, "");

    panel.hide(0ns, t0);
    EXPECT_FALSE(panel.polls());
    EXPECT_FALSE(panel.input().last_position) << "hiding forgets the pointer";
}

TEST_F(Screen, APanelThatFollowsThePointerReportsItsMoveOntoAnotherScreen) {
    // The root split into two displays side by side, numbered as a display list might number them.
    XWindowAttributes root{};
    XGetWindowAttributes(d, DefaultRootWindow(d), &root);
    const float half = float(root.width / 2), height = float(root.height);
    // The ids 7 and 9 are not the positions in the list, so a panel that reported an index instead
    // of an id would fail.
    const std::vector<quarn::window::Screen> halves{{7, {0, 0, half, height}}, {9, {half, 0, half, height}}};
    const int below = PANEL_Y + 300; // under the panel: the pointer never enters it
    struct Step {
        int x;
        std::optional<std::uint32_t> screen; // as the following panel finds it
        int moves;                           // on_move calls so far, following
    };
    const Step steps[] = {
        {10, 7, 1},             // the first screen found is news
        {40, 7, 1},             // a move outside the panel on the same screen is not
        {int(half) + 10, 9, 2}, // onto the other screen
        {int(half) + 10, 9, 2}, // resting there
        {int(half) - 1, 7, 3},  // the right edge of the first screen is still its own
    };
    for (const bool track : {true, false}) {
        SCOPED_TRACE(track ? "following the pointer" : "not following it");
        PanelOptions o;
        o.input_mode = NO_INPUT;
        // With input mode None the panel has no reason of its own to poll, so what differs between
        // the two rounds comes from this option alone.
        o.track_pointer = track;
        int moves = 0;
        Panel panel(d, w, o, 1, {}, {}, [&] { ++moves; });
        panel.set_screens([&] { return halves; });
        pointer_at(steps[0].x, below);
        panel.show(0ns, t0);
        EXPECT_EQ(panel.polls(), track) << "only a panel that follows the pointer polls it outside itself";
        for (std::size_t i = 0; i < std::size(steps); ++i) {
            const Step& s = steps[i];
            SCOPED_TRACE("step " + std::to_string(i));
            pointer_at(s.x, below);
            panel.poll(t0 + (i + 1) * 16ms);
            EXPECT_EQ(panel.input().screen, track ? s.screen : std::nullopt);
            EXPECT_EQ(moves, track ? s.moves : 0);
        }
        if (track) {
            ASSERT_TRUE(panel.input().pending_move);
            // The last step left the pointer at half - 1 on the root, and the move is told from
            // the panel's corner even though it lies outside the panel. On a root 1280 wide that
            // is 639 - 100 = 539, with y = 400 - 100 = 300.
            EXPECT_EQ(panel.input().pending_move->x, half - 1 - PANEL_X)
                << "the move is where the pointer went";
            EXPECT_EQ(panel.input().pending_move->y, float(below - PANEL_Y));
        }
        panel.hide(0ns, t0);
    }
}

TEST_F(Screen, FadesChangeTheOpacityAndALaterShowOrHideVoidsAnEarlierFadesEnd) {
    Panel panel(d, w, {}, 1);
    panel.show(200ms, t0);
    EXPECT_TRUE(viewable());
    EXPECT_EQ(cardinal("_NET_WM_WINDOW_OPACITY"), 0ul) << "a fade in starts from nothing";
    // A tick gives a value while the fade still has to go on, and nothing once it has ended.
    auto next = panel.tick(t0 + 100ms);
    ASSERT_TRUE(next);
    EXPECT_NEAR(panel.opacity(), 0.5, 1e-9);
    // Half of 0xFFFFFFFF is 2147483647.5, which rounds up to 0x80000000.
    EXPECT_EQ(cardinal("_NET_WM_WINDOW_OPACITY"), 0x80000000ul);
    EXPECT_FALSE(panel.tick(t0 + 200ms));
    EXPECT_EQ(cardinal("_NET_WM_WINDOW_OPACITY"), 0xFFFFFFFFul);
    EXPECT_FALSE(panel.fading());

    // A hide's fade ends unmapped at opacity 0; until then the panel stays up.
    const auto t1 = t0 + 1s;
    // The clock moves on a full second, so this fade starts from full opacity, well after the
    // first one ended.
    panel.hide(200ms, t1);
    EXPECT_TRUE(panel.tick(t1 + 100ms));
    EXPECT_TRUE(viewable());
    EXPECT_TRUE(panel.visibility().visible);
    EXPECT_FALSE(panel.tick(t1 + 200ms));
    EXPECT_FALSE(viewable());
    EXPECT_FALSE(panel.visibility().visible);
    EXPECT_EQ(cardinal("_NET_WM_WINDOW_OPACITY"), 0ul);

    // A show during a hide's fade: the hide never completes.
    const auto t2 = t0 + 2s;
    panel.show(0ns, t2);
    // This fade would end at t2 + 200 ms. The show 50 ms in must void that end, and the ticks
    // below run past it to prove that nothing unmaps the window.
    panel.hide(200ms, t2);
    panel.show(200ms, t2 + 50ms);
    // Steps of 16 ms from 50 reach 386 and not 400, hence the one further tick after the loop.
    for (auto t = t2 + 50ms; t <= t2 + 400ms; t += 16ms)
        panel.tick(t);
    panel.tick(t2 + 400ms);
    EXPECT_TRUE(viewable());
    EXPECT_TRUE(panel.visibility().visible);
    EXPECT_EQ(panel.opacity(), 1.0);
}

// With stay_ordered a hide leaves the window mapped at opacity 0. Its input region must then be
// emptied, or an invisible window would go on swallowing clicks.
TEST_F(Screen, APanelThatStaysOrderedOnlyGoesTransparent) {
    PanelOptions o;
    o.stay_ordered = true;
    Panel panel(d, w, o, 1);
    panel.show(0ns, t0);
    EXPECT_TRUE(viewable());
    EXPECT_EQ(panel.opacity(), 1.0);
    panel.hide(0ns, t0);
    EXPECT_TRUE(viewable()) << "still ordered in";
    EXPECT_EQ(panel.opacity(), 0.0);
    EXPECT_TRUE(input_region().empty()) << "and taking no clicks";
}

// Run alone with QUARN_OVERLAY_TRACE_INPUT set (the variable is read once per process).
TEST_F(Screen, TracedPointerEventsAndFlipsAreOneLineEach) {
    if (!std::getenv("QUARN_OVERLAY_TRACE_INPUT"))
        GTEST_SKIP() << "QUARN_OVERLAY_TRACE_INPUT is not set";
    PanelOptions o;
    o.input_mode = InputMode::Regions;
    Panel panel(d, w, o, 1);
    panel.set_regions({Region{10, 10, 60, 60}});
    // The pointer starts off the panel, so the poll after the capture begins is the one that finds
    // the change and writes the flip.
    pointer_at(10, 10);
    panel.show(0ns, t0);
    ::testing::internal::CaptureStderr();
    pointer_at(PANEL_X + 20, PANEL_Y + 30);
    panel.poll(t0 + 16ms);
    panel.press(20, 30, true, t0 + 20ms);
    const std::string traced = ::testing::internal::GetCapturedStderr();
    const std::string frame = "frame=Rect \\{ x: 100.0, y: 100.0, width: 200.0, height: 120.0 \\} ";
    const std::string regions =
        "regions=\\[Region \\{ left: 10.0, top: 10.0, right: 60.0, bottom: 60.0 \\}\\]\n";
    // Three lines are expected: the poll writes the flip and then the move, and the press adds its
    // own. The cursor is the panel's corner plus the local point, 100 + 20 and 100 + 30. The
    // window id differs from run to run, so any digits will do. The press line still reads
    // captured=false.
    const std::regex lines(
        "overlay-input source=flip window=[0-9]+ kind=0 event=Point \\{ x: 0.0, y: 0.0 \\} "
        "cursor=Point \\{ x: 120.0, y: 130.0 \\} local=\\(20.0, 30.0\\) " +
        frame + "input=Regions buttons=0 captured=false ignore=false " + regions +
        "overlay-input source=global window=[0-9]+ kind=6 event=Point \\{ x: 20.0, y: 30.0 \\} "
        "cursor=Point \\{ x: 120.0, y: 130.0 \\} local=\\(20.0, 30.0\\) " +
        frame + "input=Regions buttons=0 captured=false ignore=false " + regions +
        "overlay-input source=local window=[0-9]+ kind=4 event=Point \\{ x: 20.0, y: 30.0 \\} "
        "cursor=Point \\{ x: 120.0, y: 130.0 \\} local=\\(20.0, 30.0\\) " +
        frame + "input=Regions buttons=0 captured=false ignore=false " + regions);
    // The whole text has to match, so an extra line fails the test just as a missing one does.
    EXPECT_TRUE(std::regex_match(traced, lines)) << traced;
}

// Whole numbers keep a ".0", and fractions print in their short form, 0.1 without trailing digits;
// the regular expression in the trace test relies on the first.
TEST(PanelTrace, NumbersReadAsTheyDoInTheTrace) {
    EXPECT_EQ(quarn::platform::x11::trace_number(3), "3.0");
    EXPECT_EQ(quarn::platform::x11::trace_number(-0.5), "-0.5");
    EXPECT_EQ(quarn::platform::x11::trace_number(0.1), "0.1");
}

} // namespace
