// kestrin-desktop --background as the command-line tool starts it: it hosts the core of
// KESTRIN_HOME, serves until a `shutdown` request, and stops.

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "app/tests/desktop_process.hpp"
#include "base/test_support/files.hpp"
#include "core/client.hpp"

namespace fs = std::filesystem;
using kestrin_core::client::Client;
using kestrin_desktop::testing::DesktopProcess;
using kestrin_desktop::testing::TempDir;

namespace {

// The program creates its socket some time after it was started, so a single attempt could come
// too early. 500 attempts with a 10 ms pause give it at least five seconds; nullopt means that no
// attempt connected.
std::optional<Client> connect_soon(const fs::path& home) {
    for (int i = 0; i < 500; ++i) {
        if (auto c = Client::connect(home))
            return std::move(*c);
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return std::nullopt;
}

TEST(Background, StartsServesAndStopsOnShutdown) {
    TempDir home;
    DesktopProcess program(home.path);
    auto client = connect_soon(home.path);
    ASSERT_TRUE(client) << "no core came up";
    auto status = client->status();
    ASSERT_TRUE(status.ok()) << status.error().message;
    EXPECT_EQ(status->home, home.path.string());
    // It hosts inside the desktop program: app.open reaches the program.
    EXPECT_TRUE(client->open_app().ok());

    // A second start finds the running program, hands over and exits.
    DesktopProcess second(home.path);
    // The first program is still serving here, so an exit code of 0 shows that finding a running
    // core counts as success. The settings request after it proves that the hand-over left the
    // first core working.
    EXPECT_EQ(second.wait_exit(), 0);
    EXPECT_TRUE(client->settings().ok());

    auto done = client->call("shutdown", kestrin_core::json::Value(kestrin_core::json::Object{}));
    ASSERT_TRUE(done.ok()) << done.error().message;
    EXPECT_EQ(program.wait_exit(), 0);
    // Checked only after wait_exit, because the reply to shutdown arrives while the program is
    // still ending and the socket file may still be there.
    EXPECT_FALSE(fs::exists(home.path / "core.sock"));
}

TEST(Background, ATerminationSignalStopsTheCoreCleanly) {
    TempDir home;
    DesktopProcess program(home.path);
    // Waiting for a connection makes the signal meet a serving core and not a half-started one.
    ASSERT_TRUE(connect_soon(home.path));
    EXPECT_EQ(program.stop(SIGTERM, std::chrono::seconds(10)), 0);
    EXPECT_FALSE(fs::exists(home.path / "core.sock"));
}

} // namespace

namespace {

// The window's start binds the core beside the window's set-up only once a display answers.
TEST(Windowed, WithoutADisplayItFailsAndLeavesTheLibraryAlone) {
    // With a display the window could open and the expected failure wouldn't come. An empty
    // DISPLAY counts as none, so the test still runs then.
    if (const char* display = std::getenv("DISPLAY"); display && *display)
        GTEST_SKIP() << "a display is set";
    TempDir dir;
    // This folder isn't created here, so if it exists after the run the program made it. The log
    // goes beside it, not into it, for the same reason.
    const fs::path home = dir.path / "home";
    DesktopProcess program(home, dir.path / "app.log", {});
    EXPECT_EQ(program.wait_exit(), 1);
    EXPECT_FALSE(fs::exists(home)) << "the failed start made a library";
}

TEST(Background, ALibraryThatCantBeOpenedEndsTheRunWithAFailure) {
    TempDir home;
    {
        // 4096 bytes of 'x' have no SQLite header, which gives the "file is not a database" in the
        // message below. The inner scope closes the stream, so the bytes are on disk before the
        // program starts.
        std::ofstream db(home.path / "kestrin.db", std::ios::binary);
        db << std::string(4096, 'x');
    }
    DesktopProcess program(home.path);
    EXPECT_EQ(program.wait_exit(), 1);
    const std::string text = base::test_support::read_file(home.path / "app.log");
    EXPECT_NE(
        text.find("kestrin-desktop: " + (home.path / "kestrin.db").string() +
                  " is damaged (file is not a database). Kestrin left it untouched: to start afresh beside "
                  "it, rename it (for example to kestrin-damaged.db) and open Kestrin again.\n"),
        std::string::npos)
        << text;
    EXPECT_FALSE(fs::exists(home.path / "core.sock"));
}

} // namespace
