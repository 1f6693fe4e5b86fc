/*
 * Checks which elements are told about a selection change, and in what words. The view's listeners
 * append one line per call to the fixture's state; a test drives the core by pointer, request or
 * focus, runs a frame and looks at the lines added since a remembered count. A listener hears of a
 * change when the selection reaches into it or has just left it, so "doc" answers for both texts,
 * "p2" for itself, and "aside" stays silent. The last test looks at the selection itself instead
 * of the lines.
 */
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "quarn/quarn/runtime/focus/focus.hpp"
#include "quarn/quarn/runtime/pointer/pointer.hpp"
#include "quarn/quarn/runtime/selectable/selection.hpp"
#include "quarn/quarn/runtime/selection/ranges.hpp"
#include "quarn/quarn/runtime/selection/requests.hpp"
#include "quarn/quarn/runtime/testing/view_fixture.hpp"

namespace quarn::runtime::sync_test {
namespace {

using testing::Calls;

// Builds a listener that writes its name, the quoted text or "none", then "had" and "selecting"
// when those flags are set. A line such as doc "alpha beta" had selecting therefore checks all the
// arguments in one comparison.
el::HandlerFn<el::SelectionSig> note(std::string who) {
    return el::make_handler<Calls, el::SelectionSig>(
        [who](Calls& s, std::shared_ptr<const void> content, bool had, bool selecting, el_tx::Tx&) {
            // The content arrives without its type, so it is cast back before use; a null pointer
            // means that nothing is selected in this listener any more.
            const auto* c = static_cast<const selectable::SelectionContent*>(content.get());
            s.lines.push_back(who + " " + (c ? "\"" + c->text + "\"" : "none") + (had ? " had" : "") +
                              (selecting ? " selecting" : ""));
        });
}

// "doc" (a selection root that listens) holds "p1" and "p2"; "p2" listens itself; "aside", a
// listener outside, holds nothing.
el::El view(const Calls&) {
    return el::col()
        .key("root")
        .child(el::col()
                   .key("doc")
                   .selection_root(true)
                   .on_selection(note("doc"))
                   .child(el::text("alpha beta").selectable(true).key("p1").width(200).height(20))
                   .child(el::text("gamma delta")
                              .selectable(true)
                              .key("p2")
                              .width(200)
                              .height(20)
                              .on_selection(note("p2"))))
        .child(el::col().key("aside").width(200).height(40).on_selection(note("aside")))
        .child(el::el().key("pick").width(100).height(30).on_click<Calls>([](Calls&, el_tx::Tx& tx) {
            // The handler changes nothing itself: it leaves a request in its tx, and the runtime
            // applies it later.
            tx.select_request = el_tx::SelectRequest{el_tx::SelectRequest::Kind::Key, "p2", 0, 0, 0};
        }));
}

TEST(SelectionChanges, HoldersHearEachChangeAndOnceMoreWhenThePressEnds) {
    auto rt = testing::make_runtime(view, 400, 300);
    RuntimeCore& core = rt->core();
    std::size_t seen = 0;
    // Runs one frame and returns just the lines it added, moving `seen` past them, so each
    // expectation below covers a single step.
    const auto step = [&] {
        testing::frame(*rt);
        const auto& all = rt->state().lines;
        std::vector<std::string> out(all.begin() + static_cast<std::ptrdiff_t>(seen), all.end());
        seen = all.size();
        return out;
    };
    using Lines = std::vector<std::string>;
    // The texts are 20 high and stacked, so y 10 lies in "p1" and y 30 in "p2". The press at x 1
    // puts the caret before the first letter, and x 199 is past the end of either text, which
    // takes in the whole line.
    pointer::on_primary_down(core, 1, 10);
    EXPECT_EQ(step(), Lines{}) << "a caret holds nothing";
    pointer::on_pointer_moved(core, true, 199, 10);
    EXPECT_EQ(step(), Lines{"doc \"alpha beta\" selecting"});
    pointer::on_pointer_moved(core, true, 199, 30);
    // "doc" held text before this move and says "had"; "p2" is reached for the first time and does
    // not. Both get the full text of the selection, not just their own part.
    EXPECT_EQ(step(), (Lines{"doc \"alpha beta\ngamma delta\" had selecting",
                             "p2 \"alpha beta\ngamma delta\" selecting"}));
    EXPECT_EQ(step(), Lines{}) << "nothing changed, nothing said";
    pointer::on_primary_up(core, 199, 30);
    EXPECT_EQ(step(), (Lines{"doc \"alpha beta\ngamma delta\" had", "p2 \"alpha beta\ngamma delta\" had"}))
        << "the release publishes every holder's content again";
    // A press outside every text ends the selection: holders hear none.
    pointer::on_primary_down(core, 300, 280);
    pointer::on_primary_up(core, 300, 280);
    EXPECT_EQ(step(), (Lines{"doc none had", "p2 none had"}));
}

TEST(SelectionChanges, AHandlersRequestIsAppliedInTheFrameAndHeard) {
    auto rt = testing::make_runtime(view, 400, 300);
    const std::size_t before = rt->state().lines.size();
    const std::size_t pick = testing::node_at(rt->core(), "root/pick");
    // This refers into the node list, so it is used for the press and release only, before the
    // frames run.
    const auto& r = rt->core().nodes[pick].rect;
    pointer::on_primary_down(rt->core(), r.x + 5, r.y + 5);
    pointer::on_primary_up(rt->core(), r.x + 5, r.y + 5);
    testing::frame(*rt);
    testing::frame(*rt);
    const auto c = selection::selection_content(rt->core());
    ASSERT_TRUE(c);
    EXPECT_EQ(c->text, "gamma delta");
    const auto& lines = rt->state().lines;
    // No pointer is dragging a selection and neither listener held one before, so both flags are
    // absent. One line each after two frames also shows that the change is told once.
    EXPECT_EQ(std::vector<std::string>(lines.begin() + static_cast<std::ptrdiff_t>(before), lines.end()),
              (std::vector<std::string>{"doc \"gamma delta\"", "p2 \"gamma delta\""}));
}

// The last argument of apply_select_request makes it silent: the selection is set all the same,
// but no listener is called.
TEST(SelectionChanges, ASilentRequestTellsNobody) {
    auto rt = testing::make_runtime(view, 400, 300);
    std::size_t before = rt->state().lines.size();
    el_tx::SelectRequest r;
    r.kind = el_tx::SelectRequest::Kind::Key;
    r.key = "p2";
    selection::apply_select_request(rt->core(), r, true);
    testing::frame(*rt);
    EXPECT_EQ(rt->state().lines.size(), before);
    EXPECT_TRUE(selection::selection_content(rt->core()));
    selection::apply_select_request(rt->core(), r, false);
    r.key = "p1";
    // By the next frame the selection has gone from "p2" to "p1". "doc" has a new text and "p2"
    // has lost its own, which makes two lines; "p1" has no listener to add a third.
    selection::apply_select_request(rt->core(), r, false);
    testing::frame(*rt);
    EXPECT_EQ(rt->state().lines.size(), before + 2) << "doc and p2 hear a change that is not silent";
}

// Each case starts from a new runtime with "p1" selected, because an earlier case may have ended
// its selection. Focus then goes to "aside", outside the selection root, and only the `visible`
// flag differs between the cases.
TEST(SelectionChanges, KeyboardFocusOrFocusInAFieldEndsASelectionAClickFocusKeepsIt) {
    struct Case {
        const char* name;
        bool visible;
        bool kept;
    };
    const Case cases[] = {
        {"keyboard focus elsewhere", true, false},
        {"a click's focus on an element that is no input", false, true},
    };
    for (const Case& c : cases) {
        auto rt = testing::make_runtime(view, 400, 300);
        el_tx::SelectRequest r;
        r.kind = el_tx::SelectRequest::Kind::Key;
        r.key = "p1";
        selection::apply_select_request(rt->core(), r, false);
        focus::set_focus(rt->core(), std::string("root/aside"), c.visible);
        // The content is null once the selection has ended, so comparing it with null tells
        // whether it was kept.
        EXPECT_EQ(selection::selection_content(rt->core()) != nullptr, c.kept) << c.name;
    }
}

} // namespace
} // namespace quarn::runtime::sync_test
