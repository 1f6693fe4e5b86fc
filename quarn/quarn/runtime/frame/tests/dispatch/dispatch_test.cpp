/*
 * Drives `dispatch_action` with hand-made actions and checks the boolean it answers, the handlers
 * it reaches and what it leaves in the core. The view is a column of elements whose handlers
 * append lines to the `Calls` state, so a test reads the order and arguments of the calls back
 * from there. The fixture's `send` passes one `Tx` for the whole test, so what an action raises
 * can be read after it returns. Element actions name their target by node path, which `path` looks
 * up from the element's key.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "quarn/quarn/runtime/frame/dispatch.hpp"
#include "quarn/quarn/runtime/hit/hit.hpp"
#include "quarn/quarn/runtime/testing/view_fixture.hpp"

namespace quarn::runtime {
namespace {

namespace a = action;
using testing::Calls;
using testing::CallsRuntime;

el::El box(std::string_view key, float w = 100, float h = 40) { return el::el().key(key).width(w).height(h); }

void record(Calls& c, std::string line) { c.lines.push_back(std::move(line)); }

// A column of elements, each with the handlers one kind reaches.
el::El view(const Calls& c) {
    el::El root = el::col().key("root");
    std::vector<el::El> kids;
    // Only the low 16 bits of `button` are recorded, which read 0 for a default click and 2 for a
    // middle one.
    kids.push_back(box("btn").on_click<Calls>(
        [](Calls& s, el_tx::Tx& tx) { record(s, "click button " + std::to_string(tx.button & 0xFFFF)); }));
    kids.push_back(box("dbl").on_double_click<Calls>([](Calls& s, el_tx::Tx&) { record(s, "double"); }));
    kids.push_back(box("drag")
                       .on_drag<Calls>([](Calls& s, el::DragRecord& d, el_tx::Tx&) {
                           // Recorded before the handler changes the value, so the start line
                           // shows what dispatch passed in and the 5 first shows in the next line.
                           record(s, "drag " + std::to_string(int(d.phase)) + " value " +
                                         std::to_string(static_cast<int>(d.value)));
                           if (d.phase == el::DragPhase::Start)
                               d.value = 5;
                       })
                       .on_drag_end<Calls>([](Calls& s, std::uint8_t outcome, el_tx::Tx&) {
                           record(s, "drag end " + std::to_string(outcome));
                       }));
    if (c.version == 0)
        kids.push_back(box("hov").on_hover<Calls>([](Calls& s, bool entered, el_tx::Tx&) {
            record(s, std::string("hover ") + (entered ? "in" : "out"));
        }));
    kids.push_back(box("modal").on_click_outside<Calls>([](Calls& s, el_tx::Tx& tx) {
        record(s, "outside");
        tx.repeat_update = true;
    }));
    kids.push_back(box("rep").on_click<Calls>([](Calls& s, el_tx::Tx& tx) {
        record(s, "repeat click");
        tx.repeat_update = true;
        tx.state_changed = true;
    }));
    kids.push_back(box("rows").on_visible_rows<Calls>([](Calls& s, std::uint64_t first, std::uint64_t end) {
        record(s, "rows " + std::to_string(first) + "-" + std::to_string(end));
        // The answer depends on the range, so a test can tell that dispatch returns it unaltered:
        // 0-4 gives false, 2-4 gives true.
        return first > 0;
    }));
    kids.push_back(box("focusable").focusable(true));
    return std::move(root).children(std::move(kids));
}

class Dispatch : public ::testing::Test {
  protected:
    void SetUp() override { rt = testing::make_runtime(view); }
    RuntimeCore& core() { return rt->core(); }
    std::string path(std::string_view key) {
        for (const Node& n : core().nodes)
            if (n.key && *n.key == key)
                return std::string(n.path.view());
        return "missing/" + std::string(key);
    }
    bool send(a::Action act) { return dispatch_action(core(), std::move(act), acc); }
    const std::vector<std::string>& calls() { return rt->state().lines; }

    std::unique_ptr<CallsRuntime> rt;
    el_tx::Tx acc;
};

TEST_F(Dispatch, KindsReachTheirHandlerOrAreDroppedWithFalse) {
    struct Case {
        const char* name;
        a::Action action;
        bool result;
        std::vector<std::string> calls;
    };
    const std::string btn = path("btn");
    const a::Button middle{a::ButtonKind::Middle, 0};
    std::vector<Case> cases;
    cases.push_back({"click on a gone element", a::Click{"root/gone", {}}, false, {}});
    cases.push_back({"the next click still runs", a::Click{btn, {}}, true, {"click button 0"}});
    cases.push_back({"a middle click shows its button", a::Click{btn, middle}, true, {"click button 2"}});
    cases.push_back({"double click", a::DoubleClick{path("dbl")}, true, {"double"}});
    cases.push_back({"a double click where only a click is", a::DoubleClick{btn}, false, {}});
    cases.push_back(
        {"rows handler answers for itself", a::VisibleRows{path("rows"), 0, 4}, false, {"rows 0-4"}});
    cases.push_back(
        {"rows handler that changed something", a::VisibleRows{path("rows"), 2, 4}, true, {"rows 2-4"}});
    cases.push_back({"a request nobody waits for", a::RequestResult{nullptr, 77}, false, {}});
    cases.push_back({"a dialog answer nobody waits for", a::FileDialogResult{nullptr, 3}, false, {}});
    // Relies on the focus being reset before the loop; with a focused element `Blur` answers true.
    cases.push_back({"blur with nothing focused", a::Blur{}, false, {}});
    cases.push_back(
        {"a drag end for a gone element", a::DragEnd{"root/gone", a::drag_outcome::CANCELLED}, false, {}});
    // The element handles drags and drag ends but has no start handler, so the start is dropped.
    cases.push_back({"a drag start without a handler", a::DragStart{path("drag")}, false, {}});
    core().focus.key.reset(); // the open modal took focus at the first frame
    for (auto& c : cases) {
        rt->set_state([](Calls& s) { s.lines.clear(); });
        EXPECT_EQ(send(std::move(c.action)), c.result) << c.name;
        EXPECT_EQ(calls(), c.calls) << c.name;
    }
}

TEST_F(Dispatch, AHoverLeaveReachesARemovedOrNoLongerLiveElement) {
    const std::string hov = path("hov");
    // A remembered leave handler of an element that went away.
    int remembered = 0;
    // The handler is used up by the first leave: the list is empty afterwards and a second leave
    // finds nothing to run.
    core().pointer.remembered_leaves.push_back(
        {"root/gone",
         el::make_handler<Calls, el::HoverSig>([&](Calls&, bool, el_tx::Tx&) { ++remembered; })});
    EXPECT_TRUE(send(a::Hover{"root/gone", false}));
    EXPECT_EQ(remembered, 1);
    EXPECT_TRUE(core().pointer.remembered_leaves.empty());
    EXPECT_FALSE(send(a::Hover{"root/gone", false}));

    // A node the scene no longer holds: its leave still reaches its own handler, an enter not.
    const std::size_t i = testing::node_at(core(), hov);
    // Removes the node from the scene but leaves its entry in `core().nodes`, so `node_by_key` no
    // longer finds it while its handlers are still at hand.
    core().scene.remove_now(*core().scene.slot(core().nodes[i].stamp));
    ASSERT_FALSE(hit::node_by_key(core(), hov));
    EXPECT_FALSE(send(a::Hover{hov, true}));
    EXPECT_TRUE(send(a::Hover{hov, false}));
    EXPECT_EQ(calls(), (std::vector<std::string>{"hover out"}));
}

TEST_F(Dispatch, HoverFocusMovesFocusQuietlyAndItsEndAnswersOnce) {
    const std::string target = path("focusable");
    EXPECT_TRUE(send(a::HoverFocus{target}));
    EXPECT_EQ(core().focus.key, target);
    EXPECT_FALSE(core().focus.visible);
    EXPECT_TRUE(core().focus.from_hover);
    EXPECT_TRUE(acc.state_changed);
    // An empty `HoverFocus` ends the hover's hold on focus; the second one has nothing left to end
    // and answers false.
    EXPECT_TRUE(send(a::HoverFocus{}));
    EXPECT_FALSE(send(a::HoverFocus{}));
    EXPECT_EQ(core().focus.key, target); // focus stays where it was
    EXPECT_TRUE(send(a::Blur{}));
    EXPECT_FALSE(core().focus.key);
}

TEST_F(Dispatch, ADragStartsFromZeroAndCarriesTheHandlersValue) {
    core().log_events = true;
    // A stale 7 would show in the first recorded line if the start didn't reset the value; the
    // expected lines read 0, then the 5 the handler stored.
    core().pointer.drag_value = 7; // what an earlier drag left
    const std::string d = path("drag");
    a::Drag down;
    down.key = d;
    a::Drag move = down, up = down;
    move.phase = a::DragPhase::Move;
    up.phase = a::DragPhase::End;
    EXPECT_TRUE(send(down));
    EXPECT_TRUE(send(move));
    EXPECT_TRUE(send(up));
    EXPECT_TRUE(send(a::DragEnd{d, a::drag_outcome::MOVED}));
    EXPECT_FALSE(send(a::DragEnd{"root/gone", a::drag_outcome::CANCELLED}));
    EXPECT_EQ(calls(),
              (std::vector<std::string>{"drag 0 value 0", "drag 1 value 5", "drag 2 value 5", "drag end 1"}));
    // The move leaves no line in the log, while a drag end is logged even when its element is
    // gone.
    EXPECT_EQ(core().event_log,
              (std::vector<std::string>{"drag Down " + d, "drag Up " + d, "drag-end Moved " + d,
                                        "drag-end Cancelled root/gone"}));
}

TEST_F(Dispatch, ChangesUnderAKeyRepeatFoldOnlyForFoldingKinds) {
    // A click folds: no change reported, a live refresh instead.
    EXPECT_FALSE(send(a::Click{path("rep"), {}}));
    // The fold is counted here, and both flags are gone from `acc` although the handler raised
    // them.
    EXPECT_EQ(core().keyboard.repeat_updates, 1u);
    EXPECT_TRUE(core().live_refresh);
    EXPECT_FALSE(acc.state_changed);
    EXPECT_FALSE(acc.repeat_update);
    // A click outside a modal does not fold: the change stands.
    core().focus.key = path("focusable");
    EXPECT_TRUE(send(a::ClickOutside{path("modal")}));
    // Still the 1 from the click before; this action added none, yet its repeat flag is cleared as
    // well.
    EXPECT_EQ(core().keyboard.repeat_updates, 1u);
    EXPECT_FALSE(acc.repeat_update);
    EXPECT_FALSE(core().focus.key); // a click outside clears focus first
}

TEST_F(Dispatch, AnsweredRequestsRunOnceWithTheirResult) {
    int got = 0;
    // The sender and the handler must agree on the type behind the `const void` pointer; here both
    // use `int`.
    core().pending_requests.emplace_back(9, [&](const el::HandlerState&, std::shared_ptr<const void> r,
                                                el_tx::Tx&) { got = *static_cast<const int*>(r.get()); });
    EXPECT_TRUE(send(a::RequestResult{std::make_shared<int>(42), 9}));
    EXPECT_EQ(got, 42);
    // The entry for 9 went with the first answer, so a second one is refused and 42 stays.
    EXPECT_FALSE(send(a::RequestResult{std::make_shared<int>(1), 9}));
    EXPECT_EQ(got, 42);
}

using DispatchDeathTest = Dispatch;

// GoogleTest runs suites whose name ends in DeathTest before the others. The replaced handler
// expects `Other` while the runtime holds `Calls`; the mismatch surfaces only when the click calls
// it, not when the handler is set.
TEST_F(DispatchDeathTest, AHandlerOfAnotherStateTypeStopsTheProgram) {
    struct Other {};
    const std::size_t i = testing::node_at(core(), path("btn"));
    core().nodes[i].handlers.make_mut().on_click =
        el::make_handler<Other, el::ClickSig>([](Other&, el_tx::Tx&) {});
    EXPECT_DEATH(send(a::Click{path("btn"), {}}),
                 "handler registered for a different state type than the app's");
}

TEST(TakeHoverHandler, AnIndexPastTheEndStopsTheProgram) {
    std::vector<RememberedLeave> leaves(1);
    // One entry makes 0 the sole valid index, so 1 is the first one past the end.
    EXPECT_DEATH(take_hover_handler(leaves, 1), "index past the end");
}

} // namespace
} // namespace quarn::runtime
