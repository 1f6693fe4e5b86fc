// Counts calls to the global operator new while a test switches counting on. The
// replacement allocator lives in count_allocations.cpp, once for the whole test binary;
// outside a counting stretch every other test allocates as usual.

#pragma once

#include <atomic>

namespace quarn_motion::alloc_counter {

extern std::atomic<bool> counting;
extern std::atomic<long> allocations;

// Counts from zero for its lifetime.
struct CountAllocations {
    CountAllocations() {
        allocations = 0;
        counting = true;
    }
    ~CountAllocations() { counting = false; }
};

} // namespace quarn_motion::alloc_counter
