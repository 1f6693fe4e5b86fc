// A warmed-up scene step allocates nothing.

#include <gtest/gtest.h>

#include <cstddef>

#include "quarn/motion/tests/count_allocations.hpp"
#include "quarn/motion/tests/scene_workload.hpp"

namespace {

using quarn_motion::alloc_counter::allocations;
using quarn_motion::alloc_counter::CountAllocations;

TEST(SceneAllocation, WarmStepsOfABusySceneAllocateNothing) {
    quarn_motion::workload::BusyScene busy;
    for (int i = 0; i < 120; ++i)
        busy.step();
    ASSERT_GT(busy.scene.store.active.size(), 150u); // the moving rows are in flight
    std::size_t counted;
    {
        CountAllocations guard;
        for (int i = 0; i < 240; ++i)
            busy.step();
        counted = allocations;
    }
    EXPECT_EQ(counted, 0u);
}

TEST(SceneAllocation, OnlyAllocationsInsideTheGuardCount) {
    allocations = 0;
    // Direct calls: a new-expression paired with its delete may be elided.
    ::operator delete(::operator new(16));
    EXPECT_EQ(allocations, 0u);
    {
        CountAllocations guard;
        ::operator delete(::operator new(16));
        EXPECT_EQ(allocations, 1u);
    }
}

} // namespace
