#pragma once
// What the desktop program's end-to-end tests share: a throw-away folder, and one run of the
// real kestrin-desktop on a home of its own.

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <stdlib.h>
#include <sys/wait.h>

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "base/test_support/temp_dir.hpp"

extern char** environ;

namespace kestrin_desktop::testing {

using base::test_support::TempDir;

// One run of kestrin-desktop on `home` with `args`. None of the caller's KESTRIN_ variables reach
// it; hosting, if it starts, stays on this machine, and no update check goes out. Its standard
// error is appended to `log`. Killed if a test leaves it running.
class DesktopProcess {
  public:
    DesktopProcess(std::filesystem::path home, std::filesystem::path log,
                   std::vector<std::string> args = {"--background"})
        : home_(std::move(home)), log_(std::move(log)), args_(std::move(args)) {
        start();
    }
    explicit DesktopProcess(const std::filesystem::path& home) : DesktopProcess(home, home / "app.log") {}
    ~DesktopProcess() {
        if (pid_ > 0) {
            ::kill(pid_, SIGKILL);
            ::waitpid(pid_, nullptr, 0);
        }
    }
    DesktopProcess(const DesktopProcess&) = delete;
    DesktopProcess& operator=(const DesktopProcess&) = delete;

    // Starts the program again once the last run has ended.
    void start() {
        ASSERT_LE(pid_, 0) << "the program still runs";
        std::vector<std::string> env_text;
        for (char** e = environ; *e; ++e)
            if (std::string_view(*e).rfind("KESTRIN_", 0) != 0)
                env_text.emplace_back(*e);
        env_text.push_back("KESTRIN_HOME=" + home_.string());
        env_text.push_back("KESTRIN_NET=local");
        env_text.push_back("KESTRIN_DISABLE_UPDATES=1");
        std::vector<char*> env;
        for (auto& e : env_text)
            env.push_back(e.data());
        env.push_back(nullptr);
        std::vector<std::string> words = args_;
        words.insert(words.begin(), KESTRIN_DESKTOP_EXE);
        std::vector<char*> argv;
        for (auto& w : words)
            argv.push_back(w.data());
        argv.push_back(nullptr);
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_addopen(&actions, 2, log_.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0644);
        EXPECT_EQ(posix_spawn(&pid_, argv[0], &actions, nullptr, argv.data(), env.data()), 0);
        posix_spawn_file_actions_destroy(&actions);
    }

    // The exit status (128 + the signal when a signal ended it), or none while the program
    // still runs after `limit`.
    std::optional<int> wait_exit(std::chrono::milliseconds limit = std::chrono::seconds(10)) {
        auto until = std::chrono::steady_clock::now() + limit;
        for (;;) {
            int status = 0;
            if (::waitpid(pid_, &status, WNOHANG) == pid_) {
                pid_ = -1;
                return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
            }
            if (std::chrono::steady_clock::now() > until)
                return std::nullopt;
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
    }

    // Stops the program with `sig`, as a user's logout or kill would; its exit status, or none
    // when it had to be killed after `limit`.
    std::optional<int> stop(int sig = SIGTERM, std::chrono::milliseconds limit = std::chrono::seconds(20)) {
        ::kill(pid_, sig);
        auto code = wait_exit(limit);
        if (!code) {
            ::kill(pid_, SIGKILL);
            ::waitpid(pid_, nullptr, 0);
            pid_ = -1;
        }
        return code;
    }

    const std::filesystem::path& home() const { return home_; }

  private:
    std::filesystem::path home_;
    std::filesystem::path log_;
    std::vector<std::string> args_;
    pid_t pid_ = -1;
};

} // namespace kestrin_desktop::testing
