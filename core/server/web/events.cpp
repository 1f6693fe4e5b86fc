// The change-event stream: one "data: changed" per burst of changes, a ping after a quiet
// spell, until the client goes away.

#include <poll.h>
#include <sys/socket.h>

#include <algorithm>
#include <atomic>
#include <climits>
#include <cstdint>
#include <thread>

#include "core/server/core.hpp"
#include "core/server/web.hpp"
#include "core/server/web/handler.hpp"
#include "core/server/web/text.hpp"

namespace kestrin_core::server::web {

namespace {

std::atomic<std::int64_t> ping_ms{25'000};
// A stream tells of a change at once, then of later ones at most this often: a burst of
// changes makes a client fetch a handful of times, not once per change.
constexpr std::chrono::milliseconds SPACING{500};

constexpr std::string_view HEAD = "HTTP/1.1 200 OK\r\n"
                                  "Content-Type: text/event-stream\r\n"
                                  "Cache-Control: no-store\r\n"
                                  "Access-Control-Allow-Origin: *\r\n"
                                  "Connection: keep-alive\r\n"
                                  "\r\n"
                                  ": connected\n\n";
static_assert(HEAD.size() == 146);

// Waits up to `timeout_ms` for a change or for the client; false once the client has gone.
// Bytes the client sends are read and dropped.
bool wait(int client, int changes, std::int64_t timeout_ms) {
    pollfd p[2] = {{changes, POLLIN, 0}, {client, POLLIN | POLLRDHUP, 0}};
    int ready = ::poll(p, 2, static_cast<int>(std::min<std::int64_t>(timeout_ms, INT32_MAX)));
    if (ready <= 0 || !p[1].revents)
        return true;
    if (p[1].revents & (POLLRDHUP | POLLHUP | POLLERR))
        return false;
    char sink[512];
    return ::recv(client, sink, sizeof sink, MSG_DONTWAIT) != 0;
}

} // namespace

void set_ping_interval(std::chrono::milliseconds interval) { ping_ms.store(interval.count()); }

void serve_events(const std::shared_ptr<Core>& core, Exchange& ex, const std::string& token) {
    auto [wake, changes] = changes::channel();
    if (changes.fd() < 0)
        return ex.respond(503, {}, {}); // no descriptor left to wait on
    core->listen(wake);
    Site::Stream registered(ex.site(), wake);
    int fd = ex.take_connection();
    if (!send_all(fd, HEAD))
        return;
    using Clock = std::chrono::steady_clock;
    auto ping = [] { return std::chrono::milliseconds(ping_ms.load()); };
    auto next_ping = Clock::now() + ping();
    auto last_event = Clock::time_point::min();
    for (;;) {
        auto left = std::chrono::duration_cast<std::chrono::milliseconds>(next_ping - Clock::now());
        if (!wait(fd, changes.fd(), std::max<std::int64_t>(left.count(), 0)))
            return; // the client has gone: its slot frees now, not at the next ping
        auto arrived = changes.take();
        if (!arrived && Clock::now() < next_ping)
            continue; // the client sent something, which a stream ignores
        if (arrived) {
            auto due = last_event + SPACING;
            if (last_event != Clock::time_point::min() && Clock::now() < due) {
                std::this_thread::sleep_until(due);
                changes.take(); // those that came meanwhile join this one
            }
        }
        if (ex.site().stopped())
            return;
        // A stream opened under a token ends once that token no longer opens the API.
        auto config = load_config(core->home());
        if (!config || !config->enabled || !text::same_secret(config->token, token))
            return;
        if (!send_all(fd, arrived ? std::string_view("data: changed\n\n") : std::string_view(": ping\n\n")))
            return;
        next_ping = Clock::now() + ping();
        if (arrived)
            last_event = Clock::now();
    }
}

} // namespace kestrin_core::server::web
