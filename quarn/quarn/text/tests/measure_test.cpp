#include "quarn/quarn/testing/fonts/fonts.hpp"
#include "quarn/quarn/text/measure.hpp"

#include <gtest/gtest.h>

#include <thread>

#include "quarn/quarn/text/tests/font_fixture.hpp"

namespace quarn::text::measure {
namespace {

struct Fonts {
    Fonts() { static const auto dir = quarn::testing::fonts::use_standard_fonts(); }
};

TEST(Measure, BeforeAnyWindowUsesInter) {
    Fonts f;
    EXPECT_EQ(font_epoch(), 0u);
    el_text::TextStyle style;
    const auto [w, h] = measure("Hello", {}, style, std::nullopt);
    EXPECT_GT(w, 20.0f);
    EXPECT_EQ(h, std::ceil(1.25f * 13.0f));
    EXPECT_EQ(font_epoch(), 1u);
}

TEST(Measure, TableOfTexts) {
    Fonts f;
    const auto tracked = quarn::testing::fonts::font_file(test::fixture("tracked.ttf"));
    const text_system::FontData fonts[] = {tracked};
    text_system::TextSystem window(fonts, {"Tracked Fixture", "Tracked Fixture"});
    el_text::TextStyle style;
    style.size = 10;
    style.features = "\"trak\" 0"; // squares 600 units wide: 6 points each at size 10
    struct Case {
        std::string_view text;
        std::optional<float> limit;
        float width, height;
    };
    const Case cases[] = {
        {"abc", std::nullopt, 18, 13},
        {"abc abc", std::nullopt, 42, 13},
        {"abc abc", 20.0f, 18, 25}, // lines of 12.5 points sit on whole points: 13 and 12
        {"ab\nabc", std::nullopt, 18, 25},
        {"", std::nullopt, 0, 13},
        // A limit of 0 breaks at every opportunity: the widest unbreakable piece.
        {"a abcb ab", 0.0f, 24, 38},
    };
    for (const Case& c : cases)
        EXPECT_EQ(measure(c.text, {}, style, c.limit), std::make_pair(c.width, c.height)) << c.text;
}

TEST(Measure, AFontChangeRebuildsEveryThreadsSystem) {
    Fonts f;
    el_text::TextStyle style;
    style.features = "\"trak\" 0";
    const float inter = measure("abc", {}, style, std::nullopt).first;
    const auto tracked = quarn::testing::fonts::font_file(test::fixture("tracked.ttf"));
    const text_system::FontData fonts[] = {tracked};
    const std::uint64_t before = font_epoch();
    text_system::TextSystem window(fonts, {"Tracked Fixture", "Tracked Fixture"});
    EXPECT_GT(font_epoch(), before);
    float other = 0;
    std::thread([&] { other = measure("abc", {}, style, std::nullopt).first; }).join();
    EXPECT_EQ(other, std::ceil(3 * 600 * 13 / 1000.0f));
    EXPECT_NE(measure("abc", {}, style, std::nullopt).first, inter);
    const std::uint64_t epoch = font_epoch();
    window.set_families("Tracked Fixture, serif", "Tracked Fixture");
    EXPECT_EQ(font_epoch(), epoch + 1);
}

// Eight threads measure at once, each with its own text system; run under ThreadSanitizer too.
TEST(Measure, EightThreadsMeasureAtOnce) {
    Fonts f;
    el_text::TextStyle style;
    const auto expected = measure("Measured on every thread", {}, style, 120.0f);
    std::vector<std::thread> threads;
    std::atomic<int> wrong{0};
    for (int t = 0; t < 8; ++t)
        threads.emplace_back([&] {
            for (int i = 0; i < 20; ++i)
                if (measure("Measured on every thread", {}, style, 120.0f) != expected)
                    ++wrong;
        });
    for (auto& t : threads)
        t.join();
    EXPECT_EQ(wrong.load(), 0);
}

} // namespace
} // namespace quarn::text::measure
