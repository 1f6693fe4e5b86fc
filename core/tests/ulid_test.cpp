/*
 * Checks 128-bit identifiers that hold a 48-bit millisecond time above an 80-bit random part,
 * their 26-character text form, and the clock helpers. The generator tests pass in the time and
 * the random bytes, so they can expect exact values. The tests on ulid() and now_ms() run against
 * the real clock and can check just order, uniqueness and bounds. There, decode turns the text
 * back into a number, whose time part is compared with clock readings taken on either side.
 */
#include "core/base.hpp"
#include "core/model/ulid.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <set>
#include <thread>
#include <vector>

using namespace kestrin_core::model;
using kestrin_core::ms_from_timespec;

namespace {

// A symbol's position is its five-bit value. The 32 symbols stand in ascending ASCII order, which
// is why comparing two texts gives the same result as comparing their numbers.
constexpr char ALPHABET[] = "0123456789ABCDEFGHJKMNPQRSTVWXYZ";

// Shifts in five bits per character, the most significant first. 26 characters carry 130 bits, so
// the top two bits of the first one fall off; nothing is lost while that character is at most '7'.
// Expects symbols of ALPHABET alone, since find gives npos for others.
Uint128 decode(const std::string& text) {
    Uint128 v = 0;
    for (char c : text)
        v = (v << 5) | Uint128(std::string_view(ALPHABET).find(c));
    return v;
}

std::array<std::uint8_t, 10> bytes_of(std::uint8_t fill) {
    std::array<std::uint8_t, 10> b;
    b.fill(fill);
    return b;
}

TEST(EncodeUlid, KnownValues) {
    struct Case {
        Uint128 value;
        std::string text;
    };
    const Uint128 all_ones = ~Uint128(0);
    // The last 16 characters hold the 80 random bits, so a time of 1 shows up in the tenth
    // character. 25 characters hold 125 bits, which leaves three for the first: all ones begin
    // with '7', and bit 125 alone gives a leading '1'.
    const Case cases[] = {
        {0, std::string(26, '0')},
        {ulid_value(1, 0), "0000000001" + std::string(16, '0')},
        // 2026-01-01 00:00:00 UTC with a zero random part.
        {ulid_value(1'767'225'600'000, 0), "01KDVDNA" + std::string(18, '0')},
        {ulid_value(1'767'225'600'000, 1), "01KDVDNA" + std::string(17, '0') + "1"},
        {all_ones, "7" + std::string(25, 'Z')},
        {Uint128(31), std::string(25, '0') + "Z"},
        {Uint128(1) << 125, "1" + std::string(25, '0')},
    };
    for (const auto& c : cases)
        EXPECT_EQ(encode_ulid(c.value), c.text);
}

TEST(UlidValue, KeepsTheLow48BitsOfTimeAndThe80BitsOfRandom) {
    const Uint128 random_ones = (Uint128(1) << 80) - 1;
    EXPECT_EQ(ulid_value(-1, ~Uint128(0)), ~Uint128(0));
    // Bit 48 lies just above the time field and is dropped, which leaves 5.
    EXPECT_EQ(ulid_value((std::int64_t(1) << 48) + 5, 0), Uint128(5) << 80);
    EXPECT_EQ(ulid_value(0, ~Uint128(0)), random_ones);
}

TEST(UlidGenerator, FreshRandomPartHasTopBitClear) {
    UlidGenerator g;
    Uint128 v = g.next(1000, bytes_of(0xFF));
    EXPECT_EQ(v >> 80, Uint128(1000));
    // With all random bytes 0xFF the result is 2^79 - 1, not 2^80 - 1. The clear top bit leaves
    // room for 2^79 increments within one millisecond before the random part could overflow.
    EXPECT_EQ(v & ((Uint128(1) << 80) - 1), (Uint128(1) << 79) - 1);
    EXPECT_LE(encode_ulid(v)[0], '7');
}

TEST(UlidGenerator, SameMillisecondAddsOneAndClockStepBackKeepsTime) {
    UlidGenerator g;
    Uint128 first = g.next(5000, bytes_of(0x42));
    // Same millisecond: the random bytes given are ignored, the last value moves on by one.
    Uint128 second = g.next(5000, bytes_of(0x00));
    EXPECT_EQ(second, first + 1);
    EXPECT_GT(encode_ulid(second), encode_ulid(first));
    // The clock went back: the old time stays and values keep increasing.
    Uint128 third = g.next(4000, bytes_of(0x00));
    EXPECT_EQ(third, second + 1);
    EXPECT_EQ(third >> 80, Uint128(5000));
    // Time moves forward again: a fresh random part, still greater.
    Uint128 fourth = g.next(5001, bytes_of(0x00));
    EXPECT_EQ(fourth, Uint128(5001) << 80);
    EXPECT_GT(fourth, third);
}

TEST(UlidGenerator, IncrementCarriesIntoTheHigh16Bits) {
    UlidGenerator g;
    // Sets the generator's state by hand: a random part of 2^64 - 1 plus one is 2^64, so the carry
    // must cross from the low 64 bits into the 16 above them.
    g.last_ms = 7;
    g.last_random = std::uint64_t(~0ULL);
    Uint128 v = g.next(7, bytes_of(0));
    EXPECT_EQ(v, (Uint128(7) << 80) | (Uint128(1) << 64));
}

TEST(Ulid, ManyThreadsGetUniqueIncreasingIdentifiers) {
    constexpr int THREADS = 8, PER_THREAD = 5000;
    // Sized before the threads start, so each thread appends to its own inner vector and needs no
    // lock.
    std::vector<std::vector<std::string>> made(THREADS);
    std::vector<std::thread> threads;
    for (int t = 0; t < THREADS; ++t)
        threads.emplace_back([&, t] {
            for (int i = 0; i < PER_THREAD; ++i)
                made[t].push_back(ulid());
        });
    for (auto& t : threads)
        t.join();

    std::set<std::string> all;
    for (const auto& ids : made) {
        // Within each thread, creation order is text order.
        EXPECT_TRUE(std::is_sorted(ids.begin(), ids.end()));
        // is_sorted accepts equal neighbours, so this rules them out and makes the order strict.
        EXPECT_EQ(std::adjacent_find(ids.begin(), ids.end()), ids.end());
        for (const auto& id : ids) {
            ASSERT_EQ(id.size(), 26u);
            ASSERT_EQ(id.find_first_not_of(ALPHABET), std::string::npos) << id;
            ASSERT_GE(id[0], '0');
            ASSERT_LE(id[0], '7');
            all.insert(id);
        }
    }
    // The set drops duplicates, so it reaches 40,000 entries just when no two threads made the
    // same text.
    EXPECT_EQ(all.size(), std::size_t(THREADS * PER_THREAD));
    // Made after all the others, so greater than every one of them.
    EXPECT_GT(ulid(), *all.rbegin());
}

TEST(Ulid, CarriesTheCurrentTime) {
    std::int64_t before = kestrin_core::now_ms();
    Uint128 v = decode(ulid());
    std::int64_t after = kestrin_core::now_ms();
    auto t = std::int64_t(v >> 80);
    // A backwards clock step earlier in this process could keep an older time, never a later one.
    EXPECT_LE(t, after);
    EXPECT_GE(t, before - 60'000);
}

TEST(Clock, MillisecondsFromSystemTime) {
    struct Case {
        std::int64_t sec, nsec, ms;
    };
    // Nanoseconds are cut to whole milliseconds: 999,999,999 ns counts as 999, giving 1999. A time
    // before the epoch becomes 0: -1 s plus 500 ms would be -500.
    const Case cases[] = {
        {0, 0, 0},
        {1, 999'999'999, 1999},
        {1'767'225'600, 1'000'000, 1'767'225'600'001},
        {-1, 500'000'000, 0}, // before the epoch
        {-1'000'000, 0, 0},
        {std::int64_t(1) << 62, 0, INT64_MAX}, // saturates rather than wrapping
    };
    for (const auto& c : cases)
        EXPECT_EQ(ms_from_timespec(c.sec, c.nsec), c.ms) << c.sec << "s " << c.nsec << "ns";
    EXPECT_GT(kestrin_core::now_ms(), 1'700'000'000'000);
}

} // namespace
