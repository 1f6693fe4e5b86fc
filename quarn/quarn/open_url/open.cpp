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

// Bytes outside ASCII travel as upper-case %XX escapes: the opener and the browser behind it
// see one spelling of the link, whatever encoding they assume.
std::string escape_non_ascii(std::string_view url) {
    static constexpr char HEX[] = "0123456789ABCDEF";
    std::string out;
    out.reserve(url.size());
    for (const char ch : url) {
        const auto b = static_cast<unsigned char>(ch);
        if (b < 0x80) {
            out += ch;
        } else {
            out += '%';
            out += HEX[b >> 4];
            out += HEX[b & 15];
        }
    }
    return out;
}

} // namespace

std::optional<OpenUrlError> open(std::string_view url) {
    if (url.empty())
        return OpenUrlError{OpenUrlError::Kind::Empty, {}};
    const unsigned char first = static_cast<unsigned char>(url.front());
    if (!((first >= 'a' && first <= 'z') || (first >= 'A' && first <= 'Z')))
        return OpenUrlError{OpenUrlError::Kind::Invalid, {}};
    std::string link = escape_non_ascii(url);
    char program[] = "xdg-open";
    char* argv[] = {program, link.data(), nullptr};
    // A session of its own: the browser it may start outlives the program and never takes
    // the program's terminal or its signals.
    posix_spawnattr_t attr;
    posix_spawnattr_init(&attr);
    posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETSID);
    pid_t pid = 0;
    const int rc = posix_spawnp(&pid, program, nullptr, &attr, argv, environ);
    posix_spawnattr_destroy(&attr);
    if (rc != 0)
        return OpenUrlError{OpenUrlError::Kind::OpenFailed, std::string("xdg-open: ") + std::strerror(rc)};
    {
        const std::lock_guard lock(openers_mutex);
        ++openers_running;
    }
    // The opener may wait on the desktop (or the browser) for a while: the link counts as
    // opened once it started, and a later failure is only told on standard error.
    std::thread([pid, shown = std::string(url)] {
        int status = 0;
        while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
        }
        if (!(WIFEXITED(status) && WEXITSTATUS(status) == 0))
            report(shown, {OpenUrlError::Kind::OpenFailed, "no app opened it"});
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
