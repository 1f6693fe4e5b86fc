#include "base/timeline.hpp"

#include <fcntl.h>
#include <pthread.h>
#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <mutex>

namespace base::timeline {

namespace {

// -2 until the first mark reads the environment, then the file's descriptor or -1 for off.
std::atomic<int> timeline_sink{-2};

int open_timeline_sink() {
    static std::once_flag once;
    std::call_once(once, [] {
        const char* path = std::getenv("KESTRIN_TIMELINE");
        int fd = -1;
        if (path && *path)
            fd = ::open(path, O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0600);
        timeline_sink.store(fd, std::memory_order_release);
    });
    return timeline_sink.load(std::memory_order_acquire);
}

int timeline_fd() {
    const int fd = timeline_sink.load(std::memory_order_relaxed);
    return fd == -2 ? open_timeline_sink() : fd;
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
