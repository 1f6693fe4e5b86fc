/*
 * Runs a helper program under a time limit and hands back its standard output and exit status. The
 * child writes into a pipe that is read to its end, and only then is the child reaped. One
 * deadline, set after the spawn, covers both phases. A child that outlasts it is killed and still
 * waited for, so no zombie remains.
 */
#include "core/server/web/child.hpp"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <thread>

#include "core/base.hpp"

extern char** environ;

namespace kestrin_core::server::web::child {

namespace {

using Clock = std::chrono::steady_clock;

constexpr std::size_t MAX_OUTPUT = 1 << 20;

struct FileActions {
    posix_spawn_file_actions_t a;
    FileActions() { posix_spawn_file_actions_init(&a); }
    ~FileActions() { posix_spawn_file_actions_destroy(&a); }
};

int millis_until(Clock::time_point deadline) {
    // Clamped at zero because poll takes a negative timeout as waiting without end.
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
    return left < 0 ? 0 : static_cast<int>(left);
}

// Waits for the child until the deadline; false when it is still running then.
bool reap(pid_t pid, Clock::time_point deadline, int& status) {
    for (;;) {
        pid_t r = ::waitpid(pid, &status, WNOHANG);
        if (r == pid)
            return true;
        if (r < 0 && errno != EINTR)
            return true; // not ours to wait for any more
        // Tested after waitpid, so a child that has already ended is reaped even if the deadline
        // has just passed.
        if (Clock::now() >= deadline)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
}

} // namespace

std::optional<Output> run(const std::string& program, const std::vector<std::string>& args,
                          std::chrono::milliseconds limit) {
    int fds[2];
    // Close-on-exec keeps both pipe ends out of the started program; it gets only the copy that
    // dup2 places on its standard output.
    if (::pipe2(fds, O_CLOEXEC) < 0)
        return std::nullopt;
    Fd read_end(fds[0]), write_end(fds[1]);

    FileActions actions;
    posix_spawn_file_actions_addopen(&actions.a, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_adddup2(&actions.a, write_end.get(), 1);
    posix_spawn_file_actions_addopen(&actions.a, 2, "/dev/null", O_WRONLY, 0);

    std::vector<char*> argv;
    argv.push_back(const_cast<char*>(program.c_str()));
    for (const auto& a : args)
        argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);

    pid_t pid;
    int rc = program.find('/') == std::string::npos
                 ? ::posix_spawnp(&pid, program.c_str(), &actions.a, nullptr, argv.data(), environ)
                 : ::posix_spawn(&pid, program.c_str(), &actions.a, nullptr, argv.data(), environ);
    // The spawn calls return their error number directly instead of setting errno.
    if (rc != 0)
        return std::nullopt;
    // While this process holds a write end open, the read loop can't see end of file, even after
    // the child exits.
    write_end.reset();

    auto deadline = Clock::now() + limit;
    Output out;
    bool timed_out = false;
    char buf[4096];
    for (;;) {
        pollfd p{read_end.get(), POLLIN, 0};
        int ready = ::poll(&p, 1, millis_until(deadline));
        if (ready < 0 && errno == EINTR)
            continue;
        if (ready <= 0) {
            // Zero from poll means the deadline passed. A poll error also ends the reading, but
            // leaves it to reap to decide whether the child is killed.
            timed_out = ready == 0;
            break;
        }
        ssize_t n = ::read(read_end.get(), buf, sizeof buf);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            break;
        // The size is tested before appending, so the text can pass the limit by up to 4095 bytes.
        // Further output is read and dropped, which keeps the child from blocking on a full pipe.
        if (out.text.size() < MAX_OUTPUT)
            out.text.append(buf, static_cast<std::size_t>(n));
    }

    int status = 0;
    if (timed_out || !reap(pid, deadline, status)) {
        ::kill(pid, SIGKILL);
        while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
        }
        // The text gathered before the kill stays in the result, so callers must look at `end`
        // before they rely on it.
        out.end = Output::End::Killed;
        return out;
    }
    // A child ended by a signal has no exit code and reports -1, so a test for a nonzero status
    // covers it too.
    out.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return out;
}

} // namespace kestrin_core::server::web::child
