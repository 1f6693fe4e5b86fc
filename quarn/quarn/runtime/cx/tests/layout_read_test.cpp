#include "quarn/quarn/runtime/cx/layout_read.hpp"

#include <gtest/gtest.h>

namespace quarn::runtime::layout_read {

TEST(LayoutRead, MovedWithHalfAPointTolerance) {
    Rect r{10, 10, 100, 20};
    struct Case {
        const char* name;
        MaybeRect a, b;
        bool want;
    };
    const Case cases[] = {
        {"both absent", std::nullopt, std::nullopt, false},
        {"one absent", r, std::nullopt, true},
        {"0.5 point", r, Rect{10.5f, 10, 100, 20}, false},
        {"0.51 point", r, Rect{10, 10, 100.51f, 20}, true},
        {"just over half a point", r, Rect{10, 10.50001f, 100, 20}, true},
        {"height", r, Rect{10, 10, 100, 19.4f}, true},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(moved(c.a, c.b), c.want) << c.name;
        EXPECT_EQ((LayoutRead{"k", Read::rect()}.moved(c.a, c.b)), c.want) << c.name;
    }
}

bool same_width(const void*, const Rect& a, const Rect& b) { return a.width == b.width; }

TEST(LayoutRead, CustomReadAsksItsCallback) {
    LayoutRead read{"k", Read::compare(&same_width, nullptr)};
    EXPECT_FALSE(read.moved(Rect{0, 0, 5, 5}, Rect{90, 90, 5, 7}));
    EXPECT_TRUE(read.moved(Rect{0, 0, 5, 5}, Rect{0, 0, 6, 5}));
    EXPECT_TRUE(read.moved(Rect{}, std::nullopt));
    EXPECT_FALSE(read.moved(std::nullopt, std::nullopt));
}

struct Never : SharedCompare {
    bool equal(const Rect&, const Rect&) const override { return false; }
};

TEST(LayoutRead, NoteReadKeepsOnePerKeyAndKind) {
    std::vector<LayoutRead> reads;
    note_read(reads, "a", Read::rect());
    note_read(reads, "a", Read::rect());
    EXPECT_EQ(reads.size(), 1u);
    note_read(reads, "a", Read::compare(&same_width, nullptr));
    EXPECT_EQ(reads.size(), 2u) << "a rect read and a custom read of one key";
    note_read(reads, "a", Read::compare(&same_width, nullptr));
    EXPECT_EQ(reads.size(), 2u);
    auto shared = std::make_shared<Never>();
    note_read(reads, "a", Read::compare(shared));
    note_read(reads, "a", Read::compare(shared));
    EXPECT_EQ(reads.size(), 3u);
    EXPECT_EQ(shared.use_count(), 2) << "the duplicate released its callback";
    note_read(reads, "a", Read::compare(std::make_shared<Never>()));
    EXPECT_EQ(reads.size(), 4u) << "another closure is another read";
    note_read(reads, "b", Read::rect());
    EXPECT_EQ(reads.size(), 5u);
}

TEST(LayoutRead, WindowKeyAndSeenRect) {
    EXPECT_EQ(window_key("main"), std::string("\x01") + "window:main");
    SeenRects seen{{"a", Rect{1, 2, 3, 4}}, {"gone", std::nullopt}};
    EXPECT_EQ(seen_rect(seen, "a"), (Rect{1, 2, 3, 4}));
    EXPECT_FALSE(seen_rect(seen, "gone"));
    EXPECT_FALSE(seen_rect(seen, "never"));
}

} // namespace quarn::runtime::layout_read
