/*
 * Pins the text hashes to exact values: bytes against a simple block-by-block reference, mix and
 * fold against worked products, and an element's layout key against the same folds done by hand.
 */
#include "quarn/quarn/text/hash.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>

namespace quarn::text::hash {
namespace {

constexpr std::uint64_t K = 0x243f6a8885a308d3ULL;

// The byte hash as first written: 16-byte blocks, the last one copied into a zeroed block.
std::uint64_t bytes_by_blocks(std::string_view s) {
    const auto word = [](const char* p) {
        std::uint64_t v;
        std::memcpy(&v, p, 8);
        return v;
    };
    std::uint64_t h = 0x452821e638d01377ULL;
    for (std::size_t i = 0; i < s.size(); i += 16) {
        char block[16] = {};
        // Zero padding makes a short last block equal to one that really ends in zero bytes;
        // folding in the length at the end tells them apart. Empty text skips the loop and folds
        // only the length 0.
        std::memcpy(block, s.data() + i, std::min<std::size_t>(16, s.size() - i));
        h = mix(h ^ mix(word(block) ^ 0x13198a2e03707344ULL) ^ word(block + 8));
    }
    return fold(h, std::uint64_t{s.size()});
}

TEST(Hash, BytesKeepTheirValuesAtEveryLengthAndSeeEveryByte) {
    // High bytes too, so a sign-extended load shows.
    std::string all;
    for (int i = 0; i < 50; ++i)
        all.push_back(static_cast<char>(0x81 + 37 * i));
    // Lengths 0 to 50 cross the block boundaries at 16, 32 and 48 and leave tails of every size.
    for (std::size_t n = 0; n <= all.size(); ++n) {
        const std::string s = all.substr(0, n);
        EXPECT_EQ(bytes(s), bytes_by_blocks(s)) << n << " bytes";
        for (std::size_t i = 0; i < n; ++i) {
            std::string t = s;
            t[i] ^= 0x40;
            EXPECT_NE(bytes(t), bytes(s)) << "byte " << i << " of " << n;
        }
        // Nothing past the text counts.
        EXPECT_EQ(bytes(std::string_view(all).substr(0, n)), bytes(s)) << n << " bytes";
    }
}

TEST(Hash, MixIsTheFoldOfTheFull128BitProduct) {
    static_assert(mix(1) == 0x9e3779b97f4a7c15ULL);
    EXPECT_EQ(mix(0), 0u);
    // 2^64 - 1 times G: high word G - 1, low word 2^64 - G.
    EXPECT_EQ(mix(~0ULL), (0x9e3779b97f4a7c15ULL - 1) ^ (0 - 0x9e3779b97f4a7c15ULL));
    EXPECT_EQ(fold(5, std::uint64_t{1}), mix(5 ^ K ^ 1));
}

TEST(Hash, AnElementsKeyFoldsTheConcealFlagAndEachPill) {
    el_text::TextSpec spec("a pill here");
    const std::uint64_t plain = text_hash("a pill here", {}, spec.style, 2.0f);
    hash::element_layout_key(spec, 2.0f);
    EXPECT_EQ(spec.layout_key->hash, plain) << "nothing to fold";

    spec.break_anywhere = true;
    hash::element_layout_key(spec, 2.0f);
    EXPECT_EQ(spec.layout_key->hash, mix(plain ^ K ^ 1));

    static const icon::Icon* const no_icon = nullptr;
    spec.break_anywhere = false;
    spec.pills.push_back({no_icon, std::nullopt, std::nullopt, 2, 6});
    hash::element_layout_key(spec, 2.0f);
    // Once there is a pill, the break_anywhere flag is folded even when false, as 0. Then come the
    // pill's start 2 and end 6, and a last 0 for this pill, which has a null icon and two empty
    // optionals. Order matters, as each fold feeds the next.
    std::uint64_t want = mix(plain ^ K ^ 0);
    want = mix(want ^ K ^ 2);
    want = mix(want ^ K ^ 6);
    want = mix(want ^ K ^ 0);
    EXPECT_EQ(spec.layout_key->hash, want);
    EXPECT_EQ(spec.layout_key->scale, 2.0f);
}

} // namespace
} // namespace quarn::text::hash
