#pragma once
// A UDP forwarder for tests of the hub's transport: sits between one client and a server on
// loopback and passes, delays or black-holes datagrams, in both directions or only in the
// server's. It also notes each new connection attempt the client starts, so that tests can
// watch dials and their spacing.

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <deque>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "core/net/addr.hpp"

namespace kestrin_core::hub::testing {

class UdpForwarder {
  public:
    using Clock = std::chrono::steady_clock;
    // Pass: everything goes on. BlackHole: nothing does. DropToClient: the client's datagrams
    // reach the server, but none of the server's come back.
    enum class Mode { Pass, BlackHole, DropToClient };

    explicit UdpForwarder(std::uint16_t server_port) {
        front_ = bound_socket();
        back_ = bound_socket();
        sockaddr_in server{};
        server.sin_family = AF_INET;
        server.sin_port = htons(server_port);
        server.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        ::connect(back_, reinterpret_cast<sockaddr*>(&server), sizeof server);
        sockaddr_in me{};
        socklen_t len = sizeof me;
        ::getsockname(front_, reinterpret_cast<sockaddr*>(&me), &len);
        port_ = ntohs(me.sin_port);
        thread_ = std::thread([this] { run(); });
    }
    ~UdpForwarder() {
        stop_ = true;
        thread_.join();
        ::close(front_);
        ::close(back_);
    }

    net::SocketAddr addr() const { return net::SocketAddr::v4({127, 0, 0, 1}, port_); }
    void set_mode(Mode m) { mode_ = m; }
    // Every datagram waits this long before it goes on.
    void set_delay(std::chrono::milliseconds d) { delay_ms_ = static_cast<int>(d.count()); }
    // Datagrams from the client to the server that were passed on.
    int forwarded() const { return forwarded_; }
    // The largest datagram seen either way that begins with an Initial packet (the handshake's
    // first flights), and the largest that begins with a short header (after the handshake).
    std::size_t largest_initial() const { return largest_initial_; }
    std::size_t largest_short() const { return largest_short_; }
    // When the client began each connection attempt it made, whatever the mode let through.
    std::vector<Clock::time_point> attempts() const {
        std::lock_guard lock(mu_);
        return attempts_;
    }

  private:
    struct Held {
        Clock::time_point due;
        bool to_server;
        std::string data;
    };

    static int bound_socket() {
        int fd = ::socket(AF_INET, SOCK_DGRAM, 0);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        ::bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a);
        int size = 4 << 20;
        ::setsockopt(fd, SOL_SOCKET, SO_RCVBUF, &size, sizeof size);
        return fd;
    }

    // A QUIC v1 Initial without a token opens a new attempt; its destination connection id,
    // chosen at random by the client, tells a repeat of it from the next attempt. (The Initial
    // that answers a retry carries the retry's token.)
    void note_attempt(const char* p, std::size_t n, Clock::time_point now) {
        const auto* b = reinterpret_cast<const std::uint8_t*>(p);
        if (n < 7 || (b[0] & 0xf0) != 0xc0 || b[1] != 0 || b[2] != 0 || b[3] != 0 || b[4] != 1)
            return;
        std::size_t at = 5;
        std::size_t dcid_len = b[at++];
        if (at + dcid_len + 1 > n)
            return;
        std::string dcid(p + at, dcid_len);
        at += dcid_len;
        at += 1 + b[at]; // source connection id
        if (at >= n || b[at] != 0)
            return; // a token: the answer to a retry
        std::lock_guard lock(mu_);
        if (seen_.insert(dcid).second)
            attempts_.push_back(now);
    }

    void deliver(const Held& h) {
        if (h.to_server) {
            ::send(back_, h.data.data(), h.data.size(), MSG_DONTWAIT);
            forwarded_++;
        } else if (have_client_) {
            ::sendto(front_, h.data.data(), h.data.size(), MSG_DONTWAIT,
                     reinterpret_cast<sockaddr*>(&client_), sizeof client_);
        }
    }

    void run() {
        std::vector<char> buf(65536);
        while (!stop_) {
            pollfd fds[2] = {{front_, POLLIN, 0}, {back_, POLLIN, 0}};
            ::poll(fds, 2, 5);
            auto now = Clock::now();
            for (int i = 0; i < 2; ++i) {
                if (!(fds[i].revents & POLLIN))
                    continue;
                sockaddr_in from{};
                socklen_t len = sizeof from;
                auto n = ::recvfrom(fds[i].fd, buf.data(), buf.size(), MSG_DONTWAIT,
                                    reinterpret_cast<sockaddr*>(&from), &len);
                if (n <= 0)
                    continue;
                auto size = static_cast<std::size_t>(n);
                auto first = static_cast<std::uint8_t>(buf[0]);
                auto& largest = (first & 0xf0) == 0xc0 ? largest_initial_ : largest_short_;
                if (!(first & 0x80) || (first & 0xf0) == 0xc0)
                    largest = std::max<std::size_t>(largest, size);
                bool to_server = i == 0;
                if (to_server) {
                    client_ = from;
                    have_client_ = true;
                    note_attempt(buf.data(), static_cast<std::size_t>(n), now);
                }
                auto mode = mode_.load();
                if (mode == Mode::BlackHole || (mode == Mode::DropToClient && !to_server))
                    continue;
                held_.push_back({now + std::chrono::milliseconds(delay_ms_.load()), to_server,
                                 std::string(buf.data(), static_cast<std::size_t>(n))});
            }
            while (!held_.empty() && held_.front().due <= now) {
                deliver(held_.front());
                held_.pop_front();
            }
        }
    }

    int front_ = -1, back_ = -1;
    std::uint16_t port_ = 0;
    sockaddr_in client_{};
    bool have_client_ = false;
    std::deque<Held> held_;
    std::atomic<Mode> mode_{Mode::Pass};
    std::atomic<int> delay_ms_{0};
    std::atomic<int> forwarded_{0};
    std::atomic<std::size_t> largest_initial_{0}, largest_short_{0};
    std::atomic<bool> stop_{false};
    mutable std::mutex mu_;
    std::set<std::string> seen_;
    std::vector<Clock::time_point> attempts_;
    std::thread thread_;
};

} // namespace kestrin_core::hub::testing
