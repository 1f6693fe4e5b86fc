#pragma once
// Storage for per-row arrays that reach tens of megabytes at a million rows. Large blocks are
// mapped on their own and asked for huge pages, so filling a fresh array costs a few dozen page
// faults instead of thousands; small ones come from the ordinary heap.

#include <cstddef>
#include <vector>

namespace quarn::virtual_list {

void* big_allocate(std::size_t bytes);
void big_release(void* block, std::size_t bytes);

template <class T>
struct BigAllocator {
    using value_type = T;
    BigAllocator() = default;
    template <class U>
    BigAllocator(const BigAllocator<U>&) {}
    T* allocate(std::size_t n) { return static_cast<T*>(big_allocate(n * sizeof(T))); }
    void deallocate(T* p, std::size_t n) { big_release(p, n * sizeof(T)); }
    template <class U>
    bool operator==(const BigAllocator<U>&) const {
        return true;
    }
};

template <class T>
using BigArray = std::vector<T, BigAllocator<T>>;

} // namespace quarn::virtual_list
