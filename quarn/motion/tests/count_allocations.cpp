#include "quarn/motion/tests/count_allocations.hpp"

#include <cstdlib>
#include <new>

// The replacements pair malloc with free on purpose; GCC can't see that once it inlines them.
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"

namespace quarn_motion::alloc_counter {

std::atomic<bool> counting{false};
std::atomic<long> allocations{0};

} // namespace quarn_motion::alloc_counter

void* operator new(std::size_t n) {
    using namespace quarn_motion::alloc_counter;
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
