/*
 * Checks what a closure run through `run_callback` reports and what it leaves behind. Each table
 * row names a request made on the `Tx`, the closure's own answer, and whether the window should
 * count as changed. The loop builds a fresh window per row, runs the closure once, then compares
 * the returned value, the state-changed flag and, for some rows, the effect of the request itself.
 */
#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "quarn/quarn/runtime/focus/focus.hpp"
#include "quarn/quarn/runtime/frame/runtime_impl.hpp"

namespace quarn::runtime {

// A program's state for closures posted to its window.
struct Posted {
    int runs = 0;
};

template class Runtime<Posted>;

namespace {

TEST(RunCallback, OnlyWhatChangesTheWindowCountsAndEverythingAskedTakesEffect) {
    struct Case {
        const char* name;
        std::function<void(el_tx::Tx&)> ask;
        // The closure's own answer; true alone counts as a change, even when it asked for nothing.
        bool returns;
        bool focused; // an element holds focus when the closure runs
        bool changed;
    };
    const Case cases[] = {
        {"nothing", [](el_tx::Tx&) {}, false, false, false},
        {"its own answer", [](el_tx::Tx&) {}, true, false, true},
        {"a timer", [](el_tx::Tx& tx) { tx.wake_after(1, 0); }, false, false, false},
        {"a link", [](el_tx::Tx& tx) { (void)tx.open_url("https://example.org/"); }, false, false, false},
        {"a pop-up menu",
         [](el_tx::Tx& tx) {
             tx.popup_menu(popup_menu::PopupMenu().item("a", "A"), popup_menu::PopupAnchor::at(1, 1),
                           nullptr);
         },
         false, false, false},
        {"a window flag it already has", [](el_tx::Tx& tx) { tx.srgb_request = 0; }, false, false, false},
        {"a window flag it hasn't", [](el_tx::Tx& tx) { tx.srgb_request = 1; }, false, false, true},
        {"a reveal", [](el_tx::Tx& tx) { tx.reveal("field"); }, false, false, true},
        {"a window frame request",
         [](el_tx::Tx& tx) {
             tx.frame_request = el_tx::FrameRequest{el_tx::FrameKind::Resize, 640, 480, false, false};
         },
         false, false, true},
        {"clearing focus with nothing focused", [](el_tx::Tx& tx) { tx.blur = true; }, false, false, false},
        {"clearing focus from a field", [](el_tx::Tx& tx) { tx.blur = true; }, false, true, true},
    };
    for (const Case& c : cases) {
        auto rt = Runtime<Posted>::make(
            Posted{},
            [](const Posted&, cx::Cx&) {
                return el::col().key("root").width(200).height(100).child(
                    el::el().key("field").focusable(true).width(50).height(20));
            },
            200, 100, 1);
        // The first frame builds the nodes, so that "root/field" exists before focus is set on it.
        rt->frame(0);
        if (c.focused) {
            focus::set_focus(rt->core(), "root/field", true);
            ASSERT_TRUE(rt->core().focus.key) << c.name;
        }
        // Building and focusing may have raised the flag; lowering it here ties the later checks
        // to the closure.
        rt->core().state_changed = false;
        const bool changed = rt->run_callback([&](Posted& p, el_tx::Tx& tx) {
            // Counts runs, so a closure called twice or not at all fails the check on `runs`
            // below.
            ++p.runs;
            c.ask(tx);
            return c.returns;
        });
        EXPECT_EQ(changed, c.changed) << c.name;
        EXPECT_EQ(rt->state().runs, 1) << c.name;
        // Rows that change the window while answering false, such as the reveal, match neither
        // branch; the returned value alone pins them.
        if (c.returns) {
            EXPECT_TRUE(rt->core().state_changed) << c.name << ": its own answer rebuilds";
        } else if (!c.changed) {
            EXPECT_FALSE(rt->core().state_changed) << c.name << ": what doesn't count doesn't rebuild";
        }
        // What it asked for happened whatever the answer.
        const std::string name = c.name;
        // The counts of one hold because each row has its own runtime.
        if (name == "a timer") {
            EXPECT_EQ(rt->core().tx.timers.size(), 1u);
        } else if (name == "a link") {
            EXPECT_EQ(rt->core().records.opened_urls, std::vector<std::string>{"https://example.org/"});
        } else if (name == "a pop-up menu") {
            EXPECT_EQ(rt->core().popups.size(), 1u);
        } else if (c.focused) {
            EXPECT_FALSE(rt->core().focus.key) << c.name;
        }
    }
}

} // namespace
} // namespace quarn::runtime
