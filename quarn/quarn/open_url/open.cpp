#include "quarn/quarn/open_url/open_url.hpp"

#include <cerrno>
#include <condition_variable>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <string>
#include <thread>

#include <spawn.h>
#include <sys/wait.h>

extern char** environ;

namespace quarn::open_url {

namespace {

std::mutex openers_mutex;
std::condition_variable openers_done;
std::size_t openers_running = 0;

void report(const std::string& url, const OpenUrlError& e) {
    std::fprintf(stderr, "quarn: open_url(%s): %s\n", url.c_str(), e.message().c_str());
}

std::string exit_text(int status) {
    if (WIFEXITED(status))
        return "xdg-open exited with status " + std::to_string(WEXITSTATUS(status));
    if (WIFSIGNALED(status))
        return "xdg-open ended by signal " + std::to_string(WTERMSIG(status));
    return "xdg-open ended abnormally";
}

} // namespace

std::optional<OpenUrlError> open(std::string_view url) {
    if (url.empty())
        return OpenUrlError{OpenUrlError::Kind::Empty, {}};
    const unsigned char first = static_cast<unsigned char>(url.front());
    if (!((first >= 'a' && first <= 'z') || (first >= 'A' && first <= 'Z')))
        return OpenUrlError{OpenUrlError::Kind::Invalid, {}};
    std::string link(url);
    char program[] = "xdg-open";
    char* argv[] = {program, link.data(), nullptr};
    pid_t pid = 0;
    const int rc = posix_spawnp(&pid, program, nullptr, nullptr, argv, environ);
    if (rc != 0)
        return OpenUrlError{OpenUrlError::Kind::OpenFailed, std::string("xdg-open: ") + std::strerror(rc)};
    {
        const std::lock_guard lock(openers_mutex);
        ++openers_running;
    }
    // The opener may wait on the desktop for a while; the caller's thread never does.
    std::thread([pid, link = std::move(link)] {
        int status = 0;
        while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
        }
        if (!(WIFEXITED(status) && WEXITSTATUS(status) == 0))
            report(link, {OpenUrlError::Kind::OpenFailed, exit_text(status)});
        const std::lock_guard lock(openers_mutex);
        if (--openers_running == 0)
            openers_done.notify_all();
    }).detach();
    return std::nullopt;
}

void wait_for_openers() {
    std::unique_lock lock(openers_mutex);
    openers_done.wait(lock, [] { return openers_running == 0; });
}

} // namespace quarn::open_url
