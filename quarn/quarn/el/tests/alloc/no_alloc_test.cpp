// The hot paths allocate nothing: waking windows and dispatching handlers.

#include <gtest/gtest.h>

#include "checking_allocator.hpp"
#include "quarn/quarn/el/el.hpp"
#include "quarn/quarn/el/el_tx.hpp"
#include "quarn/quarn/el/live.hpp"

namespace quarn::el {
namespace {

using checking_allocator::allocations;

// Counts handler runs: a click adds 1, a drag adds the number of its phase.
struct App {
    int clicks = 0;
};

TEST(NoAllocation, NotifyWithFourSubscribers) {
    live::Source source;
    std::vector<std::shared_ptr<live::Wake>> wakes;
    int woken = 0;
    auto waker = std::make_shared<const std::function<void()>>([&] { ++woken; });
    for (int i = 0; i < 4; ++i) {
        wakes.push_back(live::Wake::make(waker));
        source.subscribe(wakes.back());
    }
    // Taken once the wakes exist and are subscribed, so their own allocations stay out of the
    // comparison.
    const std::size_t before = allocations();
    for (int round = 0; round < 100; ++round) {
        source.notify();
        for (auto& w : wakes)
            w->take_pending();
    }
    EXPECT_EQ(allocations(), before);
    // Four wakes in each of 100 rounds; taking the pending state between rounds lets the next
    // notify wake them again.
    EXPECT_EQ(woken, 400);
    // Subscribing again finds the existing node.
    source.subscribe(wakes[0]);
    EXPECT_EQ(allocations(), before);
}

TEST(NoAllocation, HandlerDispatch) {
    App app;
    playground_controls::Controls controls;
    El e =
        row()
            .on_click<App>([](App& a, el_tx::Tx&) { ++a.clicks; })
            .on_drag<App>([](App& a, DragRecord& d, el_tx::Tx&) { a.clicks += static_cast<int>(d.phase); });
    el_tx::Tx tx;
    DragRecord drag;
    drag.phase = DragPhase::Move;
    const HandlerState st = HandlerState::of(app, &controls);
    // The handlers, the transaction and the state already exist, so the loop measures the calls
    // alone.
    const std::size_t before = allocations();
    for (int i = 0; i < 100; ++i) {
        e.handlers->on_click->call(st, tx);
        e.handlers->on_drag->call(st, drag, tx);
    }
    EXPECT_EQ(allocations(), before);
    // 100 rounds of 1 for the click plus 1 for the drag, Move having the value 1.
    EXPECT_EQ(app.clicks, 200);
}

TEST(NoAllocation, SettersOnAFreshElementMakeTheRecordOnce) {
    El e = row();
    // The bare row is made before the count starts.
    const std::size_t before = allocations();
    e = std::move(e)
            .on_click<App>([](App&, el_tx::Tx&) {})
            .on_double_click<App>([](App&, el_tx::Tx&) {})
            .cursor(cursor::Cursor::of(1));
    // One record and one block per handler.
    EXPECT_EQ(allocations() - before, 3u);
}

} // namespace
} // namespace quarn::el
