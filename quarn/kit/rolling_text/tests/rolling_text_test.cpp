// Rolling labels: which graphemes count as the same between two builds, the ids and keys
// they get, the direction they roll, and the cache's bounds.

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "quarn/kit/rolling_text/rolling_text.hpp"
#include "quarn/themes/meridane/meridane.hpp"

namespace {

using quarn::el::El;
using namespace quarn_kit::rolling_text;

// Feeds texts through the matcher, the cached segment builder and the element builder, and checks
// ids, freshness, direction and the cache's totals. Calls to segments on one thread share one
// cache, so each test uses its own keys, and the test that counts entries clears the cache first.
// A later build of a key is compared with the one before it, so the order of calls within a test
// matters. A borrow must end before the next call to segments, hence the inner blocks.
std::vector<std::uint64_t> ids(const Segments& s) {
    std::vector<std::uint64_t> out;
    for (const auto& x : s.list)
        out.push_back(x.id);
    return out;
}
std::vector<bool> fresh(const Segments& s) {
    std::vector<bool> out;
    for (const auto& x : s.list)
        out.push_back(x.fresh);
    return out;
}

std::vector<std::optional<std::size_t>> match(std::vector<std::string_view> old,
                                              std::vector<std::string_view> now, bool numeric) {
    return match_graphemes(old, now, numeric);
}

constexpr std::string_view FAMILY_A =
    "\xF0\x9F\x91\xA8\xE2\x80\x8D\xF0\x9F\x91\xA9\xE2\x80\x8D\xF0\x9F\x91\xA7";
constexpr std::string_view FAMILY_B =
    "\xF0\x9F\x91\xA9\xE2\x80\x8D\xF0\x9F\x91\xA9\xE2\x80\x8D\xF0\x9F\x91\xA6";

TEST(RollingText, MatchingKeepsWhatStayedAndRollsWhatChanged) {
    using V = std::vector<std::optional<std::size_t>>;
    constexpr auto N = std::nullopt;
    struct Case {
        const char* name;
        std::vector<std::string_view> old, now;
        bool numeric;
        V want;
    };
    // abc to axc: the prefix takes a and the suffix c, which leaves b against x and no match. xab
    // to abyz: both pairs are one place off, but they are neighbours and so are kept. 10 to 11 as
    // a number: the old 1 weighs 8 against the first new 1 and 7 against the second, so it stays
    // in front.
    const Case cases[] = {
        {"prefix anchors Save -> Saved",
         {"S", "a", "v", "e"},
         {"S", "a", "v", "e", "d"},
         false,
         {0, 1, 2, 3, N}},
        {"number 1,234 -> 1,235: the middle matches in place",
         {"1", ",", "2", "3", "4"},
         {"1", ",", "2", "3", "5"},
         true,
         {0, 1, 2, 3, N}},
        {"digits never anchor the front of a number", {"1", "0"}, {"1", "1"}, true, {0, N}},
        {"number suffix first: 9 -> 19 keeps the 9", {"9"}, {"1", "9"}, true, {N, 0}},
        {"text suffix after prefix", {"a", "b", "c"}, {"a", "x", "c"}, false, {0, N, 2}},
        {"a lone grapheme that moved is new",
         {"a", "b", "c", "d"},
         {"d", "x", "y", "z"},
         false,
         {N, N, N, N}},
        {"a moved pair stays matched", {"x", "a", "b"}, {"a", "b", "y", "z"}, false, {1, 2, N, N}},
        {"nothing left in the middle", {"a", "b"}, {"a", "b"}, false, {0, 1}},
        {"empty new text", {"a"}, {}, false, {}},
        {"empty old text", {}, {"a"}, false, {N}},
        // Two family emoji of one length, told apart by their bytes, moving together.
        {"long graphemes", {FAMILY_A, FAMILY_B, "x"}, {"y", FAMILY_A, FAMILY_B}, false, {N, 0, 1}},
        {"long graphemes differ", {FAMILY_A, FAMILY_A, "x"}, {"y", FAMILY_B, FAMILY_B}, false, {N, N, N}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(match(c.old, c.now, c.numeric), c.want) << c.name;
}

TEST(RollingText, MiddlesBeyondTheTableBoundMatchNothing) {
    // 49 × 49 middle cells exceed the bound; 48 × 48 are matched.
    for (std::size_t n : {48u, 49u}) {
        std::vector<std::string> o, w;
        for (std::size_t i = 0; i < n; ++i) {
            o.push_back(i % 2 ? "a" : "b");
            w.push_back(i % 2 ? "b" : "a"); // differs at both ends, so no anchors
        }
        // Views are taken once both vectors are full, as growth would move the strings they point
        // to.
        std::vector<std::string_view> ov(o.begin(), o.end()), wv(w.begin(), w.end());
        const auto m = match_graphemes(ov, wv, false);
        const auto matched = std::count_if(m.begin(), m.end(), [](auto x) { return x.has_value(); });
        // At 48 the best match is 47 pairs, each one place off, and as neighbours they survive the
        // check for lone graphemes. 49 × 49 = 2401 is over the bound of 2304.
        if (n == 48)
            EXPECT_GT(matched, 0);
        else
            EXPECT_EQ(matched, 0);
    }
}

TEST(RollingText, IdsAndFreshnessAcrossBuilds) {
    // A first build rolls nothing; the same text keeps its ids; a grapheme that comes back
    // gets a new id, not the old one's.
    Segments first = segments("ids.a", "AB", false, std::nullopt);
    EXPECT_EQ(ids(first), (std::vector<std::uint64_t>{1, 2}));
    EXPECT_EQ(fresh(first), (std::vector<bool>{false, false}));
    Segments same = segments("ids.a", "AB", false, std::nullopt);
    EXPECT_EQ(ids(same), (std::vector<std::uint64_t>{1, 2}));
    EXPECT_EQ(fresh(same), (std::vector<bool>{false, false}));

    EXPECT_EQ(ids(segments("ids.b", "A", false, std::nullopt)), std::vector<std::uint64_t>{1});
    Segments b = segments("ids.b", "B", false, std::nullopt);
    EXPECT_EQ(ids(b), std::vector<std::uint64_t>{2});
    EXPECT_TRUE(b.list[0].fresh);
    // The entry holds just B by now, so A matches nothing and next_id moves on to 3.
    Segments a = segments("ids.b", "A", false, std::nullopt);
    EXPECT_EQ(ids(a), std::vector<std::uint64_t>{3});
    EXPECT_TRUE(a.list[0].fresh);

    // Emptied and filled again: the key has history, so the new text rolls in.
    segments("ids.c", "x", false, std::nullopt);
    // Stores no graphemes but leaves next_id at 1, which is what still counts as history.
    segments("ids.c", "", false, std::nullopt);
    EXPECT_TRUE(segments("ids.c", "y", false, std::nullopt).list[0].fresh);
}

TEST(RollingText, GraphemesAreClusters) {
    const std::string family =
        "\xF0\x9F\x91\xA8\xE2\x80\x8D\xF0\x9F\x91\xA9\xE2\x80\x8D\xF0\x9F\x91\xA7"; // ZWJ
    const std::string e_acute = "e\xCC\x81";                                        // combining
    const std::string flag = "\xF0\x9F\x87\xAB\xF0\x9F\x87\xB7";
    const std::string text = "a" + family + e_acute + flag;
    Segments s = segments("clusters", text, false, std::nullopt);
    ASSERT_EQ(s.list.size(), 4u);
    EXPECT_EQ(s.list[1].text, family);
    EXPECT_EQ(s.list[2].text, e_acute);
    EXPECT_EQ(s.list[3].text, flag);
    // One byte for the a and 18 for the family put the accented e at 19; offsets count bytes, not
    // graphemes.
    EXPECT_EQ(s.list[2].offset, 1 + family.size());
}

TEST(RollingText, FallingValuesRollTheOtherWay) {
    const double nan = std::numeric_limits<double>::quiet_NaN();
    struct Step {
        std::optional<double> value;
        bool down;
    };
    // Each step is compared with the last finite value: 11 falls from 12 although NaN came
    // between, and 10 falls from 11 across a step with no value. An equal value, 9 after 9, is no
    // fall.
    const std::vector<Step> steps = {
        {10, false},           {9, true},  {9, false}, {12, false}, {nan, false}, {11, true},
        {std::nullopt, false}, {10, true},
    };
    for (std::size_t i = 0; i < steps.size(); ++i)
        EXPECT_EQ(segments("falling", "n", true, steps[i].value).went_down, steps[i].down) << "step " << i;
}

TEST(RollingText, BuiltElements) {
    const auto& kit = quarn_theme_meridane::kit(false);
    RollingText first{.key = "lbl", .text = "10", .numeric = false};
    El root = std::move(first).build(kit);
    EXPECT_EQ(*root.key_, "lbl");
    EXPECT_STREQ(root.role_, "text");
    EXPECT_EQ(*root.cold().label_, "10");
    ASSERT_EQ(root.children_.size(), 2u);
    EXPECT_EQ(*root.children_[0].key_, "lbl.1");
    EXPECT_EQ(*root.children_[1].key_, "lbl.2");
    EXPECT_TRUE(root.cold().width_leads_);
    EXPECT_FALSE(root.cold().roll_digits_);
    // Worked out from the kit's font as the builder does, so the checks hold for other label
    // sizes.
    const float fx = std::max(0.3f * kit.label.size, 2.0f);
    const float lh = kit.label.line_height > 0 ? kit.label.line_height : 1.25f * kit.label.size;
    const float fy = std::max(0.12f * lh, 1.0f);
    EXPECT_FLOAT_EQ(root.style.size.height.value, lh + 2 * fy);
    EXPECT_FLOAT_EQ(root.style.margin.left.value, -fx);
    EXPECT_EQ(root.visuals->fade_edges, (std::array<float, 4>{fx, fy, fx, fy}));
    // Each grapheme lays out inside the whole text at its offset.
    const auto& adv = root.children_[1].text->advance_in;
    ASSERT_TRUE(adv.has_value());
    EXPECT_EQ(*adv->text, "10");
    EXPECT_EQ(adv->offset, 1u);

    // Up from 10 to 19: the 0 is replaced by a fresh 9 that enters from below (direction 3)
    // and whose spring is the label's; the 1 stays, entering unchanged.
    El up = RollingText{.value = 19, .key = "num", .text = "10", .numeric = true}.build(kit);
    up = RollingText{.value = 19, .key = "num", .text = "19", .numeric = true}.build(kit);
    ASSERT_EQ(up.children_.size(), 2u);
    EXPECT_EQ(*up.children_[0].key_, "num.1");
    EXPECT_EQ(*up.children_[1].key_, "num.3");
    EXPECT_TRUE(up.cold().roll_digits_);
    EXPECT_FALSE(up.cold().width_leads_);
    // The 1 was matched, so its enter half stays at the default, opacity 1, while its exit is set
    // to go up by one height.
    const auto& stay = *up.children_[0].cold().transition_;
    EXPECT_EQ(stay.enter.opacity, 1.0f);
    EXPECT_EQ(stay.exit.opacity, 0.0f);
    EXPECT_EQ(stay.exit.offset_fy, -1.0f);
    const auto& in = *up.children_[1].cold().transition_;
    EXPECT_EQ(in.enter.offset_fy, 1.0f);
    EXPECT_EQ(in.enter.opacity, 0.0f);

    // Down to 18 with a value that fell: the new digit enters from above instead.
    El down = RollingText{.value = 18, .key = "num", .text = "18", .numeric = true}.build(kit);
    EXPECT_EQ(down.children_[1].cold().transition_->enter.offset_fy, -1.0f);
    EXPECT_EQ(down.visuals->child_exit->enter.offset_fy, -1.0f);
    EXPECT_EQ(down.visuals->child_exit->exit.offset_fy, 1.0f);
}

TEST(RollingText, LaterFreshGraphemesSettleLater) {
    // The first build gives the key a history; without one no grapheme would be fresh and the
    // longer springs would not apply.
    const auto& kit = quarn_theme_meridane::kit(false);
    (void)RollingText{.key = "stagger", .text = "a"}.build(kit);
    El e = RollingText{.key = "stagger", .text = "bcdefghij", .spring = {0.36f, 0.12f}}.build(kit);
    ASSERT_EQ(e.children_.size(), 9u);
    // Durations run 0.36, 0.39, 0.42 and so on up to 0.54 at the seventh grapheme; the last two
    // stay at 0.54.
    for (std::size_t i = 0; i < 9; ++i) {
        const float want = 0.36f + 0.03f * static_cast<float>(std::min<std::size_t>(i, 6));
        EXPECT_FLOAT_EQ(e.children_[i].cold().animate_->duration, want) << i;
        EXPECT_FLOAT_EQ(e.children_[i].cold().animate_->bounce, 0.12f) << i;
    }
}

TEST(RollingText, CacheTrimsToItsBoundsAndKeepsTheKeyBeingBuilt) {
    {
        // Entries and bytes are reset together, as clearing just one would leave the total wrong
        // for later builds.
        CacheBorrow c;
        c->entries.clear();
        c->bytes = 0;
    }
    // This makes exactly MAX_KEYS entries, which is not over the bound, so nothing is trimmed yet.
    for (int i = 0; i < 512; ++i)
        segments("k" + std::to_string(i), "x", false, std::nullopt);
    {
        CacheBorrow c;
        EXPECT_EQ(c->entries.size(), 512u);
        // Each: key length + 16 + 1.
        std::uint64_t want = 0;
        for (const auto& [k, e] : c->entries)
            want += k.size() + 17;
        EXPECT_EQ(c->bytes, want);
    }
    segments("k0", "x", false, std::nullopt); // now the most recent
    // The 513th entry starts a trim to 384, so 129 go. By last use the order is k1 to k511, then
    // k0, with newest exempt: k1 to k129 are removed and k130 is the first one kept.
    segments("newest", "y", false, std::nullopt);
    CacheBorrow c;
    EXPECT_EQ(c->entries.size(), 384u);
    EXPECT_TRUE(c->entries.contains("newest"));
    EXPECT_TRUE(c->entries.contains("k0"));
    EXPECT_FALSE(c->entries.contains("k1")); // the oldest went first
    EXPECT_TRUE(c->entries.contains("k511"));
    EXPECT_FALSE(c->entries.contains("k129"));
    EXPECT_TRUE(c->entries.contains("k130"));
    c->entries.clear();
    c->bytes = 0;
}

TEST(RollingText, OneOversizedKeySurvivesItsOwnBuild) {
    const std::string big(20'000, 'x'); // 17 accounted bytes a grapheme: past the bound alone
    segments("small", "s", false, std::nullopt);
    // 20,000 × 17 + 3 = 340,003 bytes against a bound of 262,144. Evicting the others cannot bring
    // that under the bound, and the entry being built is never removed.
    segments("big", big, false, std::nullopt);
    CacheBorrow c;
    EXPECT_TRUE(c->entries.contains("big"));
    EXPECT_FALSE(c->entries.contains("small"));
    c->entries.clear();
    c->bytes = 0;
}

TEST(RollingTextDeathTest, ANestedBorrowStops) {
    // The assertion ends the child process that the death test starts, so the cache of this
    // process is never left marked as borrowed.
    EXPECT_DEATH(
        {
            CacheBorrow outer;
            segments("nested", "x", false, std::nullopt);
        },
        "borrowed twice");
}

} // namespace
