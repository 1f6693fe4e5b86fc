#include "quarn/kit/markdown/arena.hpp"

#include <sanitizer/asan_interface.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <new>
#include <utility>

namespace quarn_kit::markdown {

struct Arena::Chunk {
    Chunk* next;
    std::size_t bytes; // the whole allocation, this header included
    bool own;          // holds one piece too big for a full chunk
};

namespace {

constexpr std::size_t HEADER =
    (sizeof(Arena::Chunk) + alignof(std::max_align_t) - 1) & ~(alignof(std::max_align_t) - 1);

std::uintptr_t align_up(const char* p, std::size_t align) {
    return (reinterpret_cast<std::uintptr_t>(p) + align - 1) & ~std::uintptr_t(align - 1);
}

// Chunks a thread has freed, kept for its next documents up to a bound: full chunks, and some
// big ones (a long document's pools: a dozen of them, so they come back to the next long
// document, which neither copies nor faults in fresh pages for them). A document freed while its thread
// exits, after the pool is gone, frees its chunks at once. Kept chunks are poisoned for the address
// sanitizer, so a piece used after its document was freed is still caught.
constexpr std::size_t KEPT_BYTES = 32 << 20;
constexpr std::size_t KEPT_BIG = 16;

struct Pool {
    void* full = nullptr; // a list linked through each chunk's first word
    std::array<std::pair<void*, std::size_t>, KEPT_BIG> big{};
    std::size_t kept = 0; // bytes
    ~Pool();
};
thread_local Pool pool;
thread_local bool pool_gone = false; // trivially destructible: still readable during thread exit

Pool::~Pool() {
    while (full) {
        ASAN_UNPOISON_MEMORY_REGION(full, Arena::CHUNK_BYTES);
        void* next = *static_cast<void**>(full);
        ::operator delete(full);
        full = next;
    }
    for (auto& [chunk, bytes] : big) {
        ASAN_UNPOISON_MEMORY_REGION(chunk, bytes);
        ::operator delete(chunk);
    }
    pool_gone = true;
}

// A chunk of at least `bytes`; `bytes` becomes its size.
void* take_chunk(std::size_t& bytes) {
    if (pool_gone)
        return ::operator new(bytes);
    if (bytes == Arena::CHUNK_BYTES && pool.full) {
        void* c = pool.full;
        ASAN_UNPOISON_MEMORY_REGION(c, bytes);
        pool.full = *static_cast<void**>(c);
        pool.kept -= bytes;
        return c;
    }
    if (bytes > Arena::CHUNK_BYTES) {
        std::pair<void*, std::size_t>* best = nullptr;
        for (auto& slot : pool.big)
            if (slot.first && slot.second >= bytes && slot.second <= 2 * bytes &&
                (!best || slot.second < best->second))
                best = &slot;
        if (best) {
            void* c = best->first;
            bytes = best->second;
            ASAN_UNPOISON_MEMORY_REGION(c, bytes);
            pool.kept -= bytes;
            *best = {nullptr, 0};
            return c;
        }
    }
    return ::operator new(bytes);
}

void give_back(void* c, std::size_t bytes) {
    if (!pool_gone && pool.kept + bytes <= KEPT_BYTES) {
        if (bytes == Arena::CHUNK_BYTES) {
            *static_cast<void**>(c) = pool.full;
            pool.full = c;
            pool.kept += bytes;
            ASAN_POISON_MEMORY_REGION(c, bytes);
            return;
        }
        for (auto& slot : pool.big)
            if (!slot.first && bytes > Arena::CHUNK_BYTES) {
                slot = {c, bytes};
                pool.kept += bytes;
                ASAN_POISON_MEMORY_REGION(c, bytes);
                return;
            }
    }
    ::operator delete(c);
}

} // namespace

Arena::Arena(std::size_t first_chunk) : first_chunk_(first_chunk) {}

void Arena::do_deallocate(void* p, std::size_t bytes, std::size_t align) {
    // A sequence that grows while a document is built leaves its old storage behind: when that
    // had a chunk of its own, the chunk goes straight back to the system rather than stay
    // resident until the document goes (or in the pool, which keeps chunks for reuse).
    if (closing_ || HEADER + bytes + align <= CHUNK_BYTES)
        return;
    for (Chunk** link = &chunks_; *link; link = &(*link)->next) {
        Chunk* c = *link;
        if (c->own && reinterpret_cast<void*>(align_up(reinterpret_cast<char*>(c) + HEADER, align)) == p) {
            *link = c->next;
            ::operator delete(c);
            return;
        }
    }
}

Arena::~Arena() {
    while (chunks_) {
        Chunk* next = chunks_->next;
        give_back(chunks_, chunks_->bytes);
        chunks_ = next;
    }
}

void* Arena::do_allocate(std::size_t bytes, std::size_t align) {
    if (void* p = bump(bytes, align))
        return p;
    std::size_t need = HEADER + bytes + align;
    if (need > CHUNK_BYTES) {
        // A piece too big for a chunk gets one of its own; the current chunk stays open.
        char* begin = add_chunk(need);
        chunks_->own = true;
        return reinterpret_cast<void*>(align_up(begin, align));
    }
    // The first chunk is sized for small documents; the rest are full chunks.
    std::size_t size = chunks_ ? CHUNK_BYTES : std::clamp<std::size_t>(first_chunk_, 1024, CHUNK_BYTES);
    if (need > size)
        size = CHUNK_BYTES;
    next_ = add_chunk(size);
    end_ = reinterpret_cast<char*>(chunks_) + chunks_->bytes;
    return bump(bytes, align);
}

void* Arena::bump(std::size_t bytes, std::size_t align) {
    if (!next_)
        return nullptr;
    std::uintptr_t at = align_up(next_, align);
    if (at + bytes > reinterpret_cast<std::uintptr_t>(end_))
        return nullptr;
    next_ = reinterpret_cast<char*>(at + bytes);
    return reinterpret_cast<void*>(at);
}

char* Arena::add_chunk(std::size_t size) {
    void* raw = take_chunk(size);
    auto* chunk = static_cast<Chunk*>(raw);
    chunk->bytes = size;
    chunk->own = false;
    chunk->next = chunks_;
    chunks_ = chunk;
    return static_cast<char*>(raw) + HEADER;
}

} // namespace quarn_kit::markdown
