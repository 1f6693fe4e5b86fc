#pragma once
// Hints that memory is about to be read or written, so its cache lines are fetched while
// other work runs. Written as assembler statements on x86-64: g++ 12 takes a function whose
// only work is `__builtin_prefetch` for one without effects and drops the calls to it.

#include <cstddef>
#include <utility>

namespace base {

inline void prefetch(const void* p) {
#if defined(__x86_64__)
    asm volatile("prefetcht0 %0" : : "m"(*static_cast<const char*>(p)));
#else
    __builtin_prefetch(p);
#endif
}

// A hint that memory is about to be written: its line is fetched ready to be changed. Where
// the instruction is missing it runs as a no-op.
inline void prefetch_write(const void* p) {
#if defined(__x86_64__)
    asm volatile("prefetchw %0" : : "m"(*static_cast<const char*>(p)));
#else
    __builtin_prefetch(p, 1);
#endif
}

// `FETCH` for every cache line of the `BYTES` bytes at `p`: one instruction a line, no loop.
template <std::size_t BYTES, void (*FETCH)(const void*)>
inline void each_line(const void* p) {
    const char* c = static_cast<const char*>(p);
    [c]<std::size_t... I>(std::index_sequence<I...>) { (FETCH(c + 64 * I), ...); }
    (std::make_index_sequence<(BYTES + 63) / 64>{});
}

// Every cache line of the `bytes` bytes at `p`.
inline void prefetch_range(const void* p, std::size_t bytes) {
    const char* c = static_cast<const char*>(p);
    for (std::size_t at = 0; at < bytes; at += 64)
        prefetch(c + at);
}

// The same for a size known when compiling, read or to be written.
template <std::size_t BYTES>
inline void prefetch_lines(const void* p) {
    each_line<BYTES, prefetch>(p);
}
template <std::size_t BYTES>
inline void prefetch_write_lines(const void* p) {
    each_line<BYTES, prefetch_write>(p);
}

} // namespace base
