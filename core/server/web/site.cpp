/*
 * Sends bytes to web clients and wakes the open streams when the site stops. Each Stream puts its
 * sender in the site's shared list when built and takes it out when destroyed. Both steps hold the
 * mutex that stop holds while waking them, so the Site must outlive its streams.
 */
#include <poll.h>
#include <sys/socket.h>

#include <cerrno>

#include "core/server/web/exchange.hpp"

namespace kestrin_core::server::web {

namespace {

// A client that takes nothing for this long is taken as gone.
constexpr int SEND_TIMEOUT_MS = 10'000;

} // namespace

// The flag is set before the lock is taken, so a stream that registers after the loop, and so gets
// no wake, can already see it.
void Site::stop() {
    stopped_.store(true, std::memory_order_release);
    std::lock_guard lock(mutex_);
    for (auto& s : streams_)
        s.send();
}

Site::Stream::Stream(Site& site, changes::Sender wake) : site_(site) {
    std::lock_guard lock(site_.mutex_);
    at_ = site_.streams_.insert(site_.streams_.end(), std::move(wake));
}

Site::Stream::~Stream() {
    std::lock_guard lock(site_.mutex_);
    site_.streams_.erase(at_);
}

bool send_all(int fd, std::string_view data) {
    while (!data.empty()) {
        // MSG_DONTWAIT turns a full buffer into EAGAIN, so waiting happens in poll under its
        // timeout; MSG_NOSIGNAL makes a closed peer an error instead of a SIGPIPE.
        ssize_t n = ::send(fd, data.data(), data.size(), MSG_NOSIGNAL | MSG_DONTWAIT);
        if (n > 0) {
            data.remove_prefix(static_cast<std::size_t>(n));
            continue;
        }
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
            pollfd p{fd, POLLOUT, 0};
            int ready = ::poll(&p, 1, SEND_TIMEOUT_MS);
            if (ready < 0 && errno == EINTR)
                continue;
            if (ready <= 0)
                return false;
            continue;
        }
        return false;
    }
    return true;
}

} // namespace kestrin_core::server::web
