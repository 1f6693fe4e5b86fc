// A warmed-up scene step allocates nothing. The global allocator is replaced for this test
// binary (its own, so the replacement of the store's allocation test does not clash), and
// it only counts while a test switches counting on, so every other test runs as usual.

#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <new>

#include "quarn/motion/tests/scene_workload.hpp"

// The replacements pair malloc with free on purpose; GCC can't see that once it inlines them.
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"

namespace {

std::atomic<bool> counting{false};
std::atomic<std::size_t> allocations{0};

struct CountAllocations {
    CountAllocations() {
        allocations = 0;
        counting = true;
    }
    ~CountAllocations() { counting = false; }
};

} // namespace

void* operator new(std::size_t n) {
    if (counting.load(std::memory_order_relaxed))
        allocations.fetch_add(1, std::memory_order_relaxed);
    if (void* p = std::malloc(n ? n : 1))
        return p;
    throw std::bad_alloc();
}
void* operator new[](std::size_t n) { return operator new(n); }
void operator delete(void* p) noexcept { std::free(p); }
void operator delete[](void* p) noexcept { std::free(p); }
void operator delete(void* p, std::size_t) noexcept { std::free(p); }
void operator delete[](void* p, std::size_t) noexcept { std::free(p); }

namespace {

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
