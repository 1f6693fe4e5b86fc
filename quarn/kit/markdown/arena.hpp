#pragma once
// The memory of one parsed document: pieces are bumped out of chunks and never freed one by
// one, except those too big for a chunk, which have one of their own; the chunks go back when
// the document goes. Full-size chunks are kept per thread and handed to the next document, so
// parsing text again and again (as while it is typed) neither asks the system for memory nor
// faults fresh pages in.

#include <cstddef>
#include <memory_resource>

namespace quarn_kit::markdown {

class Arena final : public std::pmr::memory_resource {
  public:
    // `first_chunk` sizes the first chunk: about what the document will hold, for small ones.
    explicit Arena(std::size_t first_chunk);
    ~Arena() override;
    Arena(const Arena&) = delete;
    Arena& operator=(const Arena&) = delete;

    // The size of a full chunk, which the thread keeps for reuse.
    static constexpr std::size_t CHUNK_BYTES = 64 * 1024;

    // Pieces are freed from here on only with the arena as a whole: the document is going.
    void close() { closing_ = true; }

    struct Chunk;

  private:
    void* do_allocate(std::size_t bytes, std::size_t align) override;
    void do_deallocate(void* p, std::size_t bytes, std::size_t align) override;
    bool do_is_equal(const std::pmr::memory_resource& other) const noexcept override {
        return this == &other;
    }
    void* bump(std::size_t bytes, std::size_t align);
    char* add_chunk(std::size_t size); // linked first; returns where its pieces may start

    Chunk* chunks_ = nullptr;
    char* next_ = nullptr;
    char* end_ = nullptr;
    std::size_t first_chunk_;
    bool closing_ = false;
};

} // namespace quarn_kit::markdown
