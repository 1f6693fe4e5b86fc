#include <gtest/gtest.h>

#include <cmath>
#include <optional>
#include <string_view>
#include <vector>

#include "quarn/quarn/system_material/system_material.hpp"

namespace quarn::system_material {
namespace {

TEST(MaterialMode, TheVariableIsTrimmedAndComparedExactly) {
    struct Case {
        std::optional<std::string_view> value;
        MaterialMode mode;
    };
    const Case cases[] = {
        {std::nullopt, MaterialMode::Default}, {"", MaterialMode::Default},
        {" off ", MaterialMode::Off},          {"0", MaterialMode::Off},
        {"OFF", MaterialMode::Default},        {"\tlegacy\n", MaterialMode::Legacy},
        {"unsynced", MaterialMode::Unsynced},  {"un synced", MaterialMode::Default},
    };
    for (const Case& c : cases)
        EXPECT_EQ(mode_from(c.value), c.mode) << (c.value ? *c.value : "unset");
}

TEST(Materials, ActivationAndTheTransactionVote) {
    Materials m(MaterialMode::Default);
    EXPECT_FALSE(m.update(true, false, true).activated); // no regions yet
    EXPECT_FALSE(m.update(false, true, true).activated); // an opaque window
    EXPECT_FALSE(m.update(true, true, false).activated); // no window yet
    auto on = m.update(true, true, true);
    EXPECT_TRUE(on.activated);
    EXPECT_EQ(on.vote, true);
    auto again = m.update(true, true, true);
    EXPECT_FALSE(again.activated);
    EXPECT_EQ(again.vote, std::nullopt);
    auto off = m.update(true, false, true);
    EXPECT_FALSE(m.active());
    EXPECT_EQ(off.vote, false);

    Materials unsynced(MaterialMode::Unsynced);
    auto u = unsynced.update(true, true, true);
    EXPECT_TRUE(u.activated);
    EXPECT_EQ(u.vote, std::nullopt); // never votes
    EXPECT_EQ(unsynced.update(true, false, true).vote, std::nullopt);

    Materials none(MaterialMode::Off);
    EXPECT_FALSE(none.update(true, true, true).activated);
    EXPECT_FALSE(none.sync(std::vector<MaterialRequest>{{0, 0, 10, 10, 1}}, 1.0f));
}

MaterialRequest region(std::uint64_t id, float x, bool legacy = false) {
    MaterialRequest r;
    r.x = x;
    r.y = 10;
    r.width = 40;
    r.height = 20;
    r.id = id;
    r.radius = 4;
    r.opacity = 1;
    r.legacy = legacy;
    return r;
}

std::vector<std::optional<std::uint64_t>> ids(const Materials& m) {
    std::vector<std::optional<std::uint64_t>> out;
    for (const MaterialSlot& s : m.slots())
        out.push_back(s.shown ? s.id : std::nullopt);
    return out;
}

Materials active() {
    Materials m(MaterialMode::Default);
    m.update(true, true, true);
    return m;
}

TEST(Materials, SlotsFollowTheRegionsByIdAndAreReused) {
    Materials m = active();
    std::vector<MaterialRequest> five = {region(1, 0), region(2, 50), region(3, 100), region(4, 150),
                                         region(5, 200)};
    EXPECT_TRUE(m.sync(five, 2.0f));
    ASSERT_EQ(m.slots().size(), 4u); // only the first four get slots
    EXPECT_EQ(ids(m), (std::vector<std::optional<std::uint64_t>>{1, 2, 3, 4}));
    EXPECT_DOUBLE_EQ(m.slots()[1].x, 25.0); // points: pixels over the scale
    EXPECT_FALSE(m.sync(five, 2.0f));       // unchanged: nothing to write

    // Reordered regions keep their slots.
    std::vector<MaterialRequest> swapped = {region(2, 50), region(1, 0)};
    m.sync(swapped, 2.0f);
    EXPECT_EQ(ids(m), (std::vector<std::optional<std::uint64_t>>{1, 2, std::nullopt}));

    // A region that goes hides its slot; a new one of the kind takes it.
    std::vector<MaterialRequest> one = {region(2, 50)};
    m.sync(one, 2.0f);
    EXPECT_EQ(ids(m), (std::vector<std::optional<std::uint64_t>>{std::nullopt, 2}));
    std::vector<MaterialRequest> other = {region(2, 50), region(9, 300)};
    m.sync(other, 2.0f);
    EXPECT_EQ(ids(m), (std::vector<std::optional<std::uint64_t>>{9, 2}));
}

TEST(Materials, OnlyOneHiddenSpareOfAKindStays) {
    Materials m = active();
    std::vector<MaterialRequest> mixed = {region(1, 0, true), region(2, 50), region(3, 100, true)};
    m.sync(mixed, 1.0f);
    ASSERT_EQ(m.slots().size(), 3u);
    EXPECT_EQ(m.slots()[0].kind, SlotKind::VisualEffect);
    EXPECT_EQ(m.slots()[1].kind, SlotKind::Glass);
    // Both visual-effect slots hide: the later one goes, the glass slot stays shown.
    std::vector<MaterialRequest> glass = {region(2, 50)};
    m.sync(glass, 1.0f);
    ASSERT_EQ(m.slots().size(), 2u);
    EXPECT_EQ(m.slots()[0].kind, SlotKind::VisualEffect);
    EXPECT_FALSE(m.slots()[0].shown);
    EXPECT_TRUE(m.slots()[1].shown);
    // A new glass region doesn't take the visual-effect spare.
    std::vector<MaterialRequest> two = {region(2, 50), region(7, 90)};
    m.sync(two, 1.0f);
    EXPECT_EQ(m.slots().size(), 3u);

    Materials legacy(MaterialMode::Legacy);
    legacy.update(true, true, true);
    legacy.sync(glass, 1.0f);
    EXPECT_EQ(legacy.slots()[0].kind, SlotKind::VisualEffect);
}

TEST(Materials, TheRegionIsTheShownSlotsInPixels) {
    Materials m = active();
    MaterialRequest a = region(1, 0.4f);
    a.radius = 0;
    MaterialRequest faded = region(2, 100);
    faded.opacity = 0; // shown, but nothing to blur behind
    MaterialRequest b = region(3, 200.6f);
    b.radius = 0;
    b.opacity = 7; // clamped
    std::vector<MaterialRequest> reqs = {a, faded, b};
    EXPECT_TRUE(m.sync(reqs, 0.0f));
    EXPECT_EQ(m.region(), (std::vector<Span>{{0, 10, 40, 20}, {201, 10, 40, 20}}));
    EXPECT_DOUBLE_EQ(m.slots()[2].alpha, 1.0);
    EXPECT_DOUBLE_EQ(m.slots()[0].x, double(0.4f) / 0.001); // a scale of 0 counts as 0.001
    EXPECT_TRUE(std::isfinite(m.slots()[2].x));

    // A rounded region's corners are rows of their own; the region leaves with its slots.
    std::vector<MaterialRequest> round = {region(1, 0)};
    EXPECT_TRUE(m.sync(round, 1.0f));
    EXPECT_GT(m.region().size(), 1u);
    EXPECT_TRUE(m.sync({}, 1.0f));
    EXPECT_TRUE(m.region().empty());
    EXPECT_FALSE(m.sync({}, 1.0f));
}

// Brute force: each pixel whose centre lies within the circular corners.
std::vector<std::vector<bool>> painted(std::uint32_t w, std::uint32_t h, const std::vector<Span>& spans) {
    std::vector<std::vector<bool>> grid(h, std::vector<bool>(w, false));
    for (const Span& s : spans)
        for (std::uint32_t y = 0; y < s.height; ++y)
            for (std::uint32_t x = 0; x < s.width; ++x) {
                auto cell = grid.at(static_cast<std::size_t>(s.y) + y).at(static_cast<std::size_t>(s.x) + x);
                EXPECT_FALSE(cell) << "spans overlap at " << s.x + x << "," << s.y + y;
                cell = true;
            }
    return grid;
}

bool inside_circular(float px, float py, float w, float h, float r) {
    float cx = std::clamp(px, r, w - r), cy = std::clamp(py, r, h - r);
    float dx = px - cx, dy = py - cy;
    return dx * dx + dy * dy <= r * r;
}

TEST(RoundedSpans, CircularCornersCoverExactlyThePixelsWhoseCentresAreIn) {
    struct Case {
        std::uint32_t w, h;
        float r;
    };
    const Case cases[] = {{10, 6, 3}, {40, 20, 4}, {9, 9, 4.5f}, {31, 7, 10}, {5, 5, 0}, {64, 64, 12.5f}};
    for (const Case& c : cases) {
        std::vector<Span> spans;
        rounded_spans(0, 0, c.w, c.h, c.r, false, spans);
        auto grid = painted(c.w, c.h, spans);
        float r = std::min(c.r, std::min(c.w, c.h) * 0.5f);
        for (std::uint32_t y = 0; y < c.h; ++y)
            for (std::uint32_t x = 0; x < c.w; ++x)
                EXPECT_EQ(grid[y][x], inside_circular(x + 0.5f, y + 0.5f, float(c.w), float(c.h), r))
                    << c.w << "x" << c.h << " r " << c.r << " at " << x << "," << y;
    }
}

TEST(RoundedSpans, ContinuousCornersReachFurtherAndStaySymmetric) {
    std::vector<Span> circular, continuous;
    rounded_spans(5, 7, 200, 100, 40, false, circular);
    rounded_spans(5, 7, 200, 100, 40, true, continuous);
    auto first_full_row = [](const std::vector<Span>& s) {
        for (const Span& span : s)
            if (span.width == 200)
                return span.y - 7;
        return -1;
    };
    // A circular corner meets the edge at the first pixel centre inside it (row 34 of 40);
    // the continuous curve leaves the edge about 1.53 r from the corner, so it meets it later.
    EXPECT_EQ(first_full_row(circular), 34);
    EXPECT_GT(first_full_row(continuous), 34);
    EXPECT_LT(first_full_row(continuous), 62);
    for (const Span& s : continuous) {
        EXPECT_EQ(s.x - 5,
                  200 - (s.x - 5) - static_cast<std::int32_t>(s.width)); // left and right insets agree
    }
    auto grid = painted(205, 107, continuous); // no overlaps, all within the rectangle
    for (std::uint32_t y = 0; y < 50; ++y)     // top and bottom mirror each other
        EXPECT_EQ(grid[7 + y], grid[106 - y]) << y;
    std::vector<Span> none;
    rounded_spans(0, 0, 0, 10, 3, true, none);
    rounded_spans(0, 0, 10, 10, NAN, true, none);
    EXPECT_EQ(none, (std::vector<Span>{{0, 0, 10, 10}}));
}

} // namespace
} // namespace quarn::system_material
