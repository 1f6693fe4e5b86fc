/*
 * Covers Result and the TRY macro through small helper functions that call each other, so that
 * values and errors cross several return types. The tests then read the outcome at the top of the
 * chain.
 */
#include "base/result.hpp"

#include <gtest/gtest.h>

#include <memory>
#include <string>

using base::Error;
using base::Result;

namespace {

Result<int> parse_digit(char c) {
    if (c < '0' || c > '9')
        return Error::invalid_params(std::string("not a digit: ") + c);
    return c - '0';
}

// The first failing TRY returns from here with its error, so "3x" parses 3, fails on x and never
// reaches the sum.
Result<int> sum_two(const char* s) {
    int a = TRY(parse_digit(s[0]));
    int b = TRY(parse_digit(s[1]));
    return a + b;
}

// A unique_ptr can't be copied, so TRY has to move the value out of the Result.
Result<std::unique_ptr<int>> boxed(int v) { return std::make_unique<int>(v); }

Result<void> check_positive(int v) {
    if (v <= 0)
        return Error::internal("not positive");
    return {};
}

Result<int> twice_if_positive(int v) {
    TRY(check_positive(v));
    auto p = TRY(boxed(v));
    return *p * 2;
}

} // namespace

TEST(Result, TryUnwrapsValuesAndPassesErrorsUp) {
    EXPECT_EQ(*sum_two("34"), 7);
    auto bad = sum_two("3x");
    ASSERT_FALSE(bad.ok());
    EXPECT_EQ(bad.error(), Error(base::Code::InvalidParams, "not a digit: x"));
    EXPECT_EQ(*twice_if_positive(4), 8);
    EXPECT_EQ(twice_if_positive(0).error().code, base::Code::Internal);
}

TEST(Error, NotFoundNamesKindAndId) {
    auto e = Error::not_found("deck", "01ABC");
    EXPECT_EQ(e.code, base::Code::NotFound);
    EXPECT_EQ(e.message, "deck 01ABC not found");
}

TEST(ResultDeath, ValueOfFailureStops) {
    Result<int> r = Error::internal("x");
    // The statement runs in a child process, and the pattern is a regular expression, hence the
    // escaped parentheses.
    EXPECT_DEATH((void)r.value(), "value\\(\\) of a failed result");
}
