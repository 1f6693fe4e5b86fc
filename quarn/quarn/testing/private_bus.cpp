/*
 * Runs a dbus-daemon and a test's programs as child processes. The constructor reads the daemon's
 * address from a pipe, and start() passes it to each program through the environment and keeps the
 * pid. Destruction ends the programs first, then the daemon they use.
 */
#include "quarn/quarn/testing/private_bus.hpp"

#include <cerrno>
#include <chrono>
#include <csignal>
#include <fstream>
#include <thread>

#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace quarn::testing {

namespace {

// Returns the child's pid, or 0 when it couldn't be started. An `out_fd` below 0 leaves standard
// output inherited.
pid_t spawn(const std::vector<std::string>& args, const std::vector<std::string>& extra_env, int out_fd,
            const std::string& err_path = {}) {
    std::vector<char*> argv;
    for (const std::string& a : args)
        argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    std::vector<std::string> env_text;
    // The inherited bus address (25 characters with its "=") is left out, so a child sees only the
    // one given in `extra_env`.
    for (char** e = environ; *e; ++e)
        if (std::string_view(*e).substr(0, 25) != "DBUS_SESSION_BUS_ADDRESS=")
            env_text.emplace_back(*e);
    env_text.insert(env_text.end(), extra_env.begin(), extra_env.end());
    std::vector<char*> envp;
    // Pointers are taken only once env_text is complete, as further growth could move the strings.
    for (std::string& e : env_text)
        envp.push_back(e.data());
    envp.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    if (out_fd >= 0)
        posix_spawn_file_actions_adddup2(&actions, out_fd, STDOUT_FILENO);
    // The daemon's complaints (it may not raise its file limit) go to a file, not the test's output.
    if (!err_path.empty())
        posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, err_path.c_str(),
                                         O_WRONLY | O_CREAT | O_TRUNC, 0600);
    pid_t pid = 0;
    const int rc = posix_spawnp(&pid, argv[0], &actions, nullptr, argv.data(), envp.data());
    posix_spawn_file_actions_destroy(&actions);
    return rc == 0 ? pid : 0;
}

// Asks with SIGTERM, polls for 200 × 10 ms (about 2 s), then kills. The guard matters: kill() with
// pid 0 would signal the test's own process group.
void end(pid_t pid) {
    if (pid <= 0)
        return;
    kill(pid, SIGTERM);
    for (int i = 0; i < 200; ++i) {
        if (waitpid(pid, nullptr, WNOHANG) == pid)
            return;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    kill(pid, SIGKILL);
    waitpid(pid, nullptr, 0);
}

} // namespace

PrivateBus::PrivateBus(const std::filesystem::path& dir) {
    const std::filesystem::path config = dir / "bus.conf";
    std::ofstream(config)
        << "<busconfig><type>session</type><listen>unix:dir=" << dir.string()
        << "</listen><auth>EXTERNAL</auth><policy context=\"default\"><allow send_destination=\"*\" "
           "eavesdrop=\"true\"/><allow eavesdrop=\"true\"/><allow own=\"*\"/></policy></busconfig>\n";
    int ends[2];
    if (pipe2(ends, O_CLOEXEC) != 0)
        return;
    daemon_ = spawn({"dbus-daemon", "--config-file=" + config.string(), "--nofork", "--print-address=1"}, {},
                    ends[1], (dir / "bus.err").string());
    // With our write end closed, a daemon that exits early gives end of file instead of a wait for
    // the timeout.
    close(ends[1]);
    std::string line;
    pollfd p{ends[0], POLLIN, 0};
    // The 10 s limit applies to each byte, not to the whole line.
    while (daemon_ && poll(&p, 1, 10000) > 0) {
        char c = 0;
        if (::read(ends[0], &c, 1) != 1 || c == '\n')
            break;
        line += c;
    }
    close(ends[0]);
    address_ = line;
}

PrivateBus::~PrivateBus() {
    end_programs();
    end(daemon_);
}

bool PrivateBus::start(const std::vector<std::string>& args, const std::filesystem::path& ready) {
    if (address_.empty())
        return false;
    const pid_t pid = spawn(args, {"DBUS_SESSION_BUS_ADDRESS=" + address_}, -1);
    if (!pid)
        return false;
    programs_.push_back(pid);
    for (int i = 0; i < 1000; ++i) {
        if (std::filesystem::exists(ready))
            return true;
        // The exited program is reaped here, so its pid is dropped: the system may reuse it, and
        // end_programs() must not signal a stranger.
        if (waitpid(pid, nullptr, WNOHANG) == pid) {
            programs_.pop_back();
            return false;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    // After 1000 × 10 ms the program may still be running; it stays in programs_ to be ended
    // later.
    return false;
}

void PrivateBus::signal_programs(int signal) const {
    for (const pid_t p : programs_)
        kill(p, signal);
}

void PrivateBus::end_programs() {
    for (const pid_t p : programs_)
        end(p);
    programs_.clear();
}

} // namespace quarn::testing
