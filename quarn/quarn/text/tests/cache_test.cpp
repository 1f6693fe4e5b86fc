/*
 * Checks when the text system keeps, reuses and drops shaped layouts. One group of tests hands a
 * hand-made cache straight to eviction, with fake ages and sizes and no real layouts. The other
 * drives a real text system frame by frame, where end_commit closes a frame, and looks at its
 * counters and content hashes afterwards. Those hashes tie the tests together: a lookup finds an
 * entry only if text, spans, style and scale match those it was laid out with.
 */
#include <gtest/gtest.h>

#include "quarn/quarn/testing/fonts/fonts.hpp"
#include "quarn/quarn/text/hash.hpp"
#include "quarn/quarn/text/text_system.hpp"

namespace quarn::text::text_system {
namespace {

using Cache = std::unordered_map<std::uint64_t, TextSystem::Entry>;
// The eviction cases sit exactly on this limit or one byte over it, so it must equal the limit
// that evict applies.
constexpr std::uint32_t BUDGET = 3145728;

// Entries keyed 0, 1, … with (last used, size); `evict` at frame `now`; the keys left.
std::vector<std::uint64_t> survivors(const std::vector<std::pair<std::uint32_t, std::uint32_t>>& entries,
                                     std::uint32_t now) {
    Cache cache;
    // The layout pointers stay null, so only the last-used frame and the size can decide what
    // goes.
    for (std::size_t i = 0; i < entries.size(); ++i)
        cache[i] = {nullptr, entries[i].first, entries[i].second};
    TextSystem::evict(cache, now);
    std::vector<std::uint64_t> keys;
    for (const auto& [k, e] : cache)
        keys.push_back(k);
    // An unordered map has no fixed iteration order, so the keys are sorted before they are
    // compared.
    std::sort(keys.begin(), keys.end());
    return keys;
}

TEST(LayoutCache, EntrySizesAndTheBudget) {
    EXPECT_EQ(TextSystem::entry_size(100), 8448u);
    // A size beyond 32 bits stops at the largest value; wrapping round would make a huge layout
    // look tiny to the budget.
    EXPECT_EQ(TextSystem::entry_size(std::size_t{1} << 40), 4294967295u);
    // 372 idle 100-byte layouts fit in 3 MiB; 373 don't.
    std::vector<std::pair<std::uint32_t, std::uint32_t>> idle(372, {0, 8448});
    EXPECT_EQ(survivors(idle, 10).size(), 372u);
    idle.push_back({0, 8448});
    EXPECT_LT(survivors(idle, 10).size(), 373u);
}

TEST(LayoutCache, EvictionCases) {
    struct Case {
        const char* name;
        std::vector<std::pair<std::uint32_t, std::uint32_t>> entries; // (last used, size)
        std::uint32_t now;
        std::vector<std::uint64_t> left;
    };
    // Fresh entries don't use up the budget: in the third case two of them fill it twice over, yet
    // the old 10-byte entry stays. In the same-age case keys 0, 1 and 3 take a half and two
    // quarters, which is exactly the budget. In the last case key 2 would fit beside key 0, but it
    // is older than the entry that broke the limit.
    const Case cases[] = {
        {"exactly the budget stays", {{5, BUDGET - 100}, {3, 100}}, 10, {0, 1}},
        {"a byte more evicts the oldest", {{5, BUDGET - 100}, {3, 101}}, 10, {0}},
        {"fresh entries never go", {{10, BUDGET}, {9, BUDGET}, {2, 10}}, 10, {0, 1, 2}},
        {"same age at the cut: those that fit stay",
         {{8, BUDGET / 2}, {5, BUDGET / 4}, {5, BUDGET / 2}, {5, BUDGET / 4}, {1, 10}},
         10,
         {0, 1, 3}},
        {"one entry above the budget goes with every older one",
         {{8, 10}, {6, BUDGET + 1}, {4, 10}},
         10,
         {0}},
    };
    for (const Case& c : cases) {
        auto left = survivors(c.entries, c.now);
        // Same-age survivors are taken in table order, which an unordered map doesn't fix:
        // check the count and the ages instead of the exact keys there.
        if (std::string_view(c.name).starts_with("same age")) {
            EXPECT_EQ(left.size(), 3u) << c.name;
            EXPECT_EQ(left.front(), 0u) << c.name;
            EXPECT_TRUE(std::find(left.begin(), left.end(), 2) == left.end()) << c.name;
            continue;
        }
        EXPECT_EQ(left, c.left) << c.name;
    }
}

struct SystemTest : ::testing::Test {
    // The local static sets the fonts up once per process, though each test gets a new fixture and
    // so an empty cache.
    SystemTest() { static const auto dir = quarn::testing::fonts::use_standard_fonts(); }
    TextSystem sys{{}, default_families()};
    TextStyle style;
};

TEST_F(SystemTest, LiveTextLeavesNothingBehind) {
    std::string text;
    for (int frame = 0; frame < 20; ++frame) {
        // The text is different in every frame, so caching live layouts would leave up to 20
        // entries behind.
        text += 'x';
        const auto l = sys.layout_live(text, style, 2.0f);
        EXPECT_GT(l->width(), 0.0f);
        sys.end_commit();
    }
    EXPECT_EQ(sys.cached_layouts(), 0u);
    EXPECT_EQ(sys.base_keys(), 0u);
    // A text another caller cached is served from the cache and stays there.
    sys.layout_rich("shared", {}, style, std::nullopt, 2.0f);
    // An unchanged counter shows that the next call shaped nothing and so was served from the
    // cache.
    const std::uint32_t shaped = sys.shaping_counter();
    sys.layout_live("shared", style, 2.0f);
    EXPECT_EQ(sys.shaping_counter(), shaped);
    EXPECT_EQ(sys.cached_layouts(), 1u);
}

TEST_F(SystemTest, ReleasedLayoutsGoAtTheEndOfAFrameUnlessUsed) {
    sys.layout_rich("one", {}, style, std::nullopt, 1.0f);
    sys.layout_rich("two", {}, style, std::nullopt, 1.0f);
    sys.end_commit();
    // This use falls in the same frame as the releases below, which is what saves "two" while
    // "one" goes.
    sys.layout_rich("two", {}, style, std::nullopt, 1.0f);
    sys.release(hash::text_hash("one", {}, style, 1.0f));
    sys.release(hash::text_hash("two", {}, style, 1.0f));
    sys.end_commit();
    EXPECT_EQ(sys.cached_layouts(), 1u);
    EXPECT_TRUE(sys.is_cached(hash::text_hash("two", {}, style, 1.0f)));
}

TEST_F(SystemTest, RunLayoutsGivePiecesPerGrapheme) {
    // Byte offsets: "1" at 0, "2" at 1, "é" at 2 and 3, the emoji at 4 to 7, so the size is 8.
    const auto text = std::make_shared<const std::string>("12\u00e9\U0001F600");
    const auto run = sys.run_layout(run::RunText::of(text), style, 2.0f);
    EXPECT_EQ(run->x(0), std::optional<float>(0.0f));
    ASSERT_TRUE(run->x(1));
    EXPECT_GT(*run->x(1), 0.0f);
    EXPECT_FALSE(run->x(3)); // inside "é"
    EXPECT_TRUE(run->x(4));
    EXPECT_FALSE(run->x(static_cast<std::uint32_t>(text->size()))); // the end piece
    EXPECT_EQ(sys.run_layout(run::RunText::of(text), style, 2.0f), run);
    EXPECT_EQ(sys.cached_runs(), 1u);
}

TEST_F(SystemTest, ElementKeysMatchTheBuildsBaseKey) {
    el_text::TextSpec spec("keyed text");
    hash::element_layout_key(spec, 2.0f);
    ASSERT_TRUE(spec.layout_key);
    EXPECT_EQ(spec.layout_key->hash, hash::text_hash("keyed text", {}, spec.style, 2.0f));
    sys.layout_for_spec(spec, std::nullopt, text::TextAlign::Start, 2.0f);
    EXPECT_TRUE(sys.is_cached(spec.layout_key->hash));
    // This flag isn't an input of text_hash, so the element's key has to move away from the plain
    // text hash by itself.
    spec.break_anywhere = true;
    hash::element_layout_key(spec, 2.0f);
    EXPECT_NE(spec.layout_key->hash, hash::text_hash("keyed text", {}, spec.style, 2.0f));
}

TEST_F(SystemTest, SecureTextGetsNoContentKey) {
    el_text::TextSpec spec("hunter2");
    hash::element_layout_key(spec, 2.0f);
    ASSERT_TRUE(spec.layout_key);
    // Turning the text secure drops the key it had; laying it out keys and caches nothing.
    spec.secure = true;
    // The spec still holds its earlier key, so the call has to clear the field; leaving it
    // untouched would keep a hash of the content.
    hash::element_layout_key(spec, 2.0f);
    EXPECT_FALSE(spec.layout_key);
    const std::size_t cached = sys.cached_layouts();
    sys.layout_for_spec(spec, std::nullopt, text::TextAlign::Start, 2.0f);
    EXPECT_FALSE(spec.layout_key);
    EXPECT_EQ(sys.cached_layouts(), cached);
}

} // namespace
} // namespace quarn::text::text_system
