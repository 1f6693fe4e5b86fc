// The presenter over a fake queue and a fake shell: what it shows, what it cancels, and how
// stopping cuts the chain.

#include <gtest/gtest.h>

#include <deque>

#include "quarn/quarn/popup_menu/presenter.hpp"

namespace {

namespace pm = quarn::popup_menu;

// A runtime's queue: each request is a menu; finishing records what ended it.
struct FakeQueue : pm::Queue {
    // The menu being shown stays at the front until finish removes it, so finish can look its pick
    // up there.
    std::deque<pm::PopupMenu> menus;
    bool is_showing = false;
    bool layout_pending = false;
    bool element_anchor = true;
    bool prepare_fails = false;
    std::vector<std::string> finished; // "pick x", "cancel"
    std::function<void()> on_cancel;   // a callback that queues another menu

    bool showing() const override { return is_showing; }
    bool front_waits_for_layout() const override {
        return layout_pending && element_anchor && !menus.empty();
    }
    std::optional<pm::Show> take(bool& taken) override {
        // Refuses while a menu is showing, as though the queue were empty, so a second one can't
        // be taken before the first is finished.
        taken = !menus.empty() && !is_showing;
        if (!taken)
            return std::nullopt;
        // Set before the preparation can fail: the presenter answers a failed request with finish,
        // which needs a showing menu.
        is_showing = true;
        if (prepare_fails)
            return std::nullopt;
        return pm::Show::make(menus.front(), element_anchor, 0, 0, 10, 10);
    }
    std::optional<std::string> finish(std::optional<std::string> id) override {
        if (!is_showing)
            return std::string("no pop-up menu is open");
        // Nothing changes on a refused pick. The menu stays open and unrecorded until a second
        // finish without an id dismisses it.
        if (id && !menus.front().find(*id))
            return "the pop-up menu has no item " + *id;
        menus.pop_front();
        is_showing = false;
        finished.push_back(id ? "pick " + *id : "cancel");
        // Runs last, after the pop and the cleared flag, so that a callback may queue a menu and
        // mark it showing without this call undoing it. A pick doesn't run it.
        if (!id && on_cancel)
            on_cancel();
        return std::nullopt;
    }
    // The front menu doesn't count while it is showing: two menus with one on screen give 1.
    std::size_t queued() const override { return menus.size() - (is_showing ? 1 : 0); }
    void drop_all() override {
        menus.clear();
        is_showing = false;
    }
};

// The shell: keeps what it was asked to show; `run` plays the scheduled turn.
struct FakeShell {
    // Static because ShowFn is a plain function pointer and can't carry an object; it outlives
    // each test, so SetUp clears it.
    static inline std::vector<std::pair<std::shared_ptr<pm::PresenterState>, std::function<void()>>>
        scheduled;
    static inline bool refuse = false;
    static bool show(const pm::Host&, pm::Show, std::shared_ptr<pm::PresenterState> state,
                     std::function<void()> waker) {
        if (refuse)
            return false;
        scheduled.emplace_back(std::move(state), std::move(waker));
        return true;
    }
    // The turn comes: unless stopped, the menu closes with `pick` (none: dismissed).
    static void run(std::optional<std::string> pick) {
        // Plays the latest entry, so something must have been scheduled. The entry is copied and
        // stays in the list.
        auto [state, waker] = scheduled.back();
        if (state->stopped)
            return;
        // The result and the pick are stored before the waker runs, since a waker may poll at
        // once.
        state->result = pick ? pm::PresenterState::Result::Picked : pm::PresenterState::Result::Cancelled;
        state->picked = pick.value_or("");
        waker();
    }
};

// Installs the fake shell before each test and removes it afterwards, as the show function is
// shared by the whole process.
struct Presenting : ::testing::Test {
    void SetUp() override {
        FakeShell::scheduled.clear();
        FakeShell::refuse = false;
        pm::set_show(&FakeShell::show);
    }
    void TearDown() override { pm::set_show(nullptr); }
    int wakes = 0;
    // The waker only counts; the tests call poll themselves.
    pm::Presenter presenter{[this] { ++wakes; }};
    pm::Host window;
    FakeQueue queue;
};

TEST_F(Presenting, APickComesBackOnTheWake) {
    queue.menus.push_back(pm::PopupMenu().item("a", "A"));
    EXPECT_TRUE(presenter.present(queue, &window, true));
    EXPECT_FALSE(presenter.poll(queue)) << "the turn hasn't come";
    FakeShell::run("a");
    EXPECT_EQ(wakes, 1);
    EXPECT_TRUE(presenter.poll(queue));
    EXPECT_EQ(queue.finished, std::vector<std::string>{"pick a"});
}

// The first finish returns the problem, which poll prints, and the second one dismisses the menu.
// The record therefore holds a cancel and no pick.
TEST_F(Presenting, APickTheRuntimeRejectsIsPrintedAndCancelled) {
    queue.menus.push_back(pm::PopupMenu().item("a", "A"));
    presenter.present(queue, &window, true);
    FakeShell::run("gone");
    testing::internal::CaptureStderr();
    EXPECT_TRUE(presenter.poll(queue));
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "quarn: the pop-up menu has no item gone\n");
    EXPECT_EQ(queue.finished, std::vector<std::string>{"cancel"});
}

TEST_F(Presenting, WithoutAWindowOrAShowingEveryRequestIsCancelledAtOnce) {
    struct Case {
        std::string_view name;
        bool window;
        bool refuse;
        bool prepare_fails;
    };
    const Case cases[] = {
        {"no window", false, false, false},
        {"the shell refuses", true, true, false},
        {"the request can't be prepared", true, false, true},
    };
    // Each case has its own queue of two. present cancels a, goes on to b, then finds the queue
    // empty and returns true because it took something, without keeping a state.
    for (const Case& c : cases) {
        FakeQueue q;
        q.menus = {pm::PopupMenu().item("a", "A"), pm::PopupMenu().item("b", "B")};
        q.prepare_fails = c.prepare_fails;
        FakeShell::refuse = c.refuse;
        EXPECT_TRUE(presenter.present(q, c.window ? &window : nullptr, true)) << c.name;
        EXPECT_EQ(q.finished, (std::vector<std::string>{"cancel", "cancel"})) << c.name;
        EXPECT_FALSE(presenter.has_state()) << c.name;
    }
}

// The first call returns true although it takes nothing: the request stays queued. Once the anchor
// is a point the same request is scheduled, with the layout still pending.
TEST_F(Presenting, ElementRectanglesNotFinalWait) {
    queue.menus.push_back(pm::PopupMenu().item("a", "A"));
    queue.layout_pending = true;
    EXPECT_TRUE(presenter.present(queue, &window, true));
    EXPECT_TRUE(FakeShell::scheduled.empty());
    queue.element_anchor = false; // a point needs no layout
    EXPECT_TRUE(presenter.present(queue, &window, true));
    EXPECT_EQ(FakeShell::scheduled.size(), 1u);
}

// stop marks the shared state, so the scheduled turn returns before it stores a result or wakes.
// The presenter has dropped that state, so poll has nothing to report, and the queue is not told
// of any ending.
TEST_F(Presenting, StoppedBeforeTheWindowOpensNothingShowsOrIsReported) {
    queue.menus.push_back(pm::PopupMenu().item("a", "A"));
    presenter.present(queue, &window, true);
    presenter.stop();
    FakeShell::run("a");
    EXPECT_EQ(wakes, 0);
    EXPECT_FALSE(presenter.poll(queue));
    EXPECT_TRUE(queue.finished.empty());
}

TEST_F(Presenting, StopAllGivesUpOnCallbacksThatKeepAsking) {
    // Every cancellation queues another menu.
    queue.menus.push_back(pm::PopupMenu().item("a", "A"));
    // Marks the new menu as showing itself, so the next finish succeeds again and the loop in
    // stop_all runs to its limit.
    queue.on_cancel = [this] {
        queue.menus.push_back(pm::PopupMenu().item("x", "X"));
        queue.is_showing = true;
    };
    presenter.present(queue, &window, true);
    testing::internal::CaptureStderr();
    presenter.stop_all(queue);
    EXPECT_EQ(
        testing::internal::GetCapturedStderr(),
        "quarn: pop-up menu callbacks kept asking for menus while their window went away; dropping 0\n");
    // One cancel per pass. The message says 0 dropped because the one menu left is showing and
    // queued leaves it out; drop_all then clears it.
    EXPECT_EQ(queue.finished.size(), 64u);
    EXPECT_TRUE(queue.menus.empty());
    EXPECT_FALSE(queue.is_showing);
}

// The first finish cancels a and leaves nothing showing, so the second returns a problem and the
// loop ends with b still queued.
TEST_F(Presenting, StopAllCancelsWhatIsQueued) {
    queue.menus = {pm::PopupMenu().item("a", "A"), pm::PopupMenu().item("b", "B")};
    presenter.present(queue, &window, true);
    queue.is_showing = true;
    presenter.stop_all(queue);
    EXPECT_EQ(queue.finished, std::vector<std::string>{"cancel"});
    EXPECT_EQ(queue.menus.size(), 1u) << "the next request waits for a window (it isn't showing)";
}

} // namespace
