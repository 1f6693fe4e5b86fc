#include "quarn/quarn/virtual_list/big_array.hpp"

#include <sys/mman.h>

#include <cstdint>
#include <new>

namespace quarn::virtual_list {

namespace {

constexpr std::size_t HUGE_PAGE = std::size_t{2} << 20;
// Below this a block shares the heap: a mapping of its own would waste most of a huge page.
constexpr std::size_t MAPPED_FROM = std::size_t{4} << 20;

std::size_t mapped_length(std::size_t bytes) { return (bytes + HUGE_PAGE - 1) & ~(HUGE_PAGE - 1); }

} // namespace

void* big_allocate(std::size_t bytes) {
    if (bytes < MAPPED_FROM)
        return ::operator new(bytes);
    std::size_t length = mapped_length(bytes);
    // Map a huge page more than needed, then cut the ends so the block starts on a huge-page
    // boundary (the kernel only backs aligned ranges with huge pages).
    void* raw = mmap(nullptr, length + HUGE_PAGE, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (raw == MAP_FAILED)
        throw std::bad_alloc();
    auto start = reinterpret_cast<std::uintptr_t>(raw);
    auto aligned = (start + HUGE_PAGE - 1) & ~(std::uintptr_t{HUGE_PAGE} - 1);
    if (aligned > start)
        munmap(raw, aligned - start);
    std::size_t tail = HUGE_PAGE - (aligned - start);
    if (tail > 0)
        munmap(reinterpret_cast<void*>(aligned + length), tail);
    auto* block = reinterpret_cast<void*>(aligned);
    madvise(block, length, MADV_HUGEPAGE); // advice only: without huge pages the block still works
    return block;
}

void big_release(void* block, std::size_t bytes) {
    if (bytes < MAPPED_FROM) {
        ::operator delete(block);
        return;
    }
    munmap(block, mapped_length(bytes));
}

} // namespace quarn::virtual_list
