/*
 * Drives the pointer entry points by hand (press, move, release, leave and cancel) against one
 * fixed column of boxes, then checks which handlers ran, in what order and with which coordinates.
 * Handlers append text lines to the shared state; a press or release mostly queues actions, and
 * the handlers run when the test draws the next frame. So a test sets the time, calls the pointer
 * functions and then runs a frame to collect the new lines. Where no frame has run yet, tests read
 * the action queue or the press state directly. Points in the tests are fixed numbers that depend
 * on the row heights of the view, so changing a row moves the ones below it.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <functional>
#include <string>
#include <vector>

#include "quarn/quarn/runtime/hit/links.hpp"
#include "quarn/quarn/runtime/input/input_time.hpp"
#include "quarn/quarn/runtime/keyboard/keys.hpp"
#include "quarn/quarn/runtime/pointer/hover.hpp"
#include "quarn/quarn/runtime/pointer/pointer.hpp"
#include "quarn/quarn/runtime/testing/view_fixture.hpp"

namespace quarn::runtime {
namespace {

namespace a = action;
using testing::Calls;
using testing::CallsRuntime;
using namespace std::chrono_literals;

// The handlers share this one log, so a test that compares the whole list checks order and absence
// as well as presence: an extra call fails it just as a lacking one does.
void record(Calls& c, std::string line) { c.lines.push_back(std::move(line)); }

// The default width matters to the tests: x = 10 and x = 80 lie inside a default row, while x =
// 300 lies beyond it and, beside such a row, hits just the root.
el::El box(std::string_view key, float w = 100, float h = 40) { return el::el().key(key).width(w).height(h); }

// Rows of 40 points from the top: btn 0-40, dbl 40-80, drag 80-120, hov 120-160 (with a
// clickable child "inner" 120-140), ctx 160-200, field 200-240; "keys" (focusable, open-hand
// cursor) wraps
// "plain" 240-280; "keep" (focusable, preserve focus: a button) 280-320; "bar" (a window-drag area) 320-340;
// "menu" 340-400 (secondary click) holding the selectable text "doc" with two
// links; "tb" (role textbox) 400-420; "grab" (only a cursor) 420-440; "card" 440-480 (clickable)
// with "handle" 440-460 (only a cursor); "row" 480-520 (clickable) with "off" 480-500 (a disabled
// button); "strip" 520-560 holding "resize" (only a cursor) under "glow" 520-560, 50 wide (only a
// hover handler).
text::el_text::Link link_to(const char* url, std::uint32_t start, std::uint32_t end) {
    // Start and end are offsets into the text with the end left out: in "first second plain
    // words", 0 to 5 covers "first" and 6 to 12 covers "second".
    text::el_text::Link l;
    l.url = url;
    l.start = start;
    l.end = end;
    return l;
}

// An element out of the flow at (x, y) in its parent, drawn over its earlier siblings.
el::El placed_at(el::El e, float x, float y) {
    // The first and third insets hold x and y. The two others stay automatic, so the box keeps its
    // own width and height instead of being stretched to the far edges.
    e.style.position = layout::Position::Absolute;
    e.style.inset = {layout::Dimension::points(x), layout::Dimension::automatic(),
                     layout::Dimension::points(y), layout::Dimension::automatic()};
    return e;
}

// The version picks the variant of "hov": 0 hovers at once, 1 enters after 500 ms and leaves after
// 1000 ms, 2 leaves the row out. With version 2 the later rows move up 40 points, so the fixed
// coordinates below 120 no longer hit the same elements.
el::El view(const Calls& c) {
    std::vector<el::El> kids;
    // The low 16 bits of the button are logged, 0 for a primary click. The tests of the other
    // buttons use the same mask and expect 2 for middle and 3 for back.
    kids.push_back(box("btn").on_click<Calls>(
        [](Calls& s, el_tx::Tx& tx) { record(s, "click btn " + std::to_string(tx.button & 0xFFFF)); }));
    // Both handlers sit on one element so that a test can see that the second release runs the
    // click first and the double click after it.
    kids.push_back(box("dbl")
                       .on_click<Calls>([](Calls& s, el_tx::Tx&) { record(s, "click dbl"); })
                       .on_double_click<Calls>([](Calls& s, el_tx::Tx&) { record(s, "double dbl"); }));
    // The line holds all that the drag tests compare: phase 0 for the press, 1 for a move, 2 for
    // the end, the point in the element's own coordinates cut to whole numbers, the click count,
    // and whether the drag was cancelled.
    kids.push_back(box("drag").on_drag<Calls>([](Calls& s, el::DragRecord& d, el_tx::Tx&) {
        record(s, "drag " + std::to_string(int(d.phase)) + " at " + std::to_string(int(d.point.x)) + "," +
                      std::to_string(int(d.point.y)) + " clicks " + std::to_string(d.clicks) +
                      (d.cancelled ? " cancelled" : ""));
    }));
    if (c.version != 2)
        kids.push_back(
            box("hov")
                .hover_delays(c.version == 1 ? 500ms : 0ms, c.version == 1 ? 1000ms : 0ms)
                .on_hover<Calls>([](Calls& s, bool in, el_tx::Tx&) {
                    record(s, std::string("hover hov ") + (in ? "in" : "out"));
                })
                .child(box("inner", 50, 20)
                           .cursor(cursor::Cursor::of(cursor::Cursor::PointingHand))
                           .on_click<Calls>([](Calls& s, el_tx::Tx&) { record(s, "click inner"); })));
    kids.push_back(box("ctx").on_secondary_click<Calls>([](Calls& s, el::PointF p, el::PointF, el_tx::Tx&) {
        record(s, "secondary ctx " + std::to_string(int(p.x)) + "," + std::to_string(int(p.y)));
    }));
    kids.push_back(
        box("field").focusable(true).on_click<Calls>([](Calls& s, el_tx::Tx&) { record(s, "click field"); }));
    // No size is given here, so the height comes from "plain" inside it. "plain" has neither
    // focusability nor a cursor of its own, which lets tests check that both are looked up on the
    // ancestor.
    kids.push_back(
        el::el()
            .key("keys")
            .focusable(true)
            .cursor(cursor::Cursor::of(cursor::Cursor::OpenHand))
            .child(box("plain").on_click<Calls>([](Calls& s, el_tx::Tx&) { record(s, "click plain"); })));
    kids.push_back(box("keep").focusable(true).preserve_focus_on_press(true).on_click<Calls>(
        [](Calls& s, el_tx::Tx&) { record(s, "click keep"); }));
    kids.push_back(box("bar", 100, 20).window_drag(true));
    // Both points are logged because they differ by the position of "menu": the first is relative
    // to the element, the second to the window.
    kids.push_back(
        box("menu", 300, 60)
            .on_secondary_click<Calls>([](Calls& s, el::PointF p, el::PointF w, el_tx::Tx&) {
                record(s, "secondary menu " + std::to_string(int(p.x)) + "," + std::to_string(int(p.y)) +
                              " window " + std::to_string(int(w.x)) + "," + std::to_string(int(w.y)));
            })
            .child(el::text("first second plain words")
                       .key("doc")
                       .selectable(true)
                       .link(link_to("one", 0, 5))
                       .link(link_to("two", 6, 12))
                       .on_link_secondary<Calls>([](Calls& s, const std::string& target, el::PointF,
                                                    el_tx::Tx&) { record(s, "link secondary " + target); })));
    kids.push_back(box("tb", 100, 20).role("textbox"));
    kids.push_back(box("grab", 100, 20).cursor(cursor::Cursor::of(cursor::Cursor::Move)));
    kids.push_back(
        box("card")
            .on_click<Calls>([](Calls& s, el_tx::Tx&) { record(s, "click card"); })
            .child(box("handle", 50, 20).cursor(cursor::Cursor::of(cursor::Cursor::ResizeUpDown))));
    // "off" covers just 50 by 20 of the row, so a test can press on it, beside it and below it
    // while staying inside the row.
    kids.push_back(box("row")
                       .on_click<Calls>([](Calls& s, el_tx::Tx&) { record(s, "click row"); })
                       .child(box("off", 50, 20).role("button").disabled(true)));
    // "glow" comes second and is placed at the corner of "strip", so it lies over the left half of
    // "resize". It has no cursor, and the cursor test relies on "resize" still supplying one
    // there.
    kids.push_back(box("strip")
                       .child(box("resize").cursor(cursor::Cursor::of(cursor::Cursor::ResizeLeftRight)))
                       .child(placed_at(box("glow", 50).on_hover<Calls>([](Calls& s, bool in, el_tx::Tx&) {
                           record(s, std::string("hover glow ") + (in ? "in" : "out"));
                       }),
                                        0, 0)));
    return el::col().key("root").width(400).height(600).children(std::move(kids));
}

// Fixture with a new runtime for each test, sized 400 by 600 like the root, so a point at y = 700
// is outside the viewport.
class Pointer : public ::testing::Test {
  protected:
    void SetUp() override { rt = testing::make_runtime(view, 400, 600); }
    RuntimeCore& core() { return rt->core(); }
    // Runs one frame, which delivers the queued actions, and returns just the lines added since
    // the previous call. The log itself keeps growing: with one line already seen, the next call
    // starts copying at index 1. Clearing the log in a test that uses this would leave the start
    // index past the end.
    std::vector<std::string> run() {
        testing::frame(*rt);
        const auto& all = rt->state().lines;
        std::vector<std::string> out(all.begin() + static_cast<std::ptrdiff_t>(seen), all.end());
        seen = all.size();
        return out;
    }
    // Sets the runtime's time without drawing a frame. Time stands where the test puts it, which
    // makes intervals and delays exact.
    void at(double t) { core().time = t; }
    // Press and release at one point with no frame between them, so both are handled before any
    // handler runs. No move is sent first; the press alone is enough to bring hover to the
    // element.
    void click(float x, float y) {
        pointer::on_primary_down(core(), x, y);
        pointer::on_primary_up(core(), x, y);
    }
    // Finds the first node with this key, which is enough because the view uses each key once.
    // Nodes without a key are passed over before the comparison reads the key.
    std::string path(std::string_view key) {
        for (const Node& n : core().nodes)
            if (n.key && *n.key == key)
                return std::string(n.path.view());
        return "missing";
    }
    // Reads the queue without running it, so it has to be called before the next frame delivers
    // the actions.
    std::vector<std::string> queued_kinds() {
        std::vector<std::string> out;
        for (const auto& e : core().actions.entries())
            out.push_back(std::to_string(a::kind_of(e.action)));
        return out;
    }
    // The centre of the first box of "doc"'s link n, and a point on its plain words.
    std::array<float, 2> link_point(std::size_t n) {
        // The boxes are worked out from the node's current rectangle, so the point follows the
        // layout. Fixed numbers would not do, since where a word ends depends on the font.
        const std::size_t doc = testing::node_at(core(), path("doc"));
        for (const auto& b : links::link_boxes(core(), doc, core().nodes[doc].rect))
            if (b.index == n)
                return {(b.rect.x + b.rect.right()) / 2, (b.rect.y + b.rect.bottom()) / 2};
        // This marks the test as failed but does not stop it, so a value is still needed: the
        // empty braces give 0,0, which lies on "btn".
        ADD_FAILURE() << "no box for link " << n;
        return {};
    }
    std::array<float, 2> plain_point() {
        const auto& r = core().nodes[testing::node_at(core(), path("doc"))].rect;
        // Both links are at the start of the text, so a point 4 points in from the right edge, at
        // half height, falls on the words after them.
        return {r.right() - 4, (r.y + r.bottom()) / 2};
    }
    std::unique_ptr<CallsRuntime> rt;
    // Number of log lines already returned by run(). A test that put another runtime in place
    // would have to set this back to 0, because the new log starts empty.
    std::size_t seen = 0;
};

TEST_F(Pointer, AClickOnAnElementRunsItsClickHandlerAndNothingElse) {
    click(10, 10);
    EXPECT_EQ(run(), (std::vector<std::string>{"click btn 0"}));
    click(10, 125); // the inner child of a hovered box takes the click, not the box
    EXPECT_EQ(run(), (std::vector<std::string>{"hover hov in", "click inner"}));
}

TEST_F(Pointer, ADisabledButtonSwallowsThePressThatItsRowWouldHear) {
    struct Case {
        const char* name;
        float x, y;
        std::vector<std::string> calls;
    };
    // "off" spans 0-50 by 480-500. The point 80,490 is to its right and 10,510 below it, both
    // still inside "row". The first case expects no line at all: the press does not pass through
    // to the row.
    const Case cases[] = {
        {"on the disabled button: nobody", 10, 490, {}},
        {"beside it: the row", 80, 490, {"click row"}},
        {"below it: the row", 10, 510, {"click row"}},
    };
    for (const Case& c : cases) {
        click(c.x, c.y);
        EXPECT_EQ(run(), c.calls) << c.name;
    }
}

TEST_F(Pointer, TheClickSeriesCountsPressesCloseInTimeAndPlace) {
    struct Case {
        const char* name;
        double dt;
        float dx, dy;
        std::uint32_t count;
    };
    // Each step is relative to the press before it, so time and position add up: the second press
    // is at 10.4 s and 23,103, the fifth at 11.7 s in the same place, the sixth at 28,103. The
    // interval is 0.5 s and counts as inside the series when met exactly.
    const Case cases[] = {
        {"second press 0.4 s later and 3 points off", 0.4, 3, 3, 2},
        {"third", 0.4, 0, 0, 3},
        {"fourth: the count is not capped", 0.4, 0, 0, 4},
        {"exactly the interval still continues", 0.5, 0, 0, 5},
        {"5 points away starts over", 0.1, 5, 0, 1},
        {"later than the interval starts over", 0.51, 0, 0, 1},
    };
    // The start lies on "drag" (80-120), and the steps reach at most 28,103, so every press in the
    // table stays on that element and a new series can come only from time or distance.
    double t = 10;
    float x = 20, y = 100;
    at(t);
    pointer::on_primary_down(core(), x, y);
    // The next line reads through the optional, so an empty one has to end the test here.
    ASSERT_TRUE(core().pointer.press.held);
    EXPECT_EQ(core().pointer.press.held->clicks, 1u);
    pointer::on_primary_up(core(), x, y);
    for (const Case& c : cases) {
        t += c.dt;
        x += c.dx;
        y += c.dy;
        at(t);
        pointer::on_primary_down(core(), x, y);
        ASSERT_TRUE(core().pointer.press.held) << c.name;
        EXPECT_EQ(core().pointer.press.held->clicks, c.count) << c.name;
        pointer::on_primary_up(core(), x, y);
    }
    // Another element starts its own series.
    pointer::on_primary_down(core(), 10, 10);
    // The clock has not moved since the last press, so time is not what starts this series.
    EXPECT_EQ(core().pointer.press.held->clicks, 1u);
}

TEST_F(Pointer, ADoubleClickGivesClickAndDoubleClickOnTheSecondRelease) {
    at(1);
    click(10, 50);
    EXPECT_EQ(run(), (std::vector<std::string>{"click dbl"}));
    // 0.3 s later and one point off on each axis: within the limits for continuing the series.
    at(1.3);
    click(11, 51);
    EXPECT_EQ(run(), (std::vector<std::string>{"click dbl", "double dbl"}));
    // A press held longer than the interval counts towards no double click.
    at(5);
    // 3.7 s after the previous press, so this is a first click again. The press at 5.2 s then
    // follows in time to be the second, and it is the 0.6 s until its release that rules out the
    // double click.
    click(10, 50);
    run();
    at(5.2);
    pointer::on_primary_down(core(), 10, 50);
    at(5.8);
    pointer::on_primary_up(core(), 10, 50);
    EXPECT_EQ(run(), (std::vector<std::string>{"click dbl"}));
}

// In a window a press is timed by its event, not by when the runtime got to it: a second press
// that waited behind a long frame still makes a double click.
TEST_F(Pointer, APressIsTimedByItsEventNotByWhenItIsHandled) {
    using std::chrono::steady_clock;
    // Static, so that the lambda given to the runtime as its clock can read it without a capture.
    // Each call of press below sets it anew before the click.
    static steady_clock::time_point handled;
    // Time zero of the runtime lies 100 s after the clock's own epoch, so event times must be
    // converted between the two and not merely passed on.
    const steady_clock::time_point origin(std::chrono::seconds(100));
    core().clock_origin = origin;
    core().now = [] { return handled; };
    // The first argument is when the event happened, the second when the runtime got to it, both
    // counted from the origin.
    auto press = [&](std::chrono::milliseconds happened, std::chrono::milliseconds read) {
        handled = origin + read;
        // An event at 1080 ms is 101.08 s after the epoch, which is split below into 101 seconds
        // and 80,000,000 nanoseconds.
        const auto ns =
            std::chrono::duration_cast<std::chrono::nanoseconds>((origin + happened).time_since_epoch());
        // The scope needs a name: it must live until the end of the lambda so that the press and
        // the release inside click() both see the event's time.
        const auto scope = input_time::scope(
            input_time::Instant{ns.count() / 1'000'000'000, std::uint32_t(ns.count() % 1'000'000'000)});
        click(10, 50);
    };
    // The two events are 0.08 s apart but are read 0.9 s apart. Timed by reading they would exceed
    // the 0.5 s interval and give two single clicks.
    press(1000ms, 1000ms);
    press(1080ms, 1900ms); // read 0.8 s late, behind a frame
    EXPECT_EQ(run(), (std::vector<std::string>{"click dbl", "click dbl", "double dbl"}));
    press(3000ms, 3000ms);
    press(3600ms, 3600ms);
    EXPECT_EQ(run(), (std::vector<std::string>{"click dbl", "click dbl"})) << "0.6 s apart: two clicks";
}

// The element is fixed by the press, while the "over" flag follows the pointer. The point 10,300
// lies on the clickable "keep", which gets no click either, since the press did not begin there.
TEST_F(Pointer, LeavingThePressedElementCancelsItsClickAndComingBackRestoresIt) {
    pointer::on_primary_down(core(), 10, 10);
    pointer::on_pointer_moved(core(), true, 10, 300);
    EXPECT_FALSE(core().pointer.press.over);
    pointer::on_primary_up(core(), 10, 300);
    EXPECT_EQ(run(), (std::vector<std::string>{}));
    pointer::on_primary_down(core(), 10, 10);
    pointer::on_pointer_moved(core(), true, 10, 300);
    pointer::on_pointer_moved(core(), true, 12, 12);
    pointer::on_primary_up(core(), 12, 12);
    EXPECT_EQ(run(), (std::vector<std::string>{"click btn 0"}));
}

TEST_F(Pointer, ADragReportsDownMovesAndUpInTheElementsOwnCoordinates) {
    // "drag" starts at y = 80, so 90 is reported as 10, 95 as 15 and 200 as 120. The last is far
    // below the 40-point box: a held drag keeps reporting outside its element.
    pointer::on_primary_down(core(), 10, 90);
    pointer::on_pointer_moved(core(), true, 30, 95);
    pointer::on_pointer_moved(core(), false, 30, 95); // no real motion: no move
    pointer::on_primary_up(core(), 40, 200);
    // A release away from the last move moves there first.
    EXPECT_EQ(run(), (std::vector<std::string>{"drag 0 at 10,10 clicks 1", "drag 1 at 30,15 clicks 1",
                                               "drag 1 at 40,120 clicks 1", "drag 2 at 40,120 clicks 1"}));
    // Cancelling a drag ends it once; the release then delivers nothing.
    pointer::on_primary_down(core(), 10, 90);
    // The first call ends the drag and returns true; the second finds nothing held and returns
    // false, so a caller can tell whether there was a press to cancel.
    EXPECT_TRUE(pointer::cancel_press(core()));
    EXPECT_FALSE(pointer::cancel_press(core()));
    pointer::on_primary_up(core(), 10, 90);
    EXPECT_EQ(run(),
              (std::vector<std::string>{"drag 0 at 10,10 clicks 1", "drag 2 at 10,10 clicks 1 cancelled"}));
}

TEST_F(Pointer, AStillPointerAsksForNoMoreFrames) {
    // Over a button, a hovered box's clickable child, a focusable field, a window-drag area and
    // empty space: once hover has caught up, frames under the resting pointer find nothing to do.
    const std::pair<float, float> places[] = {{10, 10}, {10, 125}, {10, 210}, {10, 330}, {300, 500}};
    for (const auto& [x, y] : places) {
        pointer::on_pointer_moved(core(), true, x, y);
        int frames = 0;
        // Counts the frames that still had something to do. The limit of 10 turns hover that does
        // not settle into a failed check instead of an endless loop.
        while (rt->frame(0) && frames < 10)
            ++frames;
        EXPECT_LT(frames, 10) << "at " << x << "," << y << ": hover never settled";
        // Once settled, each further frame must report no work and leave the queue empty. A single
        // idle frame would not show work that comes back in a later one.
        for (int i = 0; i < 5; ++i) {
            EXPECT_FALSE(rt->frame(0)) << "at " << x << "," << y << ", frame " << i;
            EXPECT_TRUE(core().actions.empty()) << "at " << x << "," << y;
        }
    }
}

TEST_F(Pointer, EscapeDuringADragOnlyCancelsIt) {
    using quarn::keys::Key;
    using quarn::keys::KeyEvent;
    using quarn::keys::KeyKind;
    const KeyEvent escape(Key::named(KeyKind::Escape), {});
    struct Case {
        const char* name;
        std::function<bool(RuntimeCore&)> press_escape;
    };
    // The key can arrive by two entry points, with or without a physical code, and both must look
    // for a held drag before queueing the key.
    const Case cases[] = {
        {"a key the window names",
         [&](RuntimeCore& rt) {
             return keys::key_down_with_modifiers(
                 rt, modifier_keys::ModifierChange::key({}, true, false, quarn::keys::Code::Escape), escape,
                 keys::NO_CHARACTER);
         }},
        {"a key without a physical code", [&](RuntimeCore& rt) { return keys::key_down(rt, escape); }},
    };
    // Adds up the queued actions of kinds 1 and 24, so the later check for 1 also fails if a
    // single key press were to queue both.
    const auto keys_queued = [&] {
        const auto kinds = queued_kinds();
        return std::count(kinds.begin(), kinds.end(), "1") + std::count(kinds.begin(), kinds.end(), "24");
    };
    double t = 1;
    for (const Case& c : cases) {
        // Five seconds between rounds is longer than the click interval, so both rounds report
        // "clicks 1".
        at(t += 5);
        pointer::on_primary_down(core(), 10, 90);
        // Takes the "drag 0" line out of the log and empties the queue, so what follows holds just
        // the effects of Escape and the release.
        run();
        c.press_escape(core());
        EXPECT_EQ(keys_queued(), 0) << c.name << ": the key goes no further";
        // The release after the cancelled drag must add nothing: the one expected line is the
        // cancellation.
        pointer::on_primary_up(core(), 10, 90);
        EXPECT_EQ(run(), std::vector<std::string>{"drag 2 at 10,10 clicks 1 cancelled"}) << c.name;
        c.press_escape(core());
        EXPECT_EQ(keys_queued(), 1) << c.name << ": with no drag held Escape is a key";
        run();
    }
}

TEST_F(Pointer, APressMovesFocusOrBlursByWhatItLandsOn) {
    struct Case {
        const char* name;
        float x, y;
        std::optional<std::string> focus; // after the press, starting from "field" focused
    };
    // The point 10,250 is on "plain", which cannot take focus itself, so the nearest focusable
    // ancestor "keys" gets it. "btn" has no such ancestor, so pressing it clears the focus.
    const std::vector<Case> cases = {
        {"a focusable element takes focus", 10, 210, path("field")},
        {"inside a focusable element: that element", 10, 250, path("keys")},
        {"empty space blurs", 300, 500, std::nullopt},
        {"a plain button blurs", 10, 10, std::nullopt},
        {"a focusable preserve-focus element: focus stays", 10, 290, path("field")},
    };
    for (const Case& c : cases) {
        // Puts focus back on "field" before each case. Without this, the case that expects focus
        // to stay would depend on the one before it.
        click(10, 210);
        run();
        ASSERT_EQ(core().focus.key, path("field")) << c.name;
        click(c.x, c.y);
        run();
        EXPECT_EQ(core().focus.key, c.focus) << c.name;
    }
}

TEST_F(Pointer, AWindowDragAreaAsksForAMoveThenTheTitleBarsDoubleClick) {
    using window_requests::WindowDrag;
    std::vector<WindowDrag> requests;
    for (double t : {1.0, 1.2, 1.4}) {
        at(t);
        pointer::on_primary_down(core(), 10, 330);
        // Takes the request and resets it in one step, so each entry in the list belongs to its
        // own press and a leftover request cannot be counted twice.
        requests.push_back(std::exchange(core().pointer.press.window_drag_request, WindowDrag::None));
        pointer::on_primary_up(core(), 10, 330);
    }
    // The presses are 0.2 s apart. The third asks for a move again, unlike a series on an element,
    // whose count goes on to 3.
    EXPECT_EQ(requests,
              (std::vector<WindowDrag>{WindowDrag::Move, WindowDrag::TitleBarAction, WindowDrag::Move}));
    EXPECT_FALSE(core().pointer.press.held) << "a drag area holds no element press";
}

TEST_F(Pointer, TheModalGateStopsPressesOutsideAnOpenModal) {
    for (const bool delivers : {true, false}) {
        // The modal covers 0-200 on both axes, so the press at 300,300 is outside it. This runtime
        // is separate from the fixture's, so its log is read directly and not through run().
        auto modal_rt = testing::make_runtime([delivers](const Calls&) {
            return el::col().key("root").width(400).height(400).child(
                el::el()
                    .key("modal")
                    .width(200)
                    .height(200)
                    .on_click_outside<Calls>([](Calls& s, el_tx::Tx&) { record(s, "outside"); })
                    .modal_click_outside(delivers));
        });
        RuntimeCore& m = modal_rt->core();
        // The presses meet the gate only if the runtime has taken the box as a modal, so that is
        // settled before they are sent.
        ASSERT_TRUE(m.focus.modal_root);
        pointer::on_primary_down(m, 300, 300);
        pointer::on_primary_up(m, 300, 300);
        testing::frame(*modal_rt);
        EXPECT_EQ(modal_rt->state().lines,
                  delivers ? std::vector<std::string>{"outside"} : std::vector<std::string>{})
            << delivers;
    }
}

TEST(OtherButtons, APressGoesToTheNearestElementTakingItsButtonOrNowhere) {
    namespace ob = el::other_buttons;
    auto rt = testing::make_runtime([](const Calls&) {
        // Makes a click handler that logs the given name. It captures just the pointer, which is
        // enough for string literals, as they last as long as the program.
        const auto clicked = [](const char* who) {
            return [who](Calls& s, el_tx::Tx& tx) {
                record(s, std::string("click ") + who + " " + std::to_string(tx.button & 0xFFFF));
            };
        };
        // "tabs" covers 0-200 by 0-100 with "page" in its top 40 points, "plain" follows at
        // 100-140 and "knob" at 140-180. "tabs" and "page" take different buttons, so a press at
        // 10,10 shows which of the two is chosen.
        return el::col()
            .key("root")
            .width(400)
            .height(400)
            .child(box("tabs", 200, 100)
                       .accept_buttons(ob::MIDDLE)
                       .on_click<Calls>(clicked("tabs"))
                       .child(box("page", 100, 40).accept_buttons(ob::BACK).on_click<Calls>(clicked("page"))))
            .child(box("plain").on_click<Calls>(clicked("plain")))
            .child(box("knob")
                       .accept_buttons(ob::MIDDLE | ob::OTHER)
                       .on_drag<Calls>([](Calls& s, el::DragRecord& d, el_tx::Tx& tx) {
                           record(s, "drag " + std::to_string(int(d.phase)) + " button " +
                                         std::to_string(tx.button & 0xFFFF) + " at " +
                                         std::to_string(int(d.point.x)));
                       }));
    });
    RuntimeCore& core = rt->core();
    // The last button carries 12 beside its kind. Its handler is expected to log 5, because the
    // mask keeps just the low 16 bits.
    const a::Button middle{a::ButtonKind::Middle, 0}, back{a::ButtonKind::Back, 0},
        forward{a::ButtonKind::Forward, 0}, other{a::ButtonKind::Other, 12};
    struct Case {
        const char* name;
        a::Button button;
        float x, y;
        std::vector<std::string> want;
    };
    const std::vector<Case> cases = {
        {"middle inside an element taking only back: its ancestor", middle, 10, 10, {"click tabs 2"}},
        {"back on the element taking it", back, 10, 10, {"click page 3"}},
        {"forward: taken by nobody", forward, 10, 10, {}},
        {"middle on an element taking no other button", middle, 10, 110, {}},
        {"middle on an element taking it by drag",
         middle,
         10,
         150,
         {"drag 0 button 2 at 10", "drag 2 button 2 at 10"}},
        {"another button by its own number",
         other,
         10,
         150,
         {"drag 0 button 5 at 10", "drag 2 button 5 at 10"}},
    };
    for (const Case& c : cases) {
        rt->set_state([](Calls& s) { s.lines.clear(); });
        pointer::on_mouse_down(core, c.button, c.x, c.y);
        pointer::on_mouse_up(core, c.button, c.x, c.y);
        // Holds for the cases nobody took as well: neither a refused press nor a finished one may
        // leave a press behind for the next case.
        EXPECT_FALSE(core.pointer.press.held) << c.name;
        testing::frame(*rt);
        EXPECT_EQ(rt->state().lines, c.want) << c.name;
    }
    // While the middle button is held, primary presses and other releases are ignored.
    rt->set_state([](Calls& s) { s.lines.clear(); });
    // The middle press on "tabs" stays held through the next three calls. Each must return false
    // and change nothing, although 10,110 lies on "plain", which would take a primary click. The
    // matching release then still gives the click on "tabs".
    ASSERT_TRUE(pointer::on_mouse_down(core, middle, 10, 10));
    EXPECT_FALSE(pointer::on_primary_down(core, 10, 110));
    EXPECT_FALSE(pointer::on_mouse_up(core, back, 10, 10));
    EXPECT_FALSE(pointer::on_primary_up(core, 10, 110));
    pointer::on_mouse_up(core, middle, 10, 10);
    testing::frame(*rt);
    EXPECT_EQ(rt->state().lines, (std::vector<std::string>{"click tabs 2"}));
}

TEST_F(Pointer, TheSecondaryButtonClicksOnlyWhenPressAndReleaseMeetOnOneElement) {
    // The handler gets the point of the release, not of the press: "ctx" starts at y = 160, so
    // 31,172 becomes 31,12.
    pointer::on_secondary_down(core(), 30, 170);
    pointer::on_secondary_up(core(), 31, 172);
    EXPECT_EQ(run(), (std::vector<std::string>{"secondary ctx 31,12"}));
    // The release lands on "btn", so neither element hears a click.
    pointer::on_secondary_down(core(), 30, 170);
    pointer::on_secondary_up(core(), 30, 10);
    EXPECT_EQ(run(), (std::vector<std::string>{}));
    // The release's own point reaches the handler in both coordinates.
    pointer::on_secondary_down(core(), 30, 170);
    pointer::on_secondary_up(core(), 30, 170);
    // No frame has run since the release, so the action is still in the queue. The size is checked
    // first because the next line reads entry 0.
    ASSERT_EQ(core().actions.size(), 1u);
    const auto& s = std::get<a::SecondaryClick>(core().actions.entries()[0].action);
    EXPECT_EQ(s.window_point, (a::Point{30, 170}));
    EXPECT_EQ(s.point, (a::Point{30, 10}));
}

TEST_F(Pointer, ASecondaryPressOnALinkOrOverTextReachesTheRightHandler) {
    const auto l0 = link_point(0), l1 = link_point(1), plain = plain_point();
    struct Case {
        const char* name;
        std::array<float, 2> down, up;
        std::vector<std::string> want;
    };
    // Builds the expected line from the laid-out rectangle of "menu", cutting to whole numbers in
    // the same way as the handler does, so fractions in the layout cannot make the two differ.
    const auto menu_point = [&](std::array<float, 2> w) {
        const auto& r = core().nodes[testing::node_at(core(), path("menu"))].rect;
        return "secondary menu " + std::to_string(int(w[0] - r.x)) + "," + std::to_string(int(w[1] - r.y)) +
               " window " + std::to_string(int(w[0])) + "," + std::to_string(int(w[1]));
    };
    // A press that begins on a link belongs to that link. Released elsewhere it gives nothing, not
    // even the click of "menu" around it, and a press on the plain words does not turn into a link
    // click by ending on one.
    const std::vector<Case> cases = {
        {"press and release on one link", l0, l0, {"link secondary one"}},
        {"from one link to another", l0, l1, {}},
        {"from a link to the text around it", l0, plain, {}},
        {"from the text onto a link", plain, l0, {}},
        {"selectable text inside: the enclosing element's click, both points",
         plain,
         plain,
         {menu_point(plain)}},
        {"across elements", plain, {10, 10}, {}},
    };
    for (const Case& c : cases) {
        pointer::on_secondary_down(core(), c.down[0], c.down[1]);
        pointer::on_secondary_up(core(), c.up[0], c.up[1]);
        EXPECT_EQ(run(), c.want) << c.name;
    }
}

TEST_F(Pointer, APressHasMovedOnlyBeyondFourPointsOnAnAxis) {
    struct Case {
        float dx, dy;
        bool moved;
    };
    // Each axis is compared by itself: 3,3 is about 4.24 points away in a straight line and still
    // counts as not moved, while 4.01 on one axis is enough. Exactly 4 is within the limit in
    // either direction.
    const Case cases[] = {{4, 0, false}, {0, -4, false}, {4.01f, 0, true}, {3, 3, false}, {-2, 4.01f, true}};
    for (const Case& c : cases) {
        pointer::on_primary_down(core(), 20, 90);
        pointer::on_pointer_moved(core(), true, 20 + c.dx, 90 + c.dy);
        EXPECT_EQ(core().pointer.press.moved, c.moved) << c.dx << "," << c.dy;
        pointer::on_primary_up(core(), 20 + c.dx, 90 + c.dy);
        // Delivers the lines of this drag so that the next case starts with an empty queue.
        run();
    }
}

TEST_F(Pointer, HoverEntersAndLeavesAndAPressKeepsItsElementHovered) {
    // At x = 80 the pointer is on "hov" but to the right of "inner", which is 50 wide.
    pointer::on_pointer_moved(core(), true, 80, 150);
    EXPECT_EQ(run(), (std::vector<std::string>{"hover hov in"}));
    pointer::on_pointer_moved(core(), true, 81, 151);
    EXPECT_EQ(run(), (std::vector<std::string>{}));
    // Pressed inside and dragged out: hovered until the release.
    pointer::on_primary_down(core(), 10, 130);
    // The press was on "inner", yet its hovered parent "hov" is kept as well, so no leave is heard
    // until the release. The release is away from "inner", so no click comes with it.
    pointer::on_pointer_moved(core(), true, 10, 300);
    EXPECT_EQ(run(), (std::vector<std::string>{}));
    pointer::on_primary_up(core(), 10, 300);
    EXPECT_EQ(run(), (std::vector<std::string>{"hover hov out"}));
}

TEST_F(Pointer, AnElementRemovedUnderThePointerHearsItsLeave) {
    pointer::on_pointer_moved(core(), true, 80, 150);
    EXPECT_EQ(run(), (std::vector<std::string>{"hover hov in"}));
    rt->set_state([](Calls& c) { c.version = 2; });
    // Hover follows the drawn frame, so the leave comes with the frame after the rebuild.
    std::vector<std::string> heard = run();
    // Runs three more frames after the first and collects their lines, so a late leave is found
    // and a second one would fail the comparison.
    for (int i = 0; i < 3; ++i)
        for (std::string& line : run())
            heard.push_back(std::move(line));
    EXPECT_EQ(heard, (std::vector<std::string>{"hover hov out"}));
}

TEST_F(Pointer, LeavingTheWindowDuringAPressWaitsForTheRelease) {
    pointer::on_pointer_moved(core(), true, 10, 125);
    EXPECT_EQ(run(), (std::vector<std::string>{"hover hov in"}));
    pointer::on_primary_down(core(), 10, 125);
    // The leave is put off, so the call returns false and the pointer still counts as inside,
    // which keeps "hov" hovered.
    EXPECT_FALSE(pointer::on_pointer_left(core()));
    EXPECT_TRUE(core().pointer.inside);
    EXPECT_EQ(run(), (std::vector<std::string>{}));
    // The window system hands over the release outside the window.
    pointer::on_primary_up(core(), 10, 700);
    EXPECT_FALSE(core().pointer.inside);
    EXPECT_EQ(run(), (std::vector<std::string>{"hover hov out"}));
    EXPECT_FALSE(pointer::on_pointer_left(core())) << "the leave ran once";
}

TEST_F(Pointer, DelayedHoverEntersOnlyAfterThePointerRestedLongEnough) {
    rt->set_state([](Calls& c) { c.version = 1; });
    // Draws a frame with the new version first, so that the delays are in place before the pointer
    // arrives.
    run();
    at(1);
    pointer::on_pointer_moved(core(), true, 80, 150);
    at(1.3);
    EXPECT_EQ(run(), (std::vector<std::string>{}));
    pointer::on_pointer_moved(core(), true, 80, 300); // left after 0.3 s: nothing at all
    // The first enter would have been due at 1.5 s. Checking at 2 s shows that leaving at 1.3 s
    // dropped it and did not merely hold it back.
    at(2);
    EXPECT_EQ(run(), (std::vector<std::string>{}));
    // The wait starts over from here: entered at 2 s, due at 2.5 s, so the frame at 2.6 s delivers
    // it. None of the 0.3 s from the first visit is carried over.
    pointer::on_pointer_moved(core(), true, 80, 150);
    ASSERT_FALSE(core().timers.empty()) << "the due time wakes the runtime";
    at(2.6);
    EXPECT_EQ(run(), (std::vector<std::string>{"hover hov in"}));
}

TEST_F(Pointer, TheHoverTargetIsReportedOncePerChange) {
    // No frame runs between the moves, so the queue keeps the reports of all three. The second
    // stays on "btn" and adds none, leaving two.
    pointer::on_pointer_moved(core(), true, 10, 10);
    pointer::on_pointer_moved(core(), true, 12, 12);
    pointer::on_pointer_moved(core(), true, 10, 50);
    std::vector<std::string> targets;
    for (const auto& e : core().actions.entries())
        if (const auto* t = std::get_if<a::HoverTarget>(&e.action))
            targets.push_back(t->key);
    EXPECT_EQ(targets, (std::vector<std::string>{path("btn"), path("dbl")}));
}

TEST_F(Pointer, TheCursorComesFromTheElementOrItsAncestors) {
    struct Case {
        const char* name;
        float x, y;
        std::uint8_t cursor;
    };
    // The lookup starts at the element under the pointer and goes up: "plain" at y = 250 takes the
    // open hand of "keys", while "card" at 80,470 is outside "handle" and ends at the arrow. Text
    // and the textbox role bring their own cursors without one being set in the view.
    const Case cases[] = {
        {"own cursor", 10, 125, cursor::Cursor::PointingHand},
        {"no cursor anywhere up the tree", 10, 10, cursor::Cursor::Arrow},
        {"outside the viewport", 10, 700, cursor::Cursor::Arrow},
        {"a textbox", 10, 410, cursor::Cursor::IBeam},
        {"a link in selectable text", link_point(0)[0], link_point(0)[1], cursor::Cursor::PointingHand},
        {"selectable text away from its links: the text beam", plain_point()[0], plain_point()[1],
         cursor::Cursor::IBeam},
        {"a button without a cursor: its ancestor's", 10, 250, cursor::Cursor::OpenHand},
        {"an element with only a cursor", 10, 430, cursor::Cursor::Move},
        {"a part of a button with only a cursor, drawn over it", 10, 450, cursor::Cursor::ResizeUpDown},
        {"the rest of that button", 80, 470, cursor::Cursor::Arrow},
        {"an element with only a cursor under one with only a hover handler", 10, 530,
         cursor::Cursor::ResizeLeftRight},
    };
    for (const Case& c : cases) {
        // The cursor is read straight after the move, with no frame between, so it has to be
        // worked out from the current pointer position and the last layout.
        pointer::on_pointer_moved(core(), true, c.x, c.y);
        EXPECT_EQ(pointer::cursor_at_pointer(core()).tag, c.cursor) << c.name;
    }
}

} // namespace
} // namespace quarn::runtime
