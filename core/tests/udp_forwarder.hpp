#pragma once
// A UDP forwarder for tests of the hub's transport: sits between one client and a server on
// loopback and passes, delays or black-holes datagrams in either direction.

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <deque>
#include <thread>

#include "core/hub/addr.hpp"

namespace kestrin_core::hub::testing {

class UdpForwarder {
  public:
    enum class Mode { Pass, BlackHole };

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

    SocketAddr addr() const { return SocketAddr::v4({127, 0, 0, 1}, port_); }
    void set_mode(Mode m) { mode_ = m; }
    // Every datagram waits this long before it goes on.
    void set_delay(std::chrono::milliseconds d) { delay_ms_ = static_cast<int>(d.count()); }
    // Datagrams from the client to the server that were passed on.
    int forwarded() const { return forwarded_; }

  private:
    struct Held {
        std::chrono::steady_clock::time_point due;
        bool to_server;
        std::string data;
    };

    static int bound_socket() {
        int fd = ::socket(AF_INET, SOCK_DGRAM, 0);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        ::bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a);
        return fd;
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
        char buf[65536];
        while (!stop_) {
            pollfd fds[2] = {{front_, POLLIN, 0}, {back_, POLLIN, 0}};
            ::poll(fds, 2, 5);
            auto now = std::chrono::steady_clock::now();
            for (int i = 0; i < 2; ++i) {
                if (!(fds[i].revents & POLLIN))
                    continue;
                sockaddr_in from{};
                socklen_t len = sizeof from;
                auto n = ::recvfrom(fds[i].fd, buf, sizeof buf, MSG_DONTWAIT,
                                    reinterpret_cast<sockaddr*>(&from), &len);
                if (n <= 0)
                    continue;
                if (i == 0) {
                    client_ = from;
                    have_client_ = true;
                }
                if (mode_ == Mode::BlackHole)
                    continue;
                held_.push_back(
                    {now + std::chrono::milliseconds(delay_ms_.load()), i == 0, std::string(buf, n)});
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
    std::atomic<bool> stop_{false};
    std::thread thread_;
};

} // namespace kestrin_core::hub::testing
