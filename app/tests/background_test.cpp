// kestrin-desktop --background as the command-line tool starts it: it hosts the core of
// KESTRIN_HOME, serves until a `shutdown` request, and stops.

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "core/client.hpp"

extern char** environ;

namespace fs = std::filesystem;
using kestrin_core::client::Client;

namespace {

struct TempDir {
    fs::path path;
    TempDir() {
        std::string tmpl = (fs::temp_directory_path() / "kestrin-desktop-XXXXXX").string();
        path = ::mkdtemp(tmpl.data());
    }
    ~TempDir() { fs::remove_all(path); }
};

// Starts kestrin-desktop with `args` on `home`; its standard error goes to home/app.log.
pid_t start(const fs::path& home, std::vector<std::string> args) {
    std::vector<std::string> env_text;
    for (char** e = environ; *e; ++e)
        if (std::string_view(*e).rfind("KESTRIN_", 0) != 0)
            env_text.emplace_back(*e);
    env_text.push_back("KESTRIN_HOME=" + home.string());
    std::vector<char*> env;
    for (auto& e : env_text)
        env.push_back(e.data());
    env.push_back(nullptr);
    args.insert(args.begin(), KESTRIN_DESKTOP_EXE);
    std::vector<char*> argv;
    for (auto& a : args)
        argv.push_back(a.data());
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 2, (home / "app.log").c_str(), O_WRONLY | O_CREAT | O_APPEND,
                                     0644);
    pid_t pid = -1;
    EXPECT_EQ(posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), env.data()), 0);
    posix_spawn_file_actions_destroy(&actions);
    return pid;
}

// The exit status, or none when the process is still running after `limit`.
std::optional<int> wait_exit(pid_t pid, std::chrono::milliseconds limit) {
    auto until = std::chrono::steady_clock::now() + limit;
    for (;;) {
        int status = 0;
        if (::waitpid(pid, &status, WNOHANG) == pid)
            return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
        if (std::chrono::steady_clock::now() > until)
            return std::nullopt;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
}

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
    pid_t pid = start(home.path, {"--background"});
    auto client = connect_soon(home.path);
    ASSERT_TRUE(client) << "no core came up";
    auto status = client->status();
    ASSERT_TRUE(status.ok()) << status.error().message;
    EXPECT_EQ(status->home, home.path.string());
    // It hosts inside the desktop program: app.open reaches the program.
    EXPECT_TRUE(client->open_app().ok());

    // A second start finds the running program, hands over and exits.
    pid_t second = start(home.path, {"--background"});
    EXPECT_EQ(wait_exit(second, std::chrono::seconds(10)), 0);
    EXPECT_TRUE(client->settings().ok());

    auto done = client->call("shutdown", kestrin_core::json::Value(kestrin_core::json::Object{}));
    ASSERT_TRUE(done.ok()) << done.error().message;
    auto code = wait_exit(pid, std::chrono::seconds(10));
    if (!code)
        ::kill(pid, SIGKILL);
    EXPECT_EQ(code, 0);
    EXPECT_FALSE(fs::exists(home.path / "core.sock"));
}

TEST(Background, ATerminationSignalStopsTheCoreCleanly) {
    TempDir home;
    pid_t pid = start(home.path, {"--background"});
    ASSERT_TRUE(connect_soon(home.path));
    ::kill(pid, SIGTERM);
    auto code = wait_exit(pid, std::chrono::seconds(10));
    if (!code)
        ::kill(pid, SIGKILL);
    EXPECT_EQ(code, 0);
    EXPECT_FALSE(fs::exists(home.path / "core.sock"));
}

} // namespace
