/*
 * Runs sequences of requests against a recording backend and compares the exact calls, including
 * the one made when the object ends. A second test runs over the X11 backend, where only the
 * recorded state can be observed.
 */
#include "quarn/quarn/secure_input/secure_input.hpp"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

namespace quarn::secure_input {
namespace {

// Records the switch's calls; `fails` enables fail.
struct Recorder final : Backend {
    // Shared, so the test can still read the calls after the backend has been moved away and
    // destroyed with its owner.
    std::shared_ptr<std::vector<std::string>> calls = std::make_shared<std::vector<std::string>>();
    int fails = 0;
    bool enable() override {
        calls->push_back("enable");
        // Counts down with each call: with `fails` at 1, the first enable tests 1 <= 0 and fails,
        // the second tests 0 <= 0 and succeeds.
        return fails-- <= 0;
    }
    void disable() override { calls->push_back("disable"); }
};

TEST(SecureInput, TheSwitchIsCalledOnlyForAChangeAndAlwaysLeftOff) {
    struct Case {
        const char* name;
        int fails; // enables that fail first
        std::vector<bool> requests;
        bool on;                        // after the requests
        std::vector<std::string> calls; // after the requests and the object's end
    };
    const Case cases[] = {
        {"on twice", 0, {true, true}, true, {"enable", "disable"}},
        {"off while off", 0, {false, false}, false, {}},
        {"on, off, on", 0, {true, false, true}, true, {"enable", "disable", "enable", "disable"}},
        {"a failed enable stays off and the next tries again",
         1,
         {true, true},
         true,
         {"enable", "enable", "disable"}},
        {"a failed enable isn't undone", 1, {true, false}, false, {"enable"}},
    };
    for (const Case& c : cases) {
        auto backend = std::make_unique<Recorder>();
        backend->fails = c.fails;
        const auto calls = backend->calls;
        {
            // The inner scope ends the object before the calls are compared, so its closing
            // disable is in the list.
            SecureInput secure(std::move(backend));
            for (const bool r : c.requests)
                secure.set(r);
            EXPECT_EQ(secure.on(), c.on) << c.name;
        }
        EXPECT_EQ(*calls, c.calls) << c.name;
    }
}

TEST(SecureInput, OnX11TheStateIsKeptOverASwitchThatDoesNothing) {
    SecureInput secure(x11_backend());
    secure.set(true);
    EXPECT_TRUE(secure.on());
    secure.set(false);
    EXPECT_FALSE(secure.on());
}

} // namespace
} // namespace quarn::secure_input
