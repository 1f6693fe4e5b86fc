/*
 * Runs posted work on a single thread that owns the sd-bus connection. post starts the thread if
 * needed, queues the work and writes to an eventfd; the loop in run takes the whole queue, runs
 * it, lets sd-bus process its messages, then sleeps in poll until either has more. owner_ guards
 * which worker is current, and the worker's own mutex guards its queue and stop flag.
 */
#include "quarn/quarn/portal/bus.hpp"

#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <deque>
#include <mutex>
#include <thread>
#include <utility>

#include <poll.h>
#include <pthread.h>
#include <sys/eventfd.h>
#include <systemd/sd-bus.h>
#include <time.h>
#include <unistd.h>

#include "base/fd.hpp"

namespace quarn::portal {

struct Bus::Thread {
    std::mutex mutex;
    std::deque<std::function<void(sd_bus*)>> work;
    bool stopping = false;
    // Nudges add up in the counter, so several posts may cause one wake, and a nudge sent before
    // poll starts isn't lost.
    base::Fd wake{eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK)};
    std::thread thread;
    std::string address;

    void nudge() {
        const std::uint64_t one = 1;
        (void)!write(wake.get(), &one, sizeof one);
    }

    sd_bus* connect() {
        sd_bus* bus = nullptr;
        if (address.empty()) {
            if (sd_bus_open_user(&bus) < 0)
                return nullptr;
            return bus;
        }
        if (sd_bus_new(&bus) < 0)
            return nullptr;
        // Declares the peer to be a message bus, so that starting the connection also registers
        // with it and gets a unique name.
        if (sd_bus_set_address(bus, address.c_str()) < 0 || sd_bus_set_bus_client(bus, 1) < 0 ||
            sd_bus_start(bus) < 0) {
            sd_bus_unref(bus);
            return nullptr;
        }
        return bus;
    }

    void run() {
        pthread_setname_np(pthread_self(), "quarn-dbus");
        sd_bus* bus = nullptr;
        bool tried = false;
        for (;;) {
            std::deque<std::function<void(sd_bus*)>> batch;
            bool stop = false;
            {
                // The lock covers only the swap. Work runs without it and may post more, which
                // lands in the next batch.
                const std::lock_guard lock(mutex);
                batch.swap(work);
                stop = stopping;
            }
            for (auto& w : batch) {
                // Connects only when there is work to run. After a failure the rest of the batch
                // gets null, and the next batch tries again.
                if (!bus && !tried) {
                    bus = connect();
                    tried = bus == nullptr; // one failed attempt per batch, not per call
                }
                w(bus);
            }
            tried = false;
            if (bus) {
                int r = 0;
                // Processes until nothing is left, because messages sd-bus has already read into
                // memory wouldn't make the socket readable in poll.
                while ((r = sd_bus_process(bus, nullptr)) > 0) {
                }
                if (r < 0) {
                    // The bus went away; what waited on it hears nothing more.
                    sd_bus_flush_close_unref(bus);
                    bus = nullptr;
                }
            }
            if (stop) {
                const std::lock_guard lock(mutex);
                if (work.empty())
                    break;
                continue;
            }
            pollfd fds[2] = {{wake.get(), POLLIN, 0}, {-1, 0, 0}};
            int timeout = -1;
            if (bus) {
                fds[1].fd = sd_bus_get_fd(bus);
                fds[1].events = static_cast<short>(sd_bus_get_events(bus));
                std::uint64_t until = 0;
                if (sd_bus_get_timeout(bus, &until) >= 0 && until != UINT64_MAX) {
                    timespec now{};
                    clock_gettime(CLOCK_MONOTONIC, &now);
                    const std::uint64_t now_us =
                        std::uint64_t(now.tv_sec) * 1000000u + std::uint64_t(now.tv_nsec) / 1000u;
                    // Rounds up to whole milliseconds so poll doesn't wake just before the
                    // deadline: 1500 microseconds left give 2. A deadline already past gives 0.
                    timeout = until <= now_us ? 0 : int((until - now_us + 999) / 1000);
                }
            }
            if (poll(fds, bus ? 2 : 1, timeout) > 0 && (fds[0].revents & POLLIN)) {
                std::uint64_t n = 0;
                (void)!read(wake.get(), &n, sizeof n);
            }
        }
        if (bus)
            sd_bus_flush_close_unref(bus);
    }
};

Bus::Bus(std::string address) : address_(std::move(address)) {}

Bus::~Bus() { stop(); }

Bus& Bus::session() {
    static Bus bus;
    return bus;
}

bool Bus::session_configured() {
    if (const char* address = std::getenv("DBUS_SESSION_BUS_ADDRESS"); address && *address)
        return true;
    const char* runtime = std::getenv("XDG_RUNTIME_DIR");
    return runtime && *runtime && access((std::string(runtime) + "/bus").c_str(), F_OK) == 0;
}

void Bus::post(std::function<void(sd_bus*)> work) {
    // Held until the work is queued, so stop can't take the worker away between choosing it and
    // handing it the work.
    const std::lock_guard lock(owner_);
    if (!thread_) {
        thread_ = std::make_shared<Thread>();
        thread_->address = address_;
        // The worker holds its record too: stopped from its own work, it outlives the bus.
        thread_->thread = std::thread([t = thread_] { t->run(); });
    }
    {
        const std::lock_guard inner(thread_->mutex);
        thread_->work.push_back(std::move(work));
    }
    thread_->nudge();
}

void Bus::stop() {
    std::shared_ptr<Thread> t;
    {
        const std::lock_guard lock(owner_);
        // Taken out under the lock but joined after it is released: work still running may call
        // post, which needs owner_ and then starts a new worker.
        t = std::move(thread_);
    }
    if (!t)
        return;
    {
        const std::lock_guard lock(t->mutex);
        t->stopping = true;
    }
    t->nudge();
    // A thread can't join itself, so a stop called from posted work lets the thread finish alone.
    if (t->thread.get_id() == std::this_thread::get_id())
        t->thread.detach();
    else
        t->thread.join();
}

std::string sender_path_part(std::string_view unique_name) {
    if (!unique_name.empty() && unique_name.front() == ':')
        unique_name.remove_prefix(1);
    std::string out(unique_name);
    for (char& c : out)
        if (c == '.')
            c = '_';
    return out;
}

} // namespace quarn::portal
