// The shell's entry points called from another thread while passes run, as the UI thread
// calls them every frame; built again under ThreadSanitizer.

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "app/updater/service.hpp"
#include "app/updater/tests/service_fixture.hpp"
#include "app/updater/tests/temp_dir.hpp"

namespace up = kestrin_desktop::updater;
namespace fs = std::filesystem;
using namespace std::chrono_literals;

// Runs 200 or more update passes on a fake clock while a second thread calls the service's entry
// points without pause, so that calls land at any moment of a pass. The main thread drives the
// passes by advancing the clock, and the callbacks count fetches and restarts. Shutdown has an
// order: end the UI loop, stop the service, join its threads, then install at quit.
TEST(ServiceThreads, EntryPointsRaceNoPass) {
    TempDir updates;
    auto clock = std::make_shared<service_fixture::FakeClock>();
    service_fixture::Threads threads;
    up::ServiceConfig config;
    config.install_kind = up::InstallKind::SelfUpdate;
    config.updates_dir = updates.path();
    config.base_url = "https://releases.test";
    config.clock = clock;
    std::atomic<int> passes = 0, restarts = 0;
    // Each pass offers another archive, so every pass downloads and stages.
    config.fetch = [&](auto&, std::string_view, std::string_view, std::chrono::milliseconds,
                       const auto&) -> base::Result<std::string> {
        // The last digit of the hash is n % 10, so neighbouring passes differ, though pass 10
        // offers pass 0's hash again.
        int n = passes++;
        return service_fixture::manifest("0.0.0-dev-7", "a.zip", std::string(63, 'a') + "0123456789"[n % 10],
                                         1);
    };
    config.rollout = [](const fs::path&) -> base::Result<unsigned> { return 0u; };
    config.clear_downloads = [](const fs::path&, std::optional<std::string_view>) {};
    config.download = [](std::string_view, std::string_view, const up::Target&, const fs::path& dir,
                         const auto&) -> base::Result<fs::path> { return dir / "a.zip"; };
    config.stage = [](const fs::path&, std::string_view,
                      const up::ServiceConfig&) -> base::Result<up::platform::StagedBundle> {
        return up::platform::StagedBundle{"/p/.Kestrin-update-x/Kestrin Dev.app", "/p/Kestrin Dev.app", {}};
    };
    config.swap = [](const up::platform::StagedBundle&) { return base::ok(); };
    config.restart = [&](const up::platform::StagedBundle&) -> base::Result<void> {
        ++restarts;
        // Refusing keeps the process here and lets the loop below gather several restarts.
        return base::Error::io("refused for the test");
    };
    threads.into(config);
    ::testing::internal::CaptureStderr();
    auto shared = up::start_with(config, [](std::string_view) { return std::nullopt; });

    std::atomic<bool> done = false;
    std::thread ui([&] {
        while (!done) {
            auto s = up::status(*shared);
            (void)up::take_restart_request(*shared);
            // The status is a snapshot: a pass may have moved on before the request below arrives,
            // and the service must cope with that.
            if (s.kind == up::Status::Kind::Ready)
                (void)up::request_restart(*shared);
            up::check_now(*shared);
        }
    });
    // Both counts are needed, since passes alone wouldn't show that the UI thread ever met a Ready
    // state. The loop has no deadline, so a service that stops making passes hangs here.
    while (passes < 200 || restarts < 5)
        clock->advance(3600s);
    done = true;
    // The UI thread uses the shared state and the callbacks use the counters by reference, so both
    // are joined before this scope ends.
    ui.join();
    up::stop(*shared);
    threads.join();
    up::install_at_quit(*shared);
    ::testing::internal::GetCapturedStderr();
    EXPECT_GE(restarts.load(), 5);
}
