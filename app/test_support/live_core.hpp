#pragma once
// A real core serving a throw-away home in the test's own process: what tests that answer, add,
// edit, move or delete cards run on, so the store's own rules decide what they see.

#include <gtest/gtest.h>

#include <optional>
#include <utility>

#include "app/bridge/core_handle.hpp"
#include "base/test_support/temp_dir.hpp"
#include "core/client.hpp"
#include "core/seed.hpp"
#include "core/server/server.hpp"

namespace live_core {

// What the home holds when the core starts: the help deck every new library starts with, or
// the core's sample library besides it ("Spanish" and "Python", answered over the last ten
// days).
enum class Library { Help, Sample };

struct LiveCore {
    base::test_support::TempDir home;
    std::optional<kestrin_core::server::Hosted> hosted;

    explicit LiveCore(Library library = Library::Help) {
        if (library == Library::Sample) {
            auto made = kestrin_core::seed::sample_library(home.path);
            EXPECT_TRUE(made.ok()) << made.error().message;
        }
        auto server = kestrin_core::server::Server::bind(home.path);
        EXPECT_TRUE(server.ok()) << server.error().message;
        if (server)
            hosted.emplace(std::move(*server).spawn([] {}));
    }
    ~LiveCore() {
        if (hosted)
            (void)std::move(*hosted).stop();
    }
    LiveCore(const LiveCore&) = delete;
    LiveCore& operator=(const LiveCore&) = delete;

    // A new connection to the core, as the bridge holds it.
    kestrin_desktop::bridge::CoreHandle connect() const {
        auto c = kestrin_core::client::Client::connect(home.path);
        EXPECT_TRUE(c.ok()) << c.error().message;
        return c ? kestrin_desktop::bridge::CoreHandle::client(std::move(*c))
                 : kestrin_desktop::bridge::CoreHandle::connecting();
    }
};

} // namespace live_core
