#include "base/hash.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>

namespace {

TEST(Hash, SipHashMatchesKnownValues) {
    EXPECT_EQ(base::siphash13(""), 0xd1fba762150c532cULL);
    EXPECT_EQ(base::siphash13(std::string("tile-") + '\xff'), 0xe4642c911a9b9f3aULL);

    // Key bytes 00..0f, read as two little-endian words.
    const std::uint64_t k0 = 0x0706050403020100ULL, k1 = 0x0f0e0d0c0b0a0908ULL;
    base::SipHasher keyed13(k0, k1);
    EXPECT_EQ(keyed13.finish(), 0xabac0158050fc4dcULL);

    // The reference SipHash-2-4 vector: message 00..0e under key 00..0f.
    base::SipHasher ref(k0, k1, 2, 4);
    for (int i = 0; i < 15; ++i)
        ref.write_u8(static_cast<std::uint8_t>(i));
    EXPECT_EQ(ref.finish(), 0xa129ca6149be45e5ULL);
}

TEST(Hash, SipHashStreamsAcrossWordBoundaries) {
    const std::string text = "the quick brown fox jumps over the lazy dog";
    const std::uint64_t whole = base::siphash13(text);
    for (std::size_t cut = 0; cut <= text.size(); ++cut) {
        base::SipHasher h;
        h.write(std::string_view(text).substr(0, cut));
        h.write(std::string_view(text).substr(cut));
        EXPECT_EQ(h.finish(), whole) << cut;
    }
    base::SipHasher ints;
    ints.write_u32(0x04030201);
    base::SipHasher bytes;
    bytes.write("\x01\x02\x03\x04", 4);
    EXPECT_EQ(ints.finish(), bytes.finish());
}

TEST(Hash, SipHashWordAtATimeMatchesByteAtATime) {
    // Long writes take whole words at once; the result must not depend on how bytes arrive.
    std::string text;
    for (int i = 0; i < 200; ++i)
        text += static_cast<char>(i * 37 + 11);
    for (int rounds : {1, 2}) {
        for (std::size_t len : {0, 7, 8, 9, 63, 64, 65, 200}) {
            base::SipHasher whole(3, 5, rounds, rounds + 2), bytewise(3, 5, rounds, rounds + 2);
            whole.write(std::string_view(text).substr(0, len));
            for (std::size_t i = 0; i < len; ++i)
                bytewise.write_u8(static_cast<std::uint8_t>(text[i]));
            EXPECT_EQ(whole.finish(), bytewise.finish()) << rounds << " " << len;
        }
    }
}

TEST(Hash, SipHashOfSmallFieldsMatchesOneWrite) {
    // Fields of one to nine bytes land at every offset within a word.
    std::string text;
    for (int i = 0; i < 120; ++i)
        text += static_cast<char>(i * 53 + 7);
    for (std::size_t step : {1, 2, 3, 4, 5, 7, 9}) {
        base::SipHasher pieces;
        std::size_t at = 0;
        for (std::size_t k = 0; at < text.size(); ++k) {
            const std::size_t len = std::min(text.size() - at, 1 + (k * step) % 9);
            pieces.write(text.data() + at, len);
            at += len;
        }
        EXPECT_EQ(pieces.finish(), base::siphash13(text)) << step;
    }
}

TEST(Hash, SipHashOfIntegersMatchesTheirLittleEndianBytes) {
    // Integers of every width, after every count of leading bytes, hash as their bytes do.
    for (std::size_t lead = 0; lead < 16; ++lead) {
        base::SipHasher fields;
        std::string bytes;
        auto put = [&](std::uint64_t v, int width) {
            for (int k = 0; k < width; ++k)
                bytes += static_cast<char>(v >> (8 * k));
        };
        for (std::size_t k = 0; k < lead; ++k) {
            fields.write_u8(static_cast<std::uint8_t>(0xA0 + k));
            put(0xA0 + k, 1);
        }
        for (int round = 0; round < 3; ++round) {
            fields.write_u64(0x0102030405060708ULL + round);
            put(0x0102030405060708ULL + round, 8);
            fields.write_u16(0xBEEF);
            put(0xBEEF, 2);
            fields.write_u32(0xFEEDF00D - round);
            put(0xFEEDF00D - round, 4);
            fields.write_u8(0xFF);
            put(0xFF, 1);
            fields.write("xyz");
            bytes += "xyz";
        }
        EXPECT_EQ(fields.finish(), base::siphash13(bytes)) << lead;
    }
}

TEST(Hash, SipHashFinishedMidStreamMatchesThePrefix) {
    // Writes of every size across several blocks, with a hash taken after each: what a block
    // carries over, and the stale bytes past the written ones, must never reach a hash.
    base::SipHasher h;
    std::string bytes;
    for (std::size_t k = 0; bytes.size() < 400; ++k) {
        const std::size_t len = (k * 7) % 41;
        std::string text;
        for (std::size_t i = 0; i < len; ++i)
            text += static_cast<char>(k * 31 + i * 13 + 1);
        h.write(text);
        bytes += text;
        if (k % 3 == 0) {
            h.write_u16(static_cast<std::uint16_t>(0xA1B2 + k));
            bytes += static_cast<char>(0xB2 + k);
            bytes += static_cast<char>(0xA1 + ((0xB2 + k) >> 8));
        }
        ASSERT_EQ(h.finish(), base::siphash13(bytes)) << k;
    }
}

TEST(Hash, Fnv1a64) {
    EXPECT_EQ(base::fnv1a64(""), 0xcbf29ce484222325ULL);
    EXPECT_EQ(base::fnv1a64("a"), 0xaf63dc4c8601ec8cULL);
    EXPECT_EQ(base::fnv1a64("bc", base::fnv1a64("a")), base::fnv1a64("abc"));
}

TEST(Hash, TheStreamIsWhatWasWrittenThenZerosUntilABlockIsHashed) {
    // Callers compare short streams instead of hashes, reading past the written bytes: those must
    // be zeros, whatever mix of writes came before, and no stream is offered once bytes have
    // been compressed.
    for (std::size_t n = 0; n < 80; ++n) {
        base::SipHasher h;
        std::string bytes;
        for (std::size_t k = 0; bytes.size() < n; ++k) {
            const std::size_t len = std::min(n - bytes.size(), 1 + (k * 7) % 20); // long writes too
            if (len == 4) {
                h.write_u32(0x0A0B0C0D + static_cast<std::uint32_t>(k));
                for (int b = 0; b < 4; ++b)
                    bytes += static_cast<char>((0x0A0B0C0D + k) >> (8 * b));
                continue;
            }
            const std::string piece(len, static_cast<char>(0x41 + k));
            h.write(piece);
            bytes += piece;
        }
        ASSERT_EQ(h.stream_size() + (h.stream() ? 0 : 64), n) << n;
        if (n >= 64) {
            EXPECT_EQ(h.stream(), nullptr) << n;
            continue;
        }
        ASSERT_NE(h.stream(), nullptr) << n;
        EXPECT_EQ(std::string(reinterpret_cast<const char*>(h.stream()), n), bytes) << n;
        for (std::size_t i = n; i < 64; ++i)
            EXPECT_EQ(h.stream()[i], 0) << n << ", byte " << i;
    }
}

} // namespace
