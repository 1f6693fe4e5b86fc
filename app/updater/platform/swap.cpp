/*
 * Puts a staged bundle in the running one's place and can queue a relaunch. A swap passes path,
 * folder and tree checks in that order and ends in a single rename, so an earlier failure has
 * changed nothing on disk. The relaunch swaps first, then hands the process id and bundle path to
 * a detached shell through its environment.
 */
#include "app/updater/platform/swap.hpp"

#include <fcntl.h>
#include <spawn.h>
#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <string>
#include <vector>

#include "app/updater/error.hpp"
#include "app/updater/platform/tree.hpp"

extern char** environ;

namespace kestrin_desktop::updater::platform {
namespace {

constexpr std::string_view SWAP_FAILED = "could not swap in the updated Kestrin.app";

// lstat makes a link in the folder's place fail the directory test. The mode must be exactly 0700;
// the 07777 mask lets a setgid or sticky bit fail it too.
base::Result<void> check_folder(const std::filesystem::path& folder) {
    struct stat st;
    if (::lstat(folder.c_str(), &st) != 0)
        return base::Error::from_io_error(errno);
    if (!S_ISDIR(st.st_mode) || st.st_uid != ::geteuid() || (st.st_mode & 07777) != 0700)
        return base::Error::invalid_params("the staging folder is no longer this user's private folder");
    return base::ok();
}

// c_str() would end at an embedded NUL, so the system calls would act on a shorter path than the
// one held here.
bool passable(const std::filesystem::path& p) { return p.native().find('\0') == std::string::npos; }

} // namespace

base::Result<void> swap_in(const StagedBundle& staged) {
    if (!passable(staged.app) || !passable(staged.bundle))
        return with_context(SWAP_FAILED, base::Error::invalid_params("a path holds a NUL byte"));
    if (auto ok = check_folder(staged.app.parent_path()); !ok)
        return with_context(SWAP_FAILED, ok.error());
    if (auto ok = verify_tree(staged.app / "Contents", staged.manifest, Hashing::Check); !ok)
        return with_context(SWAP_FAILED, ok.error());
    // An exchange needs both paths to exist on one filesystem; neither name is absent in between.
    if (::renameat2(AT_FDCWD, staged.app.c_str(), AT_FDCWD, staged.bundle.c_str(), RENAME_EXCHANGE) != 0)
        return os_error(SWAP_FAILED, errno);
    return base::ok();
}

base::Result<void> restart_into(const StagedBundle& staged) {
    TRY(swap_in(staged));

    std::vector<std::string> env;
    // A process started by the relaunch script inherits these two names, so old values are dropped
    // before the new ones go in.
    for (char** e = environ; *e; ++e) {
        std::string_view v = *e;
        if (!v.starts_with("KESTRIN_PID=") && !v.starts_with("KESTRIN_BUNDLE="))
            env.emplace_back(v);
    }
    env.push_back("KESTRIN_PID=" + std::to_string(::getpid()));
    env.push_back("KESTRIN_BUNDLE=" + staged.bundle.string());
    // These pointers reach into env's strings, so env must be complete before they are taken.
    std::vector<char*> envp;
    for (auto& s : env)
        envp.push_back(s.data());
    envp.push_back(nullptr);
    std::string script(RELAUNCH_SCRIPT);
    char sh[] = "/bin/sh", dash_c[] = "-c";
    char* argv[] = {sh, dash_c, script.data(), nullptr};

    posix_spawn_file_actions_t actions;
    posix_spawnattr_t attr;
    posix_spawn_file_actions_init(&actions);
    posix_spawnattr_init(&attr);
    for (int fd : {0, 1, 2})
        posix_spawn_file_actions_addopen(&actions, fd, "/dev/null", fd == 0 ? O_RDONLY : O_WRONLY, 0);
    // Its own session, so the end of this process (or its terminal) doesn't take it along.
    posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETSID);
    pid_t pid = 0;
    int rc = ::posix_spawn(&pid, sh, &actions, &attr, argv, envp.data());
    posix_spawn_file_actions_destroy(&actions);
    posix_spawnattr_destroy(&attr);
    // posix_spawn returns the error number itself instead of setting errno.
    if (rc != 0)
        return os_error("could not schedule the updated Kestrin", rc);
    return base::ok();
}

} // namespace kestrin_desktop::updater::platform
