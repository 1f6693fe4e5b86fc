// The update service's state machine on a clock the test moves: waits and back-off, the
// entry points the shell calls, the restart hand-over and the swap at quit. Every step that
// would reach the network, the disk or another process is a stand-in here.

#include <gtest/gtest.h>

#include <condition_variable>
#include <mutex>

#include "app/updater/service.hpp"
#include "app/updater/tests/service_fixture.hpp"
#include "app/updater/tests/temp_dir.hpp"

namespace up = kestrin_desktop::updater;
namespace fs = std::filesystem;
using namespace std::chrono_literals;
using service_fixture::FakeClock;
using service_fixture::manifest;
using Kind = up::Status::Kind;

namespace {

const std::string SHA_A(64, 'a');

struct Service : ::testing::Test {
    TempDir updates;
    std::shared_ptr<FakeClock> clock = std::make_shared<FakeClock>();
    service_fixture::Threads threads;
    up::ServiceConfig config;
    std::shared_ptr<up::Shared> shared;

    std::mutex mutex;
    std::condition_variable changed;
    std::vector<base::Result<std::string>> answers; // one a pass; the last repeats
    std::vector<std::chrono::milliseconds> limits;
    std::vector<Kind> status_at_fetch;
    int fetches = 0, downloads = 0, stages = 0, swaps = 0, restarts = 0;
    bool hold_fetch = false, hold_download = false, inside = false;
    base::Result<void> restart_result = base::ok();
    base::Result<void> swap_result = base::ok();

    void SetUp() override {
        config.install_kind = up::InstallKind::SelfUpdate;
        config.updates_dir = updates.path();
        config.base_url = "https://releases.test";
        config.clock = clock;
        config.fetch = [this](auto&, std::string_view, std::string_view, std::chrono::milliseconds limit,
                              const auto&) -> base::Result<std::string> {
            // Read before the fixture's lock: the service calls the steps below with its own
            // status lock held.
            auto kind = up::status(*shared).kind;
            std::unique_lock lock(mutex);
            limits.push_back(limit);
            status_at_fetch.push_back(kind);
            hold(lock, hold_fetch);
            auto answer = answers[std::min<std::size_t>(fetches++, answers.size() - 1)];
            return answer;
        };
        config.rollout = [](const fs::path&) -> base::Result<unsigned> { return 0u; };
        config.clear_downloads = [](const fs::path&, std::optional<std::string_view>) {};
        config.download = [this](std::string_view, std::string_view, const up::Target&, const fs::path& dir,
                                 const auto&) -> base::Result<fs::path> {
            std::unique_lock lock(mutex);
            ++downloads;
            hold(lock, hold_download);
            return dir / "a.zip";
        };
        config.stage = [this](const fs::path&, std::string_view,
                              const up::ServiceConfig&) -> base::Result<up::platform::StagedBundle> {
            std::lock_guard lock(mutex);
            ++stages;
            return up::platform::StagedBundle{
                "/parent/.Kestrin-update-x/Kestrin Dev.app", "/parent/Kestrin Dev.app", {}};
        };
        config.swap = [this](const up::platform::StagedBundle&) {
            std::lock_guard lock(mutex);
            ++swaps;
            return swap_result;
        };
        config.restart = [this](const up::platform::StagedBundle&) {
            std::lock_guard lock(mutex);
            ++restarts;
            return restart_result;
        };
        threads.into(config);
    }
    void TearDown() override {
        if (shared)
            up::stop(*shared);
        {
            std::lock_guard lock(mutex);
            hold_fetch = hold_download = false;
        }
        changed.notify_all();
        threads.join();
    }

    // Waits while `gate` is set, telling the test it is inside.
    void hold(std::unique_lock<std::mutex>& lock, bool& gate) {
        inside = gate;
        changed.notify_all();
        changed.wait(lock, [&] { return !gate; });
        inside = false;
    }
    void wait_inside() {
        std::unique_lock lock(mutex);
        ASSERT_TRUE(changed.wait_for(lock, 20s, [&] { return inside; }));
    }
    void release(bool& gate) {
        {
            std::lock_guard lock(mutex);
            gate = false;
        }
        changed.notify_all();
    }

    void start(std::optional<std::string> disable = std::nullopt) {
        shared = up::start_with(config, [=](std::string_view name) -> std::optional<std::string> {
            return name == "KESTRIN_DISABLE_UPDATES" ? disable : std::nullopt;
        });
    }
    // Lets the service's `n`-th sleep run out, checking its length.
    void elapse(std::size_t n, std::chrono::seconds expected) {
        auto s = clock->sleep(n);
        ASSERT_EQ(s, expected) << "sleep " << n;
        clock->advance(s);
    }
    // The status once the service has begun its `n`-th sleep.
    up::Status status_at_sleep(std::size_t n) {
        clock->sleep(n);
        return up::status(*shared);
    }
    int count(const int& counter) {
        std::lock_guard lock(mutex);
        return counter;
    }
};

} // namespace

TEST_F(Service, WaitsTenSecondsThenBacksOffUntilAGoodPass) {
    auto down = base::Error::io("Couldn't reach releases.test: the connection failed");
    answers = {down, down, down, down, down, down, down, manifest("0.0.0-dev-6", "a.zip", SHA_A, 1), down};
    ::testing::internal::CaptureStderr();
    start();
    EXPECT_EQ(up::status(*shared).kind, Kind::Checking);
    const std::chrono::seconds waits[] = {10s, 120s, 240s, 480s, 960s, 1920s, 3600s, 3600s, 600s, 120s};
    for (std::size_t i = 0; i + 1 < std::size(waits); ++i)
        elapse(i, waits[i]);
    EXPECT_EQ(clock->sleep(std::size(waits) - 1), waits[std::size(waits) - 1]);
    auto printed = ::testing::internal::GetCapturedStderr();
    std::string line = "kestrin-desktop: the update check failed: " + down.message + "\n", expected;
    for (int i = 0; i < 8; ++i)
        expected += line;
    EXPECT_EQ(printed, expected);
    EXPECT_EQ(up::status(*shared), up::Status::failed());
    EXPECT_EQ(limits, std::vector<std::chrono::milliseconds>(9, 60s));
}

TEST_F(Service, StartsOffOnlyWhenTold) {
    struct Case {
        std::optional<std::string> disable;
        up::InstallKind kind;
        bool spawn_fails;
        up::Status status;
        std::size_t threads;
        std::string printed;
        std::optional<std::string> note = std::nullopt; // why the program isn't an installed copy
    };
    const Case cases[] = {
        {"1", up::InstallKind::SelfUpdate, false, up::Status::off(), 0, ""},
        {"true", up::InstallKind::SelfUpdate, false, up::Status::checking(), 1, ""},
        {"0", up::InstallKind::SelfUpdate, false, up::Status::checking(), 1, ""},
        {"", up::InstallKind::SelfUpdate, false, up::Status::checking(), 1, ""},
        {std::nullopt, up::InstallKind::ManualOnly, false, up::Status::checking(), 1, ""},
        {std::nullopt, up::InstallKind::NotBundled, false, up::Status::off(), 0, ""},
        {std::nullopt, up::InstallKind::NotBundled, false, up::Status::off(), 0,
         "kestrin-desktop: not updating the build in /b: …\n", "not updating the build in /b: …"},
        {"1", up::InstallKind::NotBundled, false, up::Status::off(), 0, "",
         "not updating the build in /b: …"},
        {std::nullopt, up::InstallKind::SelfUpdate, true, up::Status::failed(), 0,
         "kestrin-desktop: could not start the updater: Resource temporarily unavailable\n"},
    };
    answers = {manifest("0.0.0-dev-6", "a.zip", SHA_A, 1)};
    for (const auto& c : cases) {
        config.install_kind = c.kind;
        config.not_installed = c.note;
        threads.fail = c.spawn_fails;
        threads.into(config);
        ::testing::internal::CaptureStderr();
        start(c.disable);
        EXPECT_EQ(::testing::internal::GetCapturedStderr(), c.printed) << c.disable.value_or("unset");
        EXPECT_EQ(up::status(*shared), c.status) << c.disable.value_or("unset");
        EXPECT_EQ(threads.started.size(), c.threads) << c.disable.value_or("unset");
        up::check_now(*shared);
        if (c.status.kind == Kind::Off) {
            EXPECT_FALSE(shared->wake_pending()) << "a check does nothing when off";
            EXPECT_EQ(up::status(*shared), c.status);
        }
        up::stop(*shared);
        threads.join();
    }
}

TEST_F(Service, ChecksOnRequestButNotWhileDownloading) {
    answers = {manifest("0.0.0-dev-7", "a.zip", SHA_A, 1)};
    hold_download = true;
    start();
    elapse(0, 10s);
    wait_inside();
    EXPECT_EQ(up::status(*shared), up::Status::downloading());
    up::check_now(*shared);
    EXPECT_EQ(up::status(*shared), up::Status::downloading());
    EXPECT_FALSE(shared->wake_pending());
    release(hold_download);
    EXPECT_EQ(status_at_sleep(1), up::Status::ready("0.0.0-dev-7"));
    EXPECT_EQ(clock->sleep(1), 600s);

    // Asked again while Ready: the banner keeps Ready during the pass, and the same archive
    // offered again is not fetched twice.
    up::check_now(*shared);
    EXPECT_EQ(up::status(*shared), up::Status::ready("0.0.0-dev-7"));
    EXPECT_EQ(status_at_sleep(2), up::Status::ready("0.0.0-dev-7"));
    EXPECT_EQ(status_at_fetch, (std::vector<Kind>{Kind::Checking, Kind::Ready}));
    EXPECT_EQ(count(downloads), 1);
    EXPECT_EQ(count(stages), 1);

    // A failed pass with an update staged still shows it.
    answers = {base::Error::io("Couldn't reach releases.test: the connection failed")};
    fetches = 0;
    ::testing::internal::CaptureStderr();
    up::check_now(*shared);
    EXPECT_EQ(clock->sleep(3), 120s);
    ::testing::internal::GetCapturedStderr();
    EXPECT_EQ(up::status(*shared), up::Status::ready("0.0.0-dev-7"));
}

TEST_F(Service, HandsARestartOverOnce) {
    answers = {manifest("0.0.0-dev-6", "a.zip", SHA_A, 1)};
    start();
    elapse(0, 10s);
    EXPECT_EQ(status_at_sleep(1), up::Status::up_to_date("0.0.0-dev-6"));
    auto refused = up::request_restart(*shared);
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error().message, "no update is ready");

    answers = {manifest("0.0.0-dev-7", "a.zip", SHA_A, 1)};
    up::check_now(*shared);
    EXPECT_EQ(status_at_sleep(2), up::Status::ready("0.0.0-dev-7"));

    // Asked during a pass: that pass's result is dropped and the next one, with the short
    // manifest limit, prepares the restart.
    hold_fetch = true;
    up::check_now(*shared);
    wait_inside();
    ASSERT_TRUE(up::request_restart(*shared));
    EXPECT_EQ(up::status(*shared), up::Status::checking());
    ASSERT_TRUE(up::request_restart(*shared)) << "a second press has no effect";
    EXPECT_EQ(up::take_restart_request(*shared).first, false);
    release(hold_fetch);
    threads.join(); // the thread ends once the restart is prepared
    EXPECT_EQ(limits, (std::vector<std::chrono::milliseconds>{60s, 60s, 60s, 15s}));
    EXPECT_EQ(status_at_fetch.back(), Kind::Checking) << "the dropped pass left no Ready behind";
    EXPECT_EQ(count(restarts), 1);
    EXPECT_EQ(up::status(*shared), up::Status::ready("0.0.0-dev-7"));
    auto taken = up::take_restart_request(*shared);
    EXPECT_TRUE(taken.first);
    EXPECT_FALSE(taken.second);
    EXPECT_FALSE(up::take_restart_request(*shared).first);
    EXPECT_TRUE(up::request_restart(*shared)) << "after the swap it succeeds doing nothing";
    EXPECT_FALSE(up::take_restart_request(*shared).first);
    up::stop(*shared);
    up::install_at_quit(*shared);
    EXPECT_EQ(count(swaps), 0) << "already swapped by the restart";
}

TEST_F(Service, ARefusedRestartKeepsTheUpdateReady) {
    answers = {manifest("0.0.0-dev-7", "a.zip", SHA_A, 1)};
    restart_result = base::Error::io("could not swap in the updated Kestrin.app: Permission denied");
    start();
    elapse(0, 10s);
    EXPECT_EQ(status_at_sleep(1), up::Status::ready("0.0.0-dev-7"));
    ::testing::internal::CaptureStderr();
    ASSERT_TRUE(up::request_restart(*shared));
    EXPECT_EQ(clock->sleep(2), 600s);
    EXPECT_EQ(
        ::testing::internal::GetCapturedStderr(),
        "kestrin-desktop: could not restart into the update: could not swap in the updated Kestrin.app: "
        "Permission denied\n");
    auto taken = up::take_restart_request(*shared);
    EXPECT_TRUE(taken.first);
    ASSERT_TRUE(taken.second);
    EXPECT_EQ(taken.second->message, "could not swap in the updated Kestrin.app: Permission denied");
    EXPECT_EQ(up::status(*shared), up::Status::ready("0.0.0-dev-7"));
    EXPECT_EQ(count(downloads), 1) << "the restart pass found the same archive staged";

    // Quitting swaps whatever is staged, once; a failed swap is printed and not tried again.
    swap_result = base::Error::io("could not swap in the updated Kestrin.app: Device or resource busy");
    up::stop(*shared);
    ::testing::internal::CaptureStderr();
    up::install_at_quit(*shared);
    up::install_at_quit(*shared);
    EXPECT_EQ(::testing::internal::GetCapturedStderr(),
              "kestrin-desktop: could not install the update at quit: could not swap in the updated "
              "Kestrin.app: Device or resource busy\n");
    EXPECT_EQ(count(swaps), 1);
}

TEST_F(Service, QuitWithNothingStagedSwapsNothing) {
    answers = {manifest("0.0.0-dev-6", "a.zip", SHA_A, 1)};
    start();
    up::stop(*shared);
    threads.join();
    up::install_at_quit(*shared);
    EXPECT_EQ(count(swaps), 0);
    EXPECT_EQ(count(fetches), 0) << "stopped during the first wait";
}

TEST_F(Service, AnUnusableArchiveUrlFailsThePassWithoutItsCredentials) {
    answers = {manifest("0.0.0-dev-7", "https://user:secret@elsewhere.example/a.zip", SHA_A, 1)};
    ::testing::internal::CaptureStderr();
    start();
    elapse(0, 10s);
    EXPECT_EQ(status_at_sleep(1), up::Status::failed());
    EXPECT_EQ(
        ::testing::internal::GetCapturedStderr(),
        "kestrin-desktop: the update check failed: the update URL https://elsewhere.example/a.zip is not "
        "usable\n");
    EXPECT_EQ(count(downloads), 0);
}
