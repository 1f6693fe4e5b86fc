// kestrin-desktop. This build has no window yet: it runs as the core host that the
// command-line tool starts with --background, serving until a `shutdown` request or a
// termination signal, and stops the core on its way out.

#include <pthread.h>
#include <signal.h>

#include <atomic>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "app/args.hpp"
#include "app/bridge/host.hpp"
#include "core/home.hpp"

namespace {

// Stands in for the framework's event loop: the main thread waits here until the run ends.
class RunLoop {
  public:
    void quit() {
        {
            std::lock_guard lock(mutex_);
            done_ = true;
        }
        cv_.notify_all();
    }
    void run() {
        std::unique_lock lock(mutex_);
        cv_.wait(lock, [&] { return done_; });
    }

  private:
    std::mutex mutex_;
    std::condition_variable cv_;
    bool done_ = false;
};

template <class F>
void spawn_named(const char* name, const char* failure, F body) {
    try {
        std::thread([name, body = std::move(body)]() mutable {
            ::pthread_setname_np(::pthread_self(), name);
            body();
        }).detach();
    } catch (...) {
        std::fprintf(stderr, "%s\n", failure);
        std::abort();
    }
}

} // namespace

int main(int argc, char** argv) {
    using namespace kestrin_desktop;
    using namespace kestrin_desktop::bridge;
    auto args = scan_args(std::vector<std::string>(argv + 1, argv + argc));
    auto home = kestrin_core::default_home();

    if (args.fixture == FixtureChoice::None) {
        switch (probe_running_core(home)) {
        case Probe::Opened:
            return 0;
        case Probe::Refused:
            if (args.background) {
                std::fprintf(stderr, "kestrin-desktop: a core is already running for %s\n", home.c_str());
                return 0;
            }
            break;
        case Probe::None:
            break;
        }
    }
    if (!args.background) {
        std::fputs("kestrin-desktop: this build has no window yet; run it with --background\n", stderr);
        return 1;
    }

    // Termination signals end the run like a quit, so the core stops and removes its socket.
    sigset_t quit_signals;
    sigemptyset(&quit_signals);
    sigaddset(&quit_signals, SIGINT);
    sigaddset(&quit_signals, SIGTERM);
    sigaddset(&quit_signals, SIGHUP);
    pthread_sigmask(SIG_BLOCK, &quit_signals, nullptr); // every later thread inherits the mask

    // Never destroyed: a thread that ends the run may still be returning from quit() while the
    // process exits.
    static RunLoop& loop = *new RunLoop;
    static RunLoop& hosting_done = *new RunLoop; // the hosting thread has filled the slot, or given up
    // The core couldn't be hosted (a damaged library, a locked home): the run is a failure, so
    // whoever started the program learns of it from the exit status too.
    static std::atomic<bool> hosting_failed{false};
    spawn_named("kestrin-signals", "spawn the signal thread", [quit_signals] {
        int sig;
        sigwait(&quit_signals, &sig);
        loop.quit();
    });
    if (args.fixture == FixtureChoice::None) {
        spawn_named("kestrin-host", "spawn the host thread", [home] {
            struct Done {
                ~Done() { hosting_done.quit(); }
            } done;
            auto outcome = host_core(home, {[] {}, [] { loop.quit(); }});
            if (!outcome.client) {
                // Without a window there is no sample library to fall back on: say why and end.
                std::fprintf(stderr, "kestrin-desktop: %s\n", outcome.failure.c_str());
                hosting_failed.store(true);
                loop.quit();
                return;
            }
            std::lock_guard lock(hosted_slot().mutex);
            if (!hosted_slot().hosted) {
                // Another process won the home between the probe and the bind.
                std::fprintf(stderr, "kestrin-desktop: a core is already running for %s\n", home.c_str());
                loop.quit();
            }
        });
    }
    loop.run();
    if (args.fixture == FixtureChoice::None)
        hosting_done.run();

    std::optional<kestrin_core::server::Hosted> hosted;
    {
        std::lock_guard lock(hosted_slot().mutex);
        hosted.swap(hosted_slot().hosted);
    }
    if (hosted) {
        if (auto stopped = std::move(*hosted).stop(); !stopped)
            std::fprintf(stderr, "kestrin-desktop: the core didn't stop cleanly: %s\n",
                         stopped.error().message.c_str());
    }
    return hosting_failed.load() ? 1 : 0;
}
