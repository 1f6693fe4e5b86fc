#pragma once
// Runs the built `kestrin` as a user would: in a temporary home, with a chosen environment and
// standard input, collecting its output and exit status.

#include <gtest/gtest.h>

#include <cstdlib>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <map>
#include <optional>
#include <spawn.h>
#include <sstream>
#include <string>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

#include "base/test_support/files.hpp"
#include "base/test_support/temp_dir.hpp"

extern char** environ;

namespace kestrin_test {

namespace fs = std::filesystem;

struct Outcome {
    int status = -1;
    std::string out;
    std::string err;
};

using base::test_support::read_file;

inline void write_file(const fs::path& p, std::string_view text, bool executable = false) {
    base::test_support::write_file(p, text);
    if (executable)
        fs::permissions(p, fs::perms::owner_all | fs::perms::group_read | fs::perms::others_read);
}

using base::test_support::TempDir;

// Runs `program` with `args`; `env` entries replace or (with nullopt) remove variables. It runs
// in `cwd` when one is given, else in the caller's folder.
inline Outcome run_program(const fs::path& program, const std::vector<std::string>& args,
                           const std::map<std::string, std::optional<std::string>>& env,
                           const std::string& input, const fs::path& scratch, const fs::path& cwd = {}) {
    fs::path in = scratch / ".stdin", out = scratch / ".stdout", err = scratch / ".stderr";
    write_file(in, input);
    std::vector<std::string> env_strings;
    for (char** e = environ; *e; ++e) {
        std::string_view kv(*e);
        std::string key(kv.substr(0, kv.find('=')));
        if (!env.count(key))
            env_strings.emplace_back(kv);
    }
    for (const auto& [k, v] : env)
        if (v)
            env_strings.push_back(k + "=" + *v);
    std::vector<char*> envp;
    for (auto& s : env_strings)
        envp.push_back(s.data());
    envp.push_back(nullptr);
    std::vector<std::string> argv_strings{program.string()};
    argv_strings.insert(argv_strings.end(), args.begin(), args.end());
    std::vector<char*> argv;
    for (auto& s : argv_strings)
        argv.push_back(s.data());
    argv.push_back(nullptr);

    posix_spawn_file_actions_t fa;
    posix_spawn_file_actions_init(&fa);
    posix_spawn_file_actions_addopen(&fa, 0, in.c_str(), O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&fa, 1, out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    posix_spawn_file_actions_addopen(&fa, 2, err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    if (!cwd.empty())
        posix_spawn_file_actions_addchdir_np(&fa, cwd.c_str());
    pid_t pid;
    Outcome r;
    if (posix_spawn(&pid, program.c_str(), &fa, nullptr, argv.data(), envp.data()) != 0) {
        posix_spawn_file_actions_destroy(&fa);
        return r;
    }
    posix_spawn_file_actions_destroy(&fa);
    int status = 0;
    waitpid(pid, &status, 0);
    r.status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    r.out = read_file(out);
    r.err = read_file(err);
    return r;
}

inline fs::path tool() { return KESTRIN_TOOL; }
inline fs::path desktop() {
    return fs::path(KESTRIN_TOOL).parent_path().parent_path() / "app" / "kestrin-desktop";
}
inline fs::path source_dir() { return KESTRIN_SOURCE_DIR; }

// A temporary home and the environment that points the tool at it. By default no desktop
// program can be found, so every command runs on a core inside the tool.
class ToolTest : public ::testing::Test {
  protected:
    TempDir dir;
    fs::path home = dir.path / "home";
    std::map<std::string, std::optional<std::string>> env{
        {"KESTRIN_HOME", home.string()},
        {"KESTRIN_APP", dir.path.string()}, // a folder: no desktop program
        {"KESTRIN_TEMP_DB", std::nullopt},
        {"NO_COLOR", "1"},
    };

    Outcome kestrin(const std::vector<std::string>& args, const std::string& input = {}) {
        return run_program(tool(), args, env, input, dir.path);
    }

    // A desktop program that a test started stops with it, even when the test failed midway.
    void TearDown() override {
        if (fs::exists(home / "core.sock"))
            kestrin({"shutdown"});
    }
};

} // namespace kestrin_test
