// Starting and stopping web access: the listening socket, the accept loop on the thread
// "kestrin-web" handing connections to their workers, and the stop that waits for the port to free.

#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <pthread.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <system_error>
#include <thread>
#include <vector>

#include "base/os_error.hpp"
#include "core/server/core.hpp"
#include "core/server/web.hpp"
#include "core/server/web/connection.hpp"
#include "core/server/web/exchange.hpp"

namespace kestrin_core::server::web {

namespace {

using Clock = std::chrono::steady_clock;

// One address to bind, held by value. sockaddr_storage has room for IPv4 and IPv6 alike, and `len`
// tells bind how much of it counts.
struct Address {
    sockaddr_storage addr{};
    socklen_t len = 0;
    int family = AF_UNSPEC;
};

// The addresses `bind` names with `port`; a bracketed IPv6 address is taken without brackets.
Result<std::vector<Address>> resolve(std::string_view bind, std::uint16_t port,
                                     const std::string& addr_text) {
    std::string host(bind);
    // getaddrinfo doesn't take the brackets: "[::1]" becomes "::1".
    if (host.size() >= 2 && host.front() == '[' && host.back() == ']')
        host = host.substr(1, host.size() - 2);
    addrinfo hints{};
    hints.ai_family = AF_UNSPEC;
    hints.ai_socktype = SOCK_STREAM;
    // With a null host, AI_PASSIVE yields the wildcard address, so an empty `bind` listens on all
    // interfaces. AI_NUMERICSERV skips the lookup of service names, as the port is already a
    // number.
    hints.ai_flags = AI_PASSIVE | AI_NUMERICSERV;
    addrinfo* found = nullptr;
    auto service = std::to_string(port);
    int rc = ::getaddrinfo(host.empty() ? nullptr : host.c_str(), service.c_str(), &hints, &found);
    if (rc != 0) {
        // EAI_SYSTEM only says that the reason is in errno, which has to be read before another
        // call changes it.
        std::string why = rc == EAI_SYSTEM ? base::os_error_text(errno) : ::gai_strerror(rc);
        return Error::new_with(Code::WebFailed, "couldn't listen on " + addr_text + ": " + why);
    }
    std::vector<Address> out;
    // The entries are copied because `ai_addr` points into the list that is freed below.
    for (auto* ai = found; ai; ai = ai->ai_next) {
        Address a;
        std::memcpy(&a.addr, ai->ai_addr, ai->ai_addrlen);
        a.len = ai->ai_addrlen;
        a.family = ai->ai_family;
        out.push_back(a);
    }
    ::freeaddrinfo(found);
    return out;
}

// A listening socket on `a`, or the errno of the failure.
Fd listen_on(const Address& a, int& err, bool listen_too = true) {
    Fd fd(::socket(a.family, SOCK_STREAM | SOCK_CLOEXEC, 0));
    if (!fd.valid()) {
        // The errno is saved while it is fresh, since the caller reports it after this function
        // has returned.
        err = errno;
        return {};
    }
    // SO_REUSEADDR lets the bind succeed while finished connections of an earlier run are still in
    // TIME_WAIT on the port.
    int one = 1;
    ::setsockopt(fd.get(), SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
    // wait_for_port passes false for `listen_too`: a bind already shows whether the port is free,
    // and clients can't connect to a socket that doesn't listen.
    if (::bind(fd.get(), reinterpret_cast<const sockaddr*>(&a.addr), a.len) < 0 ||
        (listen_too && ::listen(fd.get(), SOMAXCONN) < 0)) {
        // Must come before the return, where `fd` closes its socket and may overwrite errno.
        err = errno;
        return {};
    }
    return fd;
}

// A short answer written by the accept thread itself, which can't wait on the client.
void refuse(Fd fd, std::string_view status, std::string_view message) {
    // The JSON is put together by hand; quotes, backslashes and control characters are dropped
    // from the message, so nothing in it needs escaping.
    std::string body = R"({"error":{"code":"internal","message":)";
    body += '"';
    for (char c : message)
        if (c != '"' && c != '\\' && static_cast<unsigned char>(c) >= 0x20)
            body += c;
    body += "\"}}";
    std::string answer = "HTTP/1.1 " + std::string(status) +
                         "\r\nContent-Type: application/json\r\nAccess-Control-Allow-Origin: *\r\n"
                         "Connection: close\r\nContent-Length: " +
                         std::to_string(body.size()) + "\r\n\r\n" + body;
    (void)::send(fd.get(), answer.data(), answer.size(), MSG_NOSIGNAL | MSG_DONTWAIT);
    ::shutdown(fd.get(), SHUT_WR);
    // Unread request bytes at close would reset the connection and could drop the answer.
    char sink[4096];
    // Bounded to 16 reads of 4096 bytes, 64 KiB in all, so a client that keeps sending can't hold
    // up the accept thread.
    for (int i = 0; i < 16 && ::recv(fd.get(), sink, sizeof sink, MSG_DONTWAIT) > 0; ++i) {
    }
}

// Both descriptors are borrowed: the Server owns them and has to keep them open until it has
// joined this thread.
void accept_loop(int listener, int wake, std::shared_ptr<Connections> connections) {
    ::pthread_setname_np(::pthread_self(), "kestrin-web");
    for (;;) {
        pollfd p[2] = {{listener, POLLIN, 0}, {wake, POLLIN, 0}};
        if (::poll(p, 2, -1) < 0) {
            if (errno == EINTR)
                continue;
            return;
        }
        // Looked at before the listener, so a stop wins over connections still waiting. The
        // eventfd is never read here and stays readable.
        if (p[1].revents)
            return;
        Fd conn(::accept4(listener, nullptr, nullptr, SOCK_CLOEXEC | SOCK_NONBLOCK));
        if (!conn.valid()) {
            // The connection that couldn't be accepted stays queued and poll would report it again
            // at once; the pause keeps the loop from spinning.
            if (errno == EMFILE || errno == ENFILE || errno == ENOBUFS || errno == ENOMEM)
                std::this_thread::sleep_for(std::chrono::milliseconds(10)); // let connections end
            continue;
        }
        int one = 1;
        ::setsockopt(conn.get(), IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
        // add takes the connection or gives it back; a valid descriptor in return means it was
        // turned down and is answered here.
        if (auto refused = connections->add(std::move(conn)); refused.valid())
            refuse(std::move(refused), "503 Service Unavailable", "too many open connections; try again");
    }
}

// A running web access; destroying it is the stop. It owns the listener, the eventfd that ends the
// accept loop and the accept thread, and shares the site and the connections with others.
class Server final : public Running {
  public:
    Server(std::string addr, std::uint16_t port, Address bound, Fd listener, Fd wake,
           std::shared_ptr<Site> site, std::shared_ptr<Connections> connections)
        : addr_(std::move(addr)), port_(port), bound_(bound), listener_(std::move(listener)),
          wake_(std::move(wake)), site_(std::move(site)), connections_(std::move(connections)) {}

    // The order matters. The thread is joined first, so nothing polls the listener when it closes
    // and no connection is added after connections_->stop(). The listener closes before
    // wait_for_port, whose bind it would otherwise block. If start() threw, there is no thread to
    // join and the remaining steps still run.
    ~Server() override {
        std::uint64_t one = 1;
        (void)!::write(wake_.get(), &one, sizeof one);
        if (thread_.joinable())
            thread_.join();
        listener_.reset();
        site_->stop();
        connections_->stop();
        wait_for_port();
    }

    // Kept out of the constructor so that, when the thread can't be created, a complete object
    // exists whose destructor cleans up.
    void start() { thread_ = std::thread(accept_loop, listener_.get(), wake_.get(), connections_); }

  private:
    // A restart on the same port right after the stop must find it free.
    void wait_for_port() {
        auto first = Clock::now();
        for (;;) {
            int err = 0;
            // The probing socket is a temporary and closes at the end of this condition, so the
            // probe itself doesn't keep the port.
            if (listen_on(bound_, err, false).valid())
                return;
            // Gives up silently: a port that stays taken delays the stop by about two seconds but
            // doesn't fail it.
            if (Clock::now() - first >= std::chrono::seconds(2))
                return;
            poke_loopback();
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
    }

    // A connection to our port on this machine, closed at once.
    void poke_loopback() {
        Address a;
        // Aims at loopback in the family of the bound address, whichever address was bound.
        if (bound_.family == AF_INET6) {
            auto* s = reinterpret_cast<sockaddr_in6*>(&a.addr);
            s->sin6_family = AF_INET6;
            s->sin6_port = htons(port_);
            s->sin6_addr = in6addr_loopback;
            a.len = sizeof *s;
        } else {
            auto* s = reinterpret_cast<sockaddr_in*>(&a.addr);
            s->sin_family = AF_INET;
            s->sin_port = htons(port_);
            s->sin_addr.s_addr = htonl(INADDR_LOOPBACK);
            a.len = sizeof *s;
        }
        Fd fd(::socket(bound_.family == AF_INET6 ? AF_INET6 : AF_INET,
                       SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0));
        if (!fd.valid())
            return;
        // The socket is non-blocking, so connect normally reports EINPROGRESS; the poll then waits
        // at most 100 ms for the outcome, which isn't looked at.
        if (::connect(fd.get(), reinterpret_cast<const sockaddr*>(&a.addr), a.len) < 0 &&
            errno == EINPROGRESS) {
            pollfd p{fd.get(), POLLOUT, 0};
            ::poll(&p, 1, 100);
        }
    }

    std::string addr_;
    std::uint16_t port_;
    // The candidate that start() managed to bind; wait_for_port tries this same address again.
    Address bound_;
    Fd listener_;
    Fd wake_;
    std::shared_ptr<Site> site_;
    std::shared_ptr<Connections> connections_;
    std::thread thread_;
};

} // namespace

Result<std::unique_ptr<Running>> start(std::shared_ptr<Core> core, const Config& config,
                                       const std::optional<std::filesystem::path>& web_dir) {
    std::string addr = config.bind + ":" + std::to_string(config.port);
    // Port 0 would make the kernel choose a port that the caller doesn't know.
    if (config.port == 0)
        return Error::new_with(Code::WebFailed,
                               "couldn't listen on " + addr + ": the port must be from 1 to 65535");
    auto candidates = TRY(resolve(config.bind, config.port, addr));
    Fd listener;
    Address bound;
    // Used as the reason if there is no candidate to try; otherwise the last failed attempt
    // overwrites it.
    int err = EADDRNOTAVAIL;
    // The first address that binds is the only one used: a name with an IPv6 and an IPv4 address
    // listens on just one of them.
    for (const auto& a : candidates) {
        listener = listen_on(a, err);
        if (listener.valid()) {
            bound = a;
            break;
        }
    }
    if (!listener.valid())
        return Error::new_with(Code::WebFailed,
                               "couldn't listen on " + addr + ": " + base::os_error_text(err));
    // The write in the destructor must not block, hence EFD_NONBLOCK.
    Fd wake(::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK));
    if (!wake.valid())
        return Error::internal_owned(base::os_error_text(errno));
    auto site = std::make_shared<Site>(web_dir);
    auto connections = TRY(Connections::start(site, core));
    // From here on the server owns the sockets, so the error return below frees them through its
    // destructor.
    auto server = std::make_unique<Server>(std::move(addr), config.port, bound, std::move(listener),
                                           std::move(wake), std::move(site), std::move(connections));
    try {
        server->start();
    } catch (const std::system_error& e) {
        return Error::internal_owned(base::os_error_text(e.code().value()));
    }
    return std::unique_ptr<Running>(std::move(server));
}

} // namespace kestrin_core::server::web
