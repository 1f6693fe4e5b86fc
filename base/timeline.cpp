#include "base/timeline.hpp"

#include <fcntl.h>
#include <pthread.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <ctime>

namespace base::timeline {

namespace {

// The first mark reads the environment once for the process's life: the file's descriptor, or
// -1 when marks are off.
int timeline_fd() {
    static const int fd = [] {
        const char* path = std::getenv("KESTRIN_TIMELINE");
        return path && *path ? ::open(path, O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0600) : -1;
    }();
    return fd;
}

} // namespace

bool on() { return timeline_fd() >= 0; }

void mark(std::string_view what) {
    const int out = timeline_fd();
    if (out < 0)
        return;
    timespec now{};
    ::clock_gettime(CLOCK_MONOTONIC, &now);
    char thread[16] = "?";
    ::pthread_getname_np(::pthread_self(), thread, sizeof thread);
    timespec cpu{};
    ::clock_gettime(CLOCK_THREAD_CPUTIME_ID, &cpu);
    char line[256];
    int n = std::snprintf(line, sizeof line, "%lld.%03ld %lld.%03ld %s %.*s\n",
                          static_cast<long long>(now.tv_sec) * 1000 + now.tv_nsec / 1'000'000,
                          (now.tv_nsec / 1000) % 1000,
                          static_cast<long long>(cpu.tv_sec) * 1000 + cpu.tv_nsec / 1'000'000,
                          (cpu.tv_nsec / 1000) % 1000, thread, static_cast<int>(what.size()), what.data());
    if (n <= 0)
        return;
    if (n >= static_cast<int>(sizeof line)) {
        n = sizeof line;
        line[n - 1] = '\n';
    }
    // One write per line: O_APPEND keeps lines from several threads and processes whole.
    (void)!::write(out, line, static_cast<std::size_t>(n));
}

} // namespace base::timeline
