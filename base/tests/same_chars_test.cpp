#include "base/same_chars.hpp"

#include <gtest/gtest.h>

#include <string>

namespace {

// Runs of every length from empty to past two words, placed at every offset within a word, each
// byte changed in turn: a word compare that skips a byte or reads the wrong end fails it.
TEST(SameChars, EveryByteCountsAtEveryLengthAndOffset) {
    for (std::size_t n = 0; n <= 20; ++n) {
        for (std::size_t offset = 0; offset < 8; ++offset) {
            std::string a(offset + n + 8, '.'), b(offset + n + 8, '.');
            for (std::size_t i = 0; i < n; ++i)
                a[offset + i] = b[offset + i] = static_cast<char>('a' + i);
            // Bytes around the run differ, and must not count.
            a[offset + n] = 'x';
            if (offset > 0)
                b[offset - 1] = 'y';
            EXPECT_TRUE(base::same_chars(a.data() + offset, b.data() + offset, n)) << n << " at " << offset;
            for (std::size_t i = 0; i < n; ++i) {
                std::string c = b;
                c[offset + i] ^= 0x20;
                EXPECT_FALSE(base::same_chars(a.data() + offset, c.data() + offset, n))
                    << n << " at " << offset << ", byte " << i;
            }
        }
    }
}

} // namespace
