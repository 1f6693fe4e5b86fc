// Help regions as tool tips: snapped to the pixel grid, and synced so that only what changed is
// taken down or put up.

#include <gtest/gtest.h>

#include "quarn/quarn/window/help.hpp"

namespace help_test {

using namespace quarn::window::help;

TEST(HelpRegions, SnapToThePixelGridAndDropWhatSnapsEmpty) {
    struct Case {
        const char* name;
        std::array<float, 4> rect;
        float scale;
        std::vector<std::array<float, 4>> want;
    };
    const Case cases[] = {
        {"a fifth of a point at scale 1", {0.2f, 0, 0.4f, 10}, 1, {}},
        {"the same at scale 2 keeps half a point", {0.2f, 0, 0.4f, 10}, 2, {{0, 0, 0.5f, 10}}},
        {"rounded outward to whole points", {0.2f, 0, 0.8f, 10}, 1, {{0, 0, 1, 10}}},
        {"10.0-10.2 at scale 2 snaps to nothing", {10.0f, 0, 10.2f, 10}, 2, {}},
        {"10.2-10.4 at scale 2: halves away from zero", {10.2f, 0, 10.4f, 10}, 2, {{10.0f, 0, 10.5f, 10}}},
        {"negative halves round away from zero too", {-0.5f, -0.5f, 0.5f, 0.5f}, 1, {{-1, -1, 1, 1}}},
        {"no height", {0, 3, 10, 3.2f}, 1, {}},
    };
    for (const auto& c : cases) {
        const Region r{c.rect, "tip"};
        std::vector<std::array<float, 4>> got;
        for (const Region& s : collect_regions(std::span(&r, 1), c.scale))
            got.push_back(s.rect);
        EXPECT_EQ(got, c.want) << c.name;
    }
}

TEST(HelpTips, OnlyWhatChangedIsTakenDownOrPutUp) {
    Tips tips;
    const Region a{{0, 0, 10, 10}, "Add"};
    const Region b{{20, 0, 30, 10}, "Remove"};
    // Two identical regions are two tips.
    auto first = tips.sync(std::vector{a, a, b}, 1);
    EXPECT_EQ(first.added.size(), 3u);
    EXPECT_TRUE(first.removed.empty());
    EXPECT_TRUE(tips.sync(std::vector{b, a, a}, 1).empty()) << "the same regions in another order";
    // One of the twins goes: exactly one tip is taken down.
    auto one_gone = tips.sync(std::vector{a, b}, 1);
    EXPECT_EQ(one_gone.removed.size(), 1u);
    EXPECT_TRUE(one_gone.added.empty());
    EXPECT_EQ(tips.shown().size(), 2u);
    // A text change takes the old tip down and puts the new one up with a tag of its own.
    const std::uint64_t b_tag = tips.shown()[1].tag;
    auto renamed = tips.sync(std::vector{a, Region{b.rect, "Delete"}}, 1);
    EXPECT_EQ(renamed.removed, std::vector<std::uint64_t>{b_tag});
    ASSERT_EQ(renamed.added.size(), 1u);
    EXPECT_EQ(renamed.added[0].region.text, "Delete");
    EXPECT_GT(renamed.added[0].tag, b_tag);
    // Regions that snap empty take their tips down.
    auto gone = tips.sync(std::vector{Region{{0, 0, 0.2f, 10}, "Add"}}, 1);
    EXPECT_EQ(gone.removed.size(), 2u);
    EXPECT_TRUE(tips.shown().empty());
}

TEST(HelpTips, AnOldTipAnswersOneNewRegionOnly) {
    Tips tips;
    const Region a{{0, 0, 10, 10}, "Add"};
    tips.sync(std::vector{a}, 1);
    const std::uint64_t kept = tips.shown()[0].tag;
    // The first of two identical regions keeps the tip; the second gets a new one.
    const auto twins = tips.sync(std::vector{a, a}, 1);
    EXPECT_TRUE(twins.removed.empty());
    ASSERT_EQ(twins.added.size(), 1u);
    EXPECT_NE(twins.added[0].tag, kept);
    EXPECT_EQ(tips.shown().size(), 2u);
}

using namespace std::chrono_literals;
using T = Resting::Clock::time_point;

TEST(HelpResting, ATipIsDueAfterTheDelayAndGoesWhenThePointerLeavesOrPresses) {
    const T t0{};
    Resting r(500ms);
    const Region save{{10, 10, 50, 30}, "Saves the card"};
    const Region undo{{60, 10, 90, 30}, "Undo"};
    r.sync(std::vector{save, undo}, 1, t0);
    EXPECT_EQ(r.deadline(), std::nullopt) << "the pointer is nowhere yet";
    EXPECT_FALSE(r.pointer(20, 20, t0));
    EXPECT_EQ(r.deadline(), t0 + 500ms);
    EXPECT_FALSE(r.pointer(40, 25, t0 + 300ms)) << "moving within the tip";
    EXPECT_FALSE(r.poll(t0 + 499ms));
    EXPECT_TRUE(r.poll(t0 + 500ms));
    EXPECT_EQ(r.showing(), (Showing{"Saves the card", 40, 25})) << "where the pointer is when it shows";
    EXPECT_FALSE(r.poll(t0 + 900ms)) << "shown once";
    EXPECT_EQ(r.deadline(), std::nullopt);

    // Onto the next tip: this one goes, the next waits its own delay.
    EXPECT_TRUE(r.pointer(70, 20, t0 + 1s));
    EXPECT_EQ(r.deadline(), t0 + 1500ms);
    EXPECT_TRUE(r.poll(t0 + 1500ms));
    EXPECT_EQ(r.showing()->text, "Undo");
    // A press hides it and nothing comes back while the pointer stays.
    EXPECT_TRUE(r.press());
    EXPECT_FALSE(r.pointer(75, 20, t0 + 2s));
    EXPECT_FALSE(r.poll(t0 + 5s));
    // Between tips, then leaving the window.
    EXPECT_FALSE(r.pointer(55, 20, t0 + 6s));
    EXPECT_EQ(r.deadline(), std::nullopt);
    r.pointer(20, 20, t0 + 7s);
    r.poll(t0 + 8s);
    EXPECT_TRUE(r.leave());
    EXPECT_EQ(r.deadline(), std::nullopt);
}

TEST(HelpResting, ASyncHidesATipTakenDownAndFollowsOneChangedUnderThePointer) {
    const T t0{};
    Resting r(500ms);
    const Region save{{10, 10, 50, 30}, "Saves the card"};
    r.sync(std::vector{save}, 1, t0);
    r.pointer(20, 20, t0);
    ASSERT_TRUE(r.poll(t0 + 1s));
    EXPECT_EQ(r.showing(), (Showing{"Saves the card", 20, 20}));
    EXPECT_FALSE(r.sync(std::vector{save}, 1, t0 + 1100ms)) << "nothing changed";
    // The text changes under the pointer: the tip shows the new text at once, where it was.
    EXPECT_TRUE(r.sync(std::vector{Region{save.rect, "Saved"}}, 1, t0 + 1200ms));
    EXPECT_EQ(r.showing(), (Showing{"Saved", 20, 20}));
    // Moved a little, still under the pointer: it stays as it is.
    EXPECT_FALSE(r.sync(std::vector{Region{{12, 10, 52, 30}, "Saved"}}, 1, t0 + 1300ms));
    EXPECT_TRUE(r.showing());
    // Moved from under the pointer: it goes.
    EXPECT_TRUE(r.sync(std::vector{Region{{30, 10, 70, 30}, "Saved"}}, 1, t0 + 1400ms));
    EXPECT_FALSE(r.showing());
    // A tip appearing under a resting pointer waits its delay from then.
    r.sync(std::vector{Region{{0, 0, 100, 100}, "Everything"}}, 1, t0 + 2s);
    EXPECT_EQ(r.deadline(), t0 + 2500ms);
}

} // namespace help_test
