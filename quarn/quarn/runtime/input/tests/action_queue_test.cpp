/*
 * Checks the action queue and the two functions that bring drag ends into it. The queue tests
 * build small queues and compare keys, kinds and time stamps, which pins down both what survives
 * and in which order. Drag-end ordering runs from a table of short strings that are turned into
 * real entries, with the open count checked before and after each merge. The last test covers
 * draining a queue that has a vacant slot.
 */
#include "quarn/quarn/runtime/input/action.hpp"

#include <gtest/gtest.h>

namespace quarn::runtime::action {
namespace {

using input_time::Instant;

// Names the focus, drag-start and drag-end entries the tests build.
std::vector<std::string> keys_of(const std::vector<QueuedAction>& entries) {
    std::vector<std::string> out;
    for (const auto& e : entries) {
        if (auto* f = std::get_if<Focus>(&e.action))
            out.push_back(f->key);
        else if (auto* s = std::get_if<DragStart>(&e.action))
            out.push_back(s->key);
        else if (auto* d = std::get_if<DragEnd>(&e.action))
            out.push_back("end:" + d->key);
        else
            out.push_back("?");
    }
    return out;
}

TEST(ActionQueue, PushStampsTheCurrentInputTime) {
    ActionQueue q;
    // No scope is active yet, so this entry must carry no time.
    q.push(Focus{"a"});
    {
        // The guard ends with the block, so the time applies to "b" alone.
        auto s = input_time::scope(Instant{3, 4});
        q.push(Focus{"b"});
    }
    ASSERT_EQ(q.size(), 2u);
    EXPECT_FALSE(q.entries()[0].time);
    EXPECT_EQ(q.entries()[1].time, (Instant{3, 4}));
}

TEST(ActionQueue, PrependPutsTheBatchInFront) {
    ActionQueue empty;
    std::vector<QueuedAction> batch;
    batch.push_back({Focus{"x"}, std::nullopt});
    batch.push_back({Focus{"y"}, Instant{1, 0}});
    // The batch is passed as a copy because it is used again below, where it is moved.
    empty.prepend(batch);
    EXPECT_EQ(keys_of(empty.entries()), (std::vector<std::string>{"x", "y"}));
    EXPECT_EQ(empty.entries()[1].time, (Instant{1, 0}));

    ActionQueue q;
    for (auto k : {"a", "b", "c"})
        q.push(Focus{k});
    q.prepend(std::move(batch));
    EXPECT_EQ(keys_of(q.entries()), (std::vector<std::string>{"x", "y", "a", "b", "c"}));
}

TEST(ActionQueue, RemoveShiftsLaterEntriesDown) {
    ActionQueue q;
    for (auto k : {"a", "b", "c"})
        q.push(Focus{k});
    Action a = q.remove(1);
    EXPECT_EQ(std::get<Focus>(a).key, "b");
    EXPECT_EQ(keys_of(q.entries()), (std::vector<std::string>{"a", "c"}));
    // Two entries remain, so index 2 is the first one past the end and must trip the assertion.
    EXPECT_DEATH(q.remove(2), "past the end");
}

TEST(ActionQueue, OneWaitingReportPerKindAndKey) {
    ActionQueue q;
    q.push_report(Rect{"a", {0, 0, 1, 1}, false});
    q.push_report(Rect{"b", {}, false});
    q.push_report(LayoutAnswer{"a", {}});
    q.push_report(VisibleRows{"a", 0, 3});
    q.push(Resize{"a", {}});
    q.push(Resize{"a", {}}); // size reports are not kept unique
    // This replaces the first "a" rect but leaves the "b" rect and the "a" layout answer alone, as
    // both kind and key must match. The row range below does the same for its kind, so eight
    // pushes leave six entries.
    q.push_report(Rect{"a", {0, 0, 2, 2}, true});
    q.push_report(VisibleRows{"a", 1, 4});
    ASSERT_EQ(q.size(), 6u);
    std::vector<std::size_t> kinds;
    for (const auto& e : q.entries())
        kinds.push_back(kind_of(e.action));
    EXPECT_EQ(kinds, (std::vector<std::size_t>{kind_of<Rect>(), kind_of<LayoutAnswer>(), kind_of<Resize>(),
                                               kind_of<Resize>(), kind_of<Rect>(), kind_of<VisibleRows>()}));
    // "b" has moved to the front because the older "a" rect was erased, and the newer one stands
    // behind the size reports.
    EXPECT_EQ(std::get<Rect>(q.entries()[0].action).key, "b");
    EXPECT_EQ(std::get<Rect>(q.entries()[4].action).rect.width, 2.0f);
    EXPECT_EQ(std::get<VisibleRows>(q.entries()[5].action).first, 1u);
}

// Traces and probes print these numbers; the goldens hold them.
TEST(ActionQueue, KindNumbersFollowTheTable) {
    EXPECT_EQ(kind_of(Action{Gesture{}}), 27u);
    EXPECT_EQ(kind_of(Action{HoverTarget{}}), 6u);
    EXPECT_EQ(kind_of(Action{Wheel{}}), 26u);
    EXPECT_EQ(kind_of(Action{Blur{}}), 33u);
}

// One row of the table: the open count and inputs going in, then the expected order and the count
// left over.
struct DragCase {
    const char* name;
    std::uint32_t open;
    std::vector<std::string> queue; // "start:k", "end:k" or a plain focus key
    std::vector<std::string> ends;
    std::vector<std::string> want;
    std::uint32_t open_after;
};

TEST(OrderDragEnds, Table) {
    // In the fourth row, 3 are open but only e1 is at hand, so 2 stay owed and the new drag makes
    // 3 again. In the fifth, the queued end already brings the count to 0, so e is not placed
    // before the start but comes last and closes the new drag.
    const DragCase cases[] = {
        {"two owed before a start", 2, {"start:s"}, {"e1", "e2"}, {"end:e1", "end:e2", "s"}, 1},
        {"none open, one end", 0, {"a", "b"}, {"e"}, {"a", "b", "end:e"}, 0},
        {"none open, a start opens one", 0, {"start:s"}, {}, {"s"}, 1},
        {"ends ran out: owed plus the new drag", 3, {"start:s"}, {"e1"}, {"end:e1", "s"}, 3},
        {"a queued end closes one", 1, {"end:q", "start:s"}, {"e"}, {"end:q", "s", "end:e"}, 0},
        {"leftover ends never go below zero", 1, {}, {"e1", "e2"}, {"end:e1", "end:e2"}, 0},
    };
    for (const auto& c : cases) {
        std::vector<QueuedAction> entries;
        for (const auto& q : c.queue) {
            // The offsets 6 and 4 are the lengths of the two prefixes; a string with neither
            // becomes a focus entry, which must pass through without affecting the count.
            if (q.starts_with("start:"))
                entries.push_back({DragStart{q.substr(6)}, Instant{1, 0}});
            else if (q.starts_with("end:"))
                entries.push_back({DragEnd{q.substr(4), 0}, std::nullopt});
            else
                entries.push_back({Focus{q}, std::nullopt});
        }
        std::vector<DragEndRecord> ends;
        for (const auto& e : c.ends)
            ends.push_back({e, 1});
        // A local copy is needed because the call updates the count through a reference while the
        // table is const.
        std::uint32_t open = c.open;
        auto out = order_drag_ends(std::move(entries), std::move(ends), open);
        EXPECT_EQ(keys_of(out), c.want) << c.name;
        EXPECT_EQ(open, c.open_after) << c.name;
        for (const auto& e : out)
            if (auto* end = std::get_if<DragEnd>(&e.action); end && end->key.starts_with("e")) {
                EXPECT_FALSE(e.time) << c.name << ": owed ends carry no time";
            }
    }
}

TEST(DrainQueuedEvents, TakesTheRecordsBeforeTheFirstVacantSlot) {
    // The vacant slot sits between "b" and "c", so "c" must not be returned even though it holds a
    // record.
    QueuedEvents q{DragEndRecord{"a", 1}, DragEndRecord{"b", 0}, std::nullopt, DragEndRecord{"c", 1}};
    const auto got = drain_queued_events(q);
    ASSERT_EQ(got.size(), 2u);
    EXPECT_EQ(got[0].key, "a");
    EXPECT_EQ(got[0].outcome, 1);
    EXPECT_EQ(got[1].key, "b");
    EXPECT_TRUE(q.empty()) << "the record after the vacant slot goes with the drain";
    // Draining an empty queue gives an empty list.
    EXPECT_TRUE(drain_queued_events(q).empty());
}

} // namespace
} // namespace quarn::runtime::action
