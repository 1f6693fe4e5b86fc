#include "quarn/quarn/virtual_list/big_array.hpp"

#include <sys/mman.h>

#include <cstdint>
#include <new>

namespace quarn::virtual_list {

namespace {

constexpr std::size_t huge_page = std::size_t{2} << 20;
// Below this a block shares the heap: a mapping of its own would waste most of a huge page.
constexpr std::size_t mapped_from = std::size_t{4} << 20;

std::size_t mapped_length(std::size_t bytes) { return (bytes + huge_page - 1) & ~(huge_page - 1); }

} // namespace

void* big_allocate(std::size_t bytes) {
    if (bytes < mapped_from)
        return ::operator new(bytes);
    std::size_t length = mapped_length(bytes);
    // Map a huge page more than needed, then cut the ends so the block starts on a huge-page
    // boundary (the kernel only backs aligned ranges with huge pages).
    void* raw = mmap(nullptr, length + huge_page, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (raw == MAP_FAILED)
        throw std::bad_alloc();
    auto start = reinterpret_cast<std::uintptr_t>(raw);
    auto aligned = (start + huge_page - 1) & ~(std::uintptr_t{huge_page} - 1);
    if (aligned > start)
        munmap(raw, aligned - start);
    std::size_t tail = huge_page - (aligned - start);
    if (tail > 0)
        munmap(reinterpret_cast<void*>(aligned + length), tail);
    auto* block = reinterpret_cast<void*>(aligned);
    madvise(block, length, MADV_HUGEPAGE); // advice only: without huge pages the block still works
    return block;
}

void big_release(void* block, std::size_t bytes) {
    if (bytes < mapped_from) {
        ::operator delete(block);
        return;
    }
    munmap(block, mapped_length(bytes));
}

} // namespace quarn::virtual_list
