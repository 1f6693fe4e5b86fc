/*
 * Pins how date text, calendar dates and imported values become milliseconds or days counted from
 * 1970-01-01, and how the accessors read a value that sits inside tags. Conversions that can fail
 * give an empty optional, so the tables pair an input with a number or nullopt. Trees are built
 * with the short helpers of mochi_values.hpp, whose show() names the failing input. The tests
 * share only constants, so their order doesn't matter.
 */
#include <gtest/gtest.h>

#include <limits>
#include <optional>

#include "core/tests/input/mochi_values.hpp"

using namespace mochi_test;

namespace {

constexpr std::int64_t I64_MAX = std::numeric_limits<std::int64_t>::max();
constexpr std::int64_t I64_MIN = std::numeric_limits<std::int64_t>::min();
constexpr std::int64_t DAY = 86'400'000;

TEST(MochiValue, ParseTime) {
    struct Case {
        std::string_view text;
        std::optional<std::int64_t> want;
    };
    // An offset is subtracted to reach UTC: 23:30:00.25 at +01:00 on 2024-01-31 is midnight plus
    // 84,600,250 ms, less 3,600,000, giving 1,706,740,200,250. Text without an offset counts as
    // UTC, and digits past the millisecond are cut, not rounded.
    const Case cases[] = {
        {"2024-01-31", 1'706'659'200'000},
        {"2024-01-31 23:30:00.25+01:00", 1'706'740'200'250},
        {"2024-03-01T12:00:00Z", 1'709'294'400'000},
        {" 2024-03-01T12:00:00z trailing ", 1'709'294'400'000},
        {"2024-03-01T12:00:00.123456Z", 1'709'294'400'123},
        {"2024-03-01T12:00:00.Z", 1'709'294'400'000},
        {"2024-03-01T12:00:00.5", 1'709'294'400'500},
        {"2024-03-01T12", 1'709'294'400'000},
        {"2024-03-01T12:30:00:99", 1'709'296'200'000},
        {"2024-03-01T10:00-02", 1'709'294'400'000},
        {"2024-03-01T14:00+02:00", 1'709'294'400'000},
        {"2024-03-01T", 1'709'251'200'000},
        {"2024-03-01Tz", 1'709'251'200'000},
        {"2024-02-29T25:00Z", 1'709'251'200'000 + 3'600'000},
        {"+2024-1-31", 1'706'659'200'000},
        {"1970-01-01", 0},
        {"1969-12-31", -DAY},
        {"1776-07-04T12:00:00.000-00:00", -6'106'017'600'000},
        {"2023-02-31", 1'677'801'600'000}, // counts on into March
        {"2024-13-01", std::nullopt},
        {"2024-00-01", std::nullopt},
        {"2024-01-32", std::nullopt},
        {"2024-01-00", std::nullopt},
        {"2024-01", std::nullopt},
        {"-2024-01-01", std::nullopt},
        {"2024-01-01Tnoon", std::nullopt},
        {"2024-01-01T12:", std::nullopt},
        {"2024-01-01T12:00+xx", std::nullopt},
        {"", std::nullopt},
        // Times past the 64-bit range are dropped, not wrapped.
        {"9223372036854775807-01-01", std::nullopt},
        {"2024-01-01T9223372036854775807", std::nullopt},
        {"2024-01-01T00:00+9223372036854775807", std::nullopt},
        {"99999999999-01-01", std::nullopt},
    };
    for (const auto& c : cases)
        EXPECT_EQ(parse_time(c.text), c.want) << c.text;
}

TEST(MochiValue, DaysFromCivil) {
    EXPECT_EQ(days_from_civil(1970, 1, 1), 0);
    EXPECT_EQ(days_from_civil(2000, 3, 1), 11'017);
    // Year 0 exists and is a leap year: its March 1 is day -719,468, and the 60 days of January
    // and February before it give -719,528. Year -1 ends one day earlier.
    EXPECT_EQ(days_from_civil(0, 1, 1), -719'528);
    EXPECT_EQ(days_from_civil(-1, 12, 31), -719'529);
    EXPECT_EQ(days_from_civil(I64_MAX, 12, 31), std::nullopt);
    EXPECT_EQ(days_from_civil(I64_MIN, 1, 1), std::nullopt);
}

TEST(MochiValue, AsMillis) {
    struct Case {
        Value v;
        std::optional<std::int64_t> want;
    };
    // Plain numbers of small magnitude are read as seconds and multiplied by 1000, while
    // 1'700'000'000'000 is already milliseconds and stays. An Inst is not scaled, so -5 remains
    // -5. Results too large for 64 bits saturate, and NaN becomes 0.
    const Case cases[] = {
        {inst(-5), -5},
        {i(1'700'000'000), 1'700'000'000'000},
        {i(1'700'000'000'000), 1'700'000'000'000},
        {i(-1'700'000'000), -1'700'000'000'000},
        {f(1.5), 1'500},
        {f(99'999'999'999.9), 99'999'999'999'900},
        {f(1e300), I64_MAX},
        {f(-1e300), I64_MIN},
        {f(std::numeric_limits<double>::infinity()), I64_MAX},
        {f(std::numeric_limits<double>::quiet_NaN()), 0},
        {i(I64_MAX), I64_MAX},
        {i(I64_MIN), I64_MIN},
        {s("2024-01-31"), 1'706'659'200'000},
        {s("soon"), std::nullopt},
        {k("2024-01-31"), std::nullopt},
        {t("inst", t("x", i(2))), 2'000},
        {l(), std::nullopt},
        {nil(), std::nullopt},
    };
    for (const auto& c : cases)
        EXPECT_EQ(c.v.as_millis(), c.want) << show(c.v);
}

TEST(MochiValue, AccessorsLookThroughTags) {
    const Value v =
        t("a", t("b", m({{s("x"), i(1)}, {k("name"), s("first")}, {k("name"), s("second")}, {i(3), i(9)}})));
    ASSERT_NE(v.get("x"), nullptr);
    EXPECT_EQ(*v.get("x"), i(1));
    // Lookup by text matches string and keyword keys alike, and the first of two equal keys wins.
    // The integer key 3 is not found as "3".
    EXPECT_EQ(*v.get("name"), s("first"));
    EXPECT_EQ(v.get("3"), nullptr);
    EXPECT_EQ(v.as_map().size(), 4u);
    EXPECT_TRUE(v.as_list().empty());
    EXPECT_EQ(t("q", s("text")).as_str(), "text");
    EXPECT_EQ(k("text").as_str(), std::nullopt);
    EXPECT_EQ(t("q", l({i(1), i(2)})).as_list().size(), 2u);
    EXPECT_EQ(t("q", i(2)).as_f64(), 2.0);
    EXPECT_EQ(s("2").as_f64(), std::nullopt);
    EXPECT_EQ(s("x").get("x"), nullptr);
}

} // namespace
