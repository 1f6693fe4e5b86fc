/*
 * Drives the process-wide inbox through launch, delivery and the dropping of listeners, and checks
 * who hears each link. Since the inbox outlasts a test, each test's registrations end with its
 * scope and any holding is ended by a listener or by end_early_buffer().
 */
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "quarn/quarn/open_url_in/open_url_in.hpp"

namespace quarn::open_url_in {
namespace {

// The inbox is one per process: every test leaves it with no listener and no holding.
struct Heard {
    std::vector<std::string> urls;
    std::function<void(std::string)> fn() {
        // Captures this object's address, so a Heard must stay in place and outlive its Listening.
        return [this](std::string u) { urls.push_back(std::move(u)); };
    }
};

TEST(OpenUrlIn, LaunchLinksWaitForTheFirstListener) {
    const std::vector<std::string> args{"--frames", "3",          "kestrin:deck/1",
                                        "/tmp/a:b", "x-y+z.1:ok", "notes.txt"};
    start_early_buffer(args);
    deliver("late:1"); // while starting: held after the launch links
    Heard first, second;
    {
        const Listening a = listen(first.fn());
        // Already filled when listen() returns. "/tmp/a:b" has a colon but begins with a slash, so
        // it was never held.
        EXPECT_EQ(first.urls, (std::vector<std::string>{"kestrin:deck/1", "x-y+z.1:ok", "late:1"}));
        const Listening b = listen(second.fn());
        deliver("later:2");
        EXPECT_EQ(first.urls.back(), "later:2");
        EXPECT_TRUE(second.urls.empty()) << "only the first listener hears a link";
    }
    deliver("nobody:3"); // no listener and no holding: dropped
    // The first listen() already took the held list, so this changes nothing.
    end_early_buffer();
    Heard third;
    const Listening c = listen(third.fn());
    EXPECT_TRUE(third.urls.empty());
}

TEST(OpenUrlIn, DroppingTheFirstListenerPassesLinksToTheNext) {
    Heard first, second;
    // Optional, so that the front listener can go while the second stays.
    std::optional<Listening> a(listen(first.fn()));
    const Listening b = listen(second.fn());
    a.reset();
    deliver("mailto:ann@example.org");
    EXPECT_TRUE(first.urls.empty());
    EXPECT_EQ(second.urls, (std::vector<std::string>{"mailto:ann@example.org"}));
}

TEST(OpenUrlIn, HoldingEndsWhenTheWindowsExistWithoutAListener) {
    const std::vector<std::string> args{"kestrin:ticket"};
    start_early_buffer(args);
    end_early_buffer();
    deliver("kestrin:again");
    Heard h;
    const Listening l = listen(h.fn());
    EXPECT_TRUE(h.urls.empty());
}

TEST(OpenUrlIn, ACallbackMayListenItself) {
    Heard inner;
    std::optional<Listening> nested;
    // The link that triggers this isn't passed on to `inner`: its listener was chosen before
    // `inner` was registered.
    const Listening outer = listen([&](std::string) { nested.emplace(listen(inner.fn())); });
    deliver("a:1"); // the inbox's lock isn't held while the callback runs
    ASSERT_TRUE(nested);
    nested.reset();
}

TEST(OpenUrlIn, WhichArgumentsAreLinks) {
    // The refusals cover each rule: no colon, nothing before or after it, a first character that
    // isn't a letter, and a space inside the scheme.
    struct Case {
        const char* arg;
        bool link;
    } cases[] = {
        {"kestrin:deck/1", true}, {"HTTPS://example.org", true},
        {"x-y+z.1:ok", true},     {"--frames", false},
        {"/tmp/a:b", false},      {":rest", false},
        {"1abc:rest", false},     {"scheme:", false},
        {"deck.mochi", false},    {"a b:c", false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(is_url_argument(c.arg), c.link) << c.arg;
}

} // namespace
} // namespace quarn::open_url_in
