#include "quarn/quarn/text/hash.hpp"

#include <gtest/gtest.h>

namespace quarn::text::hash {
namespace {

constexpr std::uint64_t K = 0x243f6a8885a308d3ULL;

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
    std::uint64_t want = mix(plain ^ K ^ 0);
    want = mix(want ^ K ^ 2);
    want = mix(want ^ K ^ 6);
    want = mix(want ^ K ^ 0);
    EXPECT_EQ(spec.layout_key->hash, want);
    EXPECT_EQ(spec.layout_key->scale, 2.0f);
}

} // namespace
} // namespace quarn::text::hash
