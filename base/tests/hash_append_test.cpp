/*
 * Checks which bytes hash_values feeds to the hasher, mostly by hashing a hand-written byte string
 * with siphash13 and expecting the same result. A change to the marker, byte order or length
 * prefix therefore fails here.
 */
#include "base/hash_append.hpp"

#include <gtest/gtest.h>

#include <array>
#include <string>

namespace {

TEST(HashAppend, TextsEndInTheMarkerByte) {
    // The same value as siphash13 gives for the five characters followed by 0xff.
    EXPECT_EQ(base::hash_values(std::string_view("tile-")), 0xe4642c911a9b9f3aULL);
    EXPECT_EQ(base::hash_values(std::string_view("")), base::siphash13("\xff"));
    // The marker keeps neighbouring texts apart.
    EXPECT_NE(base::hash_values(std::string("ab"), std::string("c")),
              base::hash_values(std::string("a"), std::string("bc")));
}

TEST(HashAppend, FixedWidthValuesAreLittleEndianBytes) {
    // Byte strings carry an explicit length because several hold zero bytes, where a plain literal
    // would end early.
    struct Case {
        std::uint64_t hash;
        std::string bytes;
    };
    const Case cases[] = {
        {base::hash_values(std::uint8_t{7}), std::string("\x07", 1)},
        {base::hash_values(true), std::string("\x01", 1)},
        {base::hash_values(std::uint16_t{0x0102}), std::string("\x02\x01", 2)},
        {base::hash_values(std::uint32_t{0x01020304}), std::string("\x04\x03\x02\x01", 4)},
        {base::hash_values(std::uint64_t{1}), std::string("\x01\0\0\0\0\0\0\0", 8)},
        {base::hash_values(1.0f), std::string("\0\0\x80\x3f", 4)},
    };
    for (const Case& c : cases)
        EXPECT_EQ(c.hash, base::siphash13(c.bytes)) << c.bytes.size();
}

// The length goes in as eight little-endian bytes, then each element as four: 8 + 2 * 4 = 16. A
// vector with the same elements hashes alike.
TEST(HashAppend, ArraysLeadWithTheirLength) {
    const std::array<std::uint32_t, 2> a{1, 2};
    std::string bytes("\x02\0\0\0\0\0\0\0\x01\0\0\0\x02\0\0\0", 16);
    EXPECT_EQ(base::hash_values(a), base::siphash13(bytes));
    EXPECT_EQ(base::hash_values(std::vector<std::uint32_t>{1, 2}), base::hash_values(a));
}

} // namespace
