// The application's shared record as start-up makes it.

#include <gtest/gtest.h>

#include <cstdlib>

#include "app/app_shared.hpp"

TEST(AppShared, StartsEmptyWithTheNextShortcutOwner) {
    // A fresh process, so the owner count starts at zero.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(
        {
            auto first = kestrin_desktop::AppShared::make();
            auto second = kestrin_desktop::AppShared::make();
            std::exit(first.shortcuts->owner() == 0 && second.shortcuts->owner() == 1 ? 0 : 1);
        },
        ::testing::ExitedWithCode(0), "");

    auto shared = kestrin_desktop::AppShared::make();
    EXPECT_TRUE(shared.shortcuts->registrations().empty());
    EXPECT_FALSE(shared.shortcuts->reply_pending());
    shared.handle.wake(); // no waker yet: nothing happens
    EXPECT_FALSE(shared.handle->has_pending());
    auto requests = shared.handle->take_requests();
    EXPECT_TRUE(requests.posts.empty());
    EXPECT_FALSE(requests.quit || requests.redraw || requests.focus || requests.window_request);
    EXPECT_FALSE(shared.handle->quit_flag.load());
    auto copy = shared;
    EXPECT_EQ(copy.shortcuts.get(), shared.shortcuts.get()) << "copies share the record";
    EXPECT_EQ(&copy.handle.shared(), &shared.handle.shared());
}
