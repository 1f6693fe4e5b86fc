/*
 * Drives presses and moves through the pointer calls against small views and checks when a
 * drag-out request appears, what it holds and how it ends. The view's handlers write lines into
 * the shared Calls state, and the fixture renders a frame and returns the lines added since the
 * last look, so the expectations depend on the order of the steps. A request stays pending on the
 * press until the window takes it, or until the next press or frame ends it with outcome 3. A
 * second, scrolled view checks how the drag image is cut to what is visible.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "quarn/quarn/el/drag_out.hpp"
#include "quarn/quarn/runtime/pointer/pointer.hpp"
#include "quarn/quarn/runtime/testing/view_fixture.hpp"

namespace quarn::runtime {
namespace {

using testing::Calls;

// "out" (0-40) carries a text, "none" (40-80) offers nothing, "both" (80-120) has a drag
// handler besides its drag-out.
el::El drag_out_view(const Calls&) {
    // Builds a drag end handler that logs the outcome as a number. The name is captured as a bare
    // pointer, which holds because string literals are passed in.
    auto ends = [](const char* name) {
        return [name](Calls& s, std::uint8_t outcome, el_tx::Tx&) {
            s.lines.push_back(std::string("end ") + name + " " + std::to_string(outcome));
        };
    };
    auto out = el::on_drag_out<Calls>(el::el().key("out").width(100).height(40), [](Calls& s) {
        s.lines.push_back("asked out");
        el::DragOutItem item;
        item.text = "hello";
        return std::optional(item);
    });
    auto none = el::on_drag_out<Calls>(el::el().key("none").width(100).height(40), [](Calls& s) {
        s.lines.push_back("asked none");
        // The optional is filled but its item has neither text nor paths, and that counts as
        // offering nothing: the press goes on as an ordinary one.
        return std::optional(el::DragOutItem{});
    });
    // This provider logs nothing, so a line from this element can only come from its drag or drag
    // end handler.
    auto both = el::on_drag_out<Calls>(
        el::el().key("both").width(100).height(40).on_drag<Calls>(
            [](Calls& s, el::DragRecord&, el_tx::Tx&) { s.lines.push_back("drag both"); }),
        [](Calls&) {
            el::DragOutItem item;
            item.paths = {"/tmp/a"};
            return std::optional(item);
        });
    std::vector<el::El> kids;
    kids.push_back(std::move(out)
                       .on_drag_start<Calls>([](Calls& s, el_tx::Tx&) { s.lines.push_back("start out"); })
                       .on_drag_end<Calls>(ends("out")));
    kids.push_back(
        std::move(none).on_click<Calls>([](Calls& s, el_tx::Tx&) { s.lines.push_back("click none"); }));
    kids.push_back(std::move(both).on_drag_end<Calls>(ends("both")));
    return el::col().key("root").width(400).height(300).children(std::move(kids));
}

class DragOut : public ::testing::Test {
  protected:
    void SetUp() override { rt = testing::make_runtime(drag_out_view); }
    RuntimeCore& core() { return rt->core(); }
    // Renders one frame so queued actions reach their handlers, then returns only the lines added
    // since the previous call. Calling it also drains the log, so each expectation covers just the
    // steps since the last run().
    std::vector<std::string> run() {
        testing::frame(*rt);
        auto& all = rt->state().lines;
        std::vector<std::string> out(all.begin() + std::ptrdiff_t(seen), all.end());
        seen = all.size();
        return out;
    }
    std::unique_ptr<testing::CallsRuntime> rt;
    // Index of the first line not yet returned by run().
    std::size_t seen = 0;
};

TEST_F(DragOut, StartsPastTheThresholdAsksOnceAndHandsTheWindowOneRequest) {
    using Lines = std::vector<std::string>;
    // Turned on before the drag because the test later looks for its entry in event_log.
    core().log_events = true;
    // Distance² 15.68 is inside the 4-point threshold, 18 past it.
    pointer::on_primary_down(core(), 10, 10);
    pointer::on_pointer_moved(core(), true, 12.8f, 12.8f);
    EXPECT_FALSE(core().pointer.press.pending_drag_out);
    EXPECT_EQ(run(), Lines{});
    pointer::on_pointer_moved(core(), true, 13, 13);
    pointer::on_pointer_moved(core(), true, 30, 30); // asked once per press
    ASSERT_TRUE(core().pointer.press.pending_drag_out);
    EXPECT_FALSE(core().pointer.press.held) << "the press ends when the drag starts";
    // This refers into the pending request, so it is read only before the next press, which clears
    // that request.
    const DragOutRequest& r = *core().pointer.press.pending_drag_out;
    EXPECT_EQ(pointer::item_of(r).text, "hello");
    EXPECT_EQ(r.press_point, (std::array<float, 2>{10, 10}));
    EXPECT_EQ(r.rect, (geometry::Rect{0, 0, 100, 40}));
    EXPECT_EQ(r.image_size, (std::array<float, 2>{100, 40}));
    EXPECT_NE(std::find(core().event_log.begin(), core().event_log.end(), "drag-out " + r.key),
              core().event_log.end());
    pointer::on_primary_up(core(), 30, 30); // the release belongs to the native drag

    // A request the window never took ends, not dropped, at the next press...
    pointer::on_primary_down(core(), 50, 50);
    EXPECT_FALSE(core().pointer.press.pending_drag_out);
    // One "asked out" for two moves past the threshold; the start and the end come from the same
    // unclaimed request.
    EXPECT_EQ(run(), (Lines{"asked out", "start out", "end out 3"}));
    // The point lies on "none" (40-80), so this release clicks it. The run() below discards that
    // line to keep the next expectation free of it.
    pointer::on_primary_up(core(), 50, 50);
    run();
    // ...or at the next frame.
    pointer::on_primary_down(core(), 10, 10);
    pointer::on_pointer_moved(core(), true, 30, 30);
    // Nobody took the request, so the frame inside run() ends it and delivers the end along with
    // the start.
    EXPECT_EQ(run(), (Lines{"asked out", "start out", "end out 3"}));
    EXPECT_FALSE(core().pointer.press.pending_drag_out);
    pointer::on_primary_up(core(), 30, 30);
    EXPECT_EQ(run(), Lines{});

    // A provider with nothing to give leaves an ordinary press that still clicks.
    pointer::on_primary_down(core(), 10, 50);
    // Moves of 10 and then 20 points are both past the threshold, yet the provider is asked once.
    // The release at y 55 is still on "none", so it clicks.
    pointer::on_pointer_moved(core(), true, 10, 60);
    pointer::on_pointer_moved(core(), true, 10, 70);
    pointer::on_primary_up(core(), 10, 55);
    EXPECT_FALSE(core().pointer.press.pending_drag_out);
    EXPECT_EQ(run(), (Lines{"asked none", "click none"}));

    // A taken request belongs to the window; its end comes back from there.
    pointer::on_primary_down(core(), 10, 90);
    // 10 points each way gives a distance² of 200, well past the threshold of 16.
    pointer::on_pointer_moved(core(), true, 20, 100);
    std::optional<DragOutRequest> taken = pointer::take_drag_out(core());
    ASSERT_TRUE(taken);
    EXPECT_EQ(pointer::item_of(*taken).paths, std::vector<std::string>{"/tmp/a"});
    EXPECT_EQ(run(), Lines{}) << "an element with a drag-out hears no drag of its own";
    // Stands in for the window reporting its result: the key taken from the request leads the
    // record back to "both", and the next frame delivers it.
    core().shared_events->push_back(action::DragEndRecord{taken->key, action::drag_outcome::MOVED});
    EXPECT_EQ(run(), Lines{"end both 1"});
}

// A box of 100 × 40 whose top 30 points lie in a list 50 high (the rest overflows it),
// beside the list.
el::El scrolled_view(const Calls&) {
    auto box = [] {
        return el::on_drag_out<Calls>(el::el().key("box").width(100).height(40), [](Calls&) {
            el::DragOutItem item;
            item.text = "t";
            return std::optional(item);
        });
    };
    // The 20-point spacer puts the box at 20 to 60, while the list ends at 50, so 30 of its 40
    // points show.
    el::El list =
        el::col().key("list").width(120).height(50).scroll_y(false).child(el::el().height(20)).child(box());
    return el::col().key("root").width(400).height(300).child(std::move(list));
}

TEST(DragOutPart, TheVisiblePartIsCutToTheScrollingAncestors) {
    auto rt = testing::make_runtime(scrolled_view);
    testing::frame(*rt);
    RuntimeCore& core = rt->core();
    pointer::on_primary_down(core, 10, 30);
    pointer::on_pointer_moved(core, true, 20, 40);
    ASSERT_TRUE(core.pointer.press.pending_drag_out);
    const DragOutRequest& r = *core.pointer.press.pending_drag_out;
    // The rect keeps the full height of 40 although the image is cut to 30, so the two must not be
    // used for each other.
    EXPECT_EQ(r.rect, (geometry::Rect{0, 20, 100, 40})) << "the element's own place";
    EXPECT_EQ(r.image_origin, (std::array<float, 2>{0, 20}));
    EXPECT_EQ(r.image_size, (std::array<float, 2>{100, 30})) << "the list hides its last 10 points";
}

} // namespace
} // namespace quarn::runtime
