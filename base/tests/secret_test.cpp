/*
 * Tests SecretString's editing and its promise to zero text it no longer holds. To see freed
 * memory, the program's global operator new and delete are replaced: new records each block's size
 * in front of it, and delete scans the block for non-zero bytes while checking is on.
 */
#include "base/secret.hpp"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <new>
#include <vector>

// Every buffer handed back to the allocator while `checking` is on is inspected first.
namespace {
bool checking = false;
std::vector<std::size_t> unwiped; // sizes of freed buffers that still held a non-zero byte
} // namespace

// The size sits in a prefix as large as max_align_t, so the pointer handed out keeps the alignment
// malloc gave.
void* operator new(std::size_t n) {
    if (void* p = std::malloc(n + sizeof(std::max_align_t))) {
        *static_cast<std::size_t*>(p) = n;
        return static_cast<char*>(p) + sizeof(std::max_align_t);
    }
    throw std::bad_alloc();
}
namespace {
void checked_free(void* p) noexcept {
    if (!p)
        return;
    char* block = static_cast<char*>(p) - sizeof(std::max_align_t);
    const std::size_t n = *reinterpret_cast<std::size_t*>(block);
    if (checking) {
        for (std::size_t i = 0; i < n; ++i)
            if (static_cast<char*>(p)[i] != 0) {
                // push_back may free the vector's own old buffer, which holds non-zero sizes. With
                // checking left on, that free would be recorded too, re-entering push_back halfway
                // through.
                checking = false;
                unwiped.push_back(n);
                checking = true;
                break;
            }
    }
    std::free(block);
}
} // namespace
void operator delete(void* p) noexcept { checked_free(p); }
// The size passed in isn't needed, since the prefix holds it.
void operator delete(void* p, std::size_t) noexcept { checked_free(p); }

namespace {

TEST(SecretString, EditsLikeAString) {
    base::SecretString s("hello world");
    s.replace(0, 5, "HELLO");
    EXPECT_EQ(s, "HELLO world");
    s.insert(5, ",");
    EXPECT_EQ(s, "HELLO, world");
    s.erase(5, 1);
    s.append("!");
    EXPECT_EQ(s.view(), "HELLO world!");
    EXPECT_EQ(std::strlen(s.c_str()), s.size());
    s.assign(s.view().substr(6)); // a source inside the text itself
    EXPECT_EQ(s, "world!");
    s.truncate(5);
    EXPECT_EQ(s, "world");
    base::SecretString empty;
    EXPECT_STREQ(empty.c_str(), "");
}

TEST(SecretString, EveryReleasedBufferIsZeroed) {
    unwiped.clear();
    checking = true;
    {
        // The inner scope ends before checking is turned off, so the buffers freed by the
        // destructors are inspected as well.
        base::SecretString s("pass");
        for (int i = 0; i < 200; ++i)
            s.push_back('x'); // grows through several buffers
        base::SecretString copy = s;
        base::SecretString moved = std::move(copy);
        moved.erase(0, 10);
        // Assigning over a string that still holds text must wipe the old buffer too.
        moved = base::SecretString("other secret");
        s.clear();
        s.append("again");
    }
    checking = false;
    EXPECT_TRUE(unwiped.empty()) << unwiped.size() << " buffers freed with text in them";
}

TEST(SecretString, ShrinkingZeroesTheTail) {
    base::SecretString s("abcdef");
    // The pointer is taken before the cut and read after it, which relies on truncate keeping the
    // same buffer.
    const char* p = s.data();
    s.truncate(2);
    for (std::size_t i = 2; i < 6; ++i)
        EXPECT_EQ(p[i], 0) << i;
}

TEST(SecretString, SetSizeAdoptsWrittenBytesAndZeroesWhatItDrops) {
    base::SecretString s;
    s.reserve(8);
    // Bytes are written straight into reserved space while the size is still 0; set_size(7) then
    // makes them text and puts the terminator at index 7.
    std::memcpy(s.data(), "written", 7);
    s.set_size(7);
    EXPECT_EQ(s.view(), "written");
    EXPECT_EQ(s.c_str()[7], '\0');
    const char* p = s.data();
    s.set_size(3);
    EXPECT_EQ(s.view(), "wri");
    for (std::size_t i = 3; i < 7; ++i)
        EXPECT_EQ(p[i], 0) << i;
}

} // namespace
