/*
 * Replaces the global new and delete: allocations bump a counter, and frees search the block for
 * the watched needles before releasing it. The array and sized forms go through the plain ones, so
 * a block is counted and searched once.
 */
#include "checking_allocator.hpp"

#include <malloc.h>
#include <string.h>

#include <atomic>
#include <cstdlib>
#include <new>

namespace quarn::el::checking_allocator {

namespace {

std::atomic<std::size_t> count{0};
std::atomic<int> dirty{0};
// Written before watching starts and read by the frees of the same thread only.
std::string_view needles[2];
std::atomic<bool> watching{false};

void check(void* p) {
    if (!p || !watching.load(std::memory_order_relaxed))
        return;
    const std::size_t n = malloc_usable_size(p);
    for (std::string_view needle : needles) {
        // An empty needle would match in any block, so an unused one is skipped.
        if (!needle.empty() && memmem(p, n, needle.data(), needle.size()))
            dirty.fetch_add(1, std::memory_order_relaxed);
    }
}

} // namespace

std::size_t allocations() { return count.load(); }
int dirty_frees() { return dirty.load(); }

void watch(std::string_view a, std::string_view b) {
    watching = false;
    // Only views are kept, so the watched text must outlive the watch.
    needles[0] = a;
    needles[1] = b;
    dirty = 0;
    watching = !a.empty();
}

} // namespace quarn::el::checking_allocator

void* operator new(std::size_t n) {
    quarn::el::checking_allocator::count.fetch_add(1, std::memory_order_relaxed);
    // malloc(0) may return null, which would look like failure here.
    if (void* p = std::malloc(n ? n : 1))
        return p;
    throw std::bad_alloc();
}
void* operator new[](std::size_t n) { return ::operator new(n); }
void operator delete(void* p) noexcept {
    quarn::el::checking_allocator::check(p);
    std::free(p);
}
void operator delete[](void* p) noexcept { ::operator delete(p); }
void operator delete(void* p, std::size_t) noexcept { ::operator delete(p); }
void operator delete[](void* p, std::size_t) noexcept { ::operator delete(p); }
