/*
 * Feeds argument lists to scan_args and checks the background flag and the fixture choice it
 * returns. One table drives one loop, and a failed row prints its arguments joined by spaces.
 */
#include <gtest/gtest.h>

#include "app/args.hpp"

using namespace kestrin_desktop;

namespace {

TEST(DesktopArgs, BackgroundAndFixtures) {
    struct Case {
        std::vector<std::string> args;
        bool background;
        FixtureChoice fixture;
    };
    // Flags match as whole words at any position, so --background=1 and --fixtures=lived-in set
    // nothing. The word after --fixtures picks the fixture, a missing or unknown word gives Fresh,
    // and the first --fixtures wins when it repeats.
    const Case cases[] = {
        {{}, false, FixtureChoice::None},
        {{"--background"}, true, FixtureChoice::None},
        {{"x", "--background", "y"}, true, FixtureChoice::None},
        {{"--background=1"}, false, FixtureChoice::None},
        {{"--fixtures", "lived-in"}, false, FixtureChoice::LivedIn},
        {{"--fixtures", "caught-up", "--background"}, true, FixtureChoice::CaughtUp},
        {{"--fixtures"}, false, FixtureChoice::Fresh},
        {{"--fixtures", "other"}, false, FixtureChoice::Fresh},
        {{"--fixtures", "--background"}, true, FixtureChoice::Fresh},
        {{"--fixtures=lived-in"}, false, FixtureChoice::None},
        {{"--fixtures", "caught-up", "--fixtures", "lived-in"}, false, FixtureChoice::CaughtUp},
    };
    for (const auto& c : cases) {
        auto got = scan_args(c.args);
        std::string shown;
        for (auto& a : c.args)
            shown += a + " ";
        EXPECT_EQ(got.background, c.background) << shown;
        EXPECT_EQ(got.fixture, c.fixture) << shown;
    }
}

} // namespace
