// The HTTP side of web access, on Beast's parser and serializer over a plain socket whose
// reads and writes give up after a quiet spell, so a stalled client can't hold a thread.

#include "core/server/web/connection.hpp"

#include <poll.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <sys/uio.h>

#include <boost/asio/buffer.hpp>
#include <boost/asio/error.hpp>
#include <boost/beast/core/flat_buffer.hpp>
#include <boost/beast/http.hpp>
#include <cerrno>

#include "core/server/web/handler.hpp"

namespace kestrin_core::server::web {

namespace {

namespace net = boost::asio;
namespace http = boost::beast::http;
using boost::system::error_code;

// How long a connection may stay silent: between requests, and within one.
constexpr int read_timeout_ms = 30'000;
constexpr int write_timeout_ms = 10'000;
constexpr std::uint32_t header_limit = 16 * 1024;

boost::beast::string_view bsv(std::string_view s) { return {s.data(), s.size()}; }
std::string str(boost::beast::string_view s) { return std::string(s.data(), s.size()); }

// Waits until `fd` is ready for `events`; false after the timeout.
bool wait_ready(int fd, short events, int timeout_ms, error_code& ec) {
    for (;;) {
        pollfd p{fd, events, 0};
        int ready = ::poll(&p, 1, timeout_ms);
        if (ready > 0)
            return true;
        if (ready < 0 && errno == EINTR)
            continue;
        ec = ready == 0 ? error_code(net::error::timed_out)
                        : error_code(errno, boost::system::system_category());
        return false;
    }
}

// A connected socket as Beast's synchronous stream.
class Stream {
  public:
    explicit Stream(int fd) : fd_(fd) {}

    template <class Buffers>
    std::size_t read_some(const Buffers& buffers, error_code& ec) {
        ec = {};
        for (auto it = net::buffer_sequence_begin(buffers); it != net::buffer_sequence_end(buffers); ++it) {
            net::mutable_buffer b = *it;
            if (b.size() > 0)
                return read_into(b.data(), b.size(), ec);
        }
        return 0;
    }
    template <class Buffers>
    std::size_t read_some(const Buffers& buffers) {
        error_code ec;
        auto n = read_some(buffers, ec);
        if (ec)
            throw boost::system::system_error(ec);
        return n;
    }

    template <class Buffers>
    std::size_t write_some(const Buffers& buffers, error_code& ec) {
        ec = {};
        iovec iov[16];
        int count = 0;
        for (auto it = net::buffer_sequence_begin(buffers);
             it != net::buffer_sequence_end(buffers) && count < 16; ++it) {
            net::const_buffer b = *it;
            if (b.size() == 0)
                continue;
            iov[count].iov_base = const_cast<void*>(b.data());
            iov[count].iov_len = b.size();
            ++count;
        }
        if (count == 0)
            return 0;
        msghdr msg{};
        msg.msg_iov = iov;
        msg.msg_iovlen = static_cast<std::size_t>(count);
        for (;;) {
            ssize_t n = ::sendmsg(fd_, &msg, MSG_NOSIGNAL | MSG_DONTWAIT);
            if (n >= 0)
                return static_cast<std::size_t>(n);
            if (errno == EINTR)
                continue;
            if (errno != EAGAIN && errno != EWOULDBLOCK) {
                ec = error_code(errno, boost::system::system_category());
                return 0;
            }
            if (!wait_ready(fd_, POLLOUT, write_timeout_ms, ec))
                return 0;
        }
    }
    template <class Buffers>
    std::size_t write_some(const Buffers& buffers) {
        error_code ec;
        auto n = write_some(buffers, ec);
        if (ec)
            throw boost::system::system_error(ec);
        return n;
    }

  private:
    // A blocking read: the socket's receive timeout ends a quiet spell.
    std::size_t read_into(void* data, std::size_t size, error_code& ec) {
        for (;;) {
            ssize_t n = ::recv(fd_, data, size, 0);
            if (n > 0)
                return static_cast<std::size_t>(n);
            if (n == 0) {
                ec = net::error::eof;
                return 0;
            }
            if (errno == EINTR)
                continue;
            ec = errno == EAGAIN || errno == EWOULDBLOCK
                     ? error_code(net::error::timed_out)
                     : error_code(errno, boost::system::system_category());
            return 0;
        }
    }

    int fd_;
};

class BeastExchange final : public Exchange {
  public:
    BeastExchange(Stream& stream, boost::beast::flat_buffer& buffer,
                  http::request_parser<http::empty_body>& head, int fd, Site& site)
        : stream_(stream), buffer_(buffer), head_(head), fd_(fd), site_(site),
          method_(str(head.get().method_string())), target_(str(head.get().target())),
          declared_(head.content_length()), version_(head.get().version()),
          keep_alive_(head.get().keep_alive()), has_body_(!head.is_done()),
          head_only_(head.get().method() == http::verb::head) {
        if (auto it = head.get().find(http::field::authorization); it != head.get().end())
            authorization_ = str(it->value());
        auto expect = head.get()[http::field::expect];
        expects_continue_ = boost::beast::iequals(expect, "100-continue");
    }

    std::string_view method() const override { return method_; }
    std::string_view target() const override { return target_; }
    std::optional<std::string_view> authorization() const override {
        if (authorization_)
            return std::string_view(*authorization_);
        return std::nullopt;
    }
    std::optional<std::uint64_t> declared_length() const override {
        if (declared_)
            return *declared_;
        return std::nullopt;
    }

    std::optional<std::string> read_body(std::size_t limit) override {
        if (!has_body_)
            return std::string();
        if (body_taken_)
            return std::nullopt;
        body_taken_ = true;
        if (expects_continue_ && !send_all(fd_, "HTTP/1.1 100 Continue\r\n\r\n"))
            return std::nullopt;
        http::request_parser<http::string_body> parser(std::move(head_));
        parser.body_limit(limit);
        error_code ec;
        http::read(stream_, buffer_, parser, ec);
        if (ec)
            return std::nullopt;
        body_read_ = true;
        return std::move(parser.get().body());
    }

    void respond(unsigned status, std::span<const Field> fields, std::string_view body) override {
        if (answered_)
            return;
        answered_ = true;
        if (has_body_ && !body_read_)
            keep_alive_ = false; // the unread body would be taken for the next request
        if (site_.stopped())
            keep_alive_ = false;
        error_code ec;
        if (head_only_ || status == 204 || status == 304) {
            http::response<http::empty_body> res(static_cast<http::status>(status), version_);
            set_fields(res, fields);
            if (status != 204 && status != 304)
                res.content_length(body.size());
            http::write(stream_, res, ec);
        } else {
            http::response<http::span_body<const char>> res(static_cast<http::status>(status), version_);
            set_fields(res, fields);
            res.body() = http::span_body<const char>::value_type(body.data(), body.size());
            res.content_length(body.size());
            http::write(stream_, res, ec);
        }
        if (ec)
            keep_alive_ = false;
    }

    int take_connection() override {
        taken_ = true;
        keep_alive_ = false;
        return fd_;
    }
    Site& site() override { return site_; }

    bool answered() const { return answered_ || taken_; }
    bool keep_alive() const { return keep_alive_; }
    // Whether bytes of this request may still be on their way.
    bool unread_body() const { return has_body_ && !body_read_; }

  private:
    template <class Message>
    void set_fields(Message& res, std::span<const Field> fields) {
        for (const auto& f : fields)
            res.insert(bsv(f.name), bsv(f.value));
        res.keep_alive(keep_alive_);
    }

    Stream& stream_;
    boost::beast::flat_buffer& buffer_;
    http::request_parser<http::empty_body>& head_;
    int fd_;
    Site& site_;
    std::string method_, target_;
    std::optional<std::string> authorization_;
    boost::optional<std::uint64_t> declared_;
    unsigned version_;
    bool keep_alive_;
    bool has_body_;
    bool head_only_;
    bool expects_continue_ = false;
    bool body_taken_ = false;
    bool body_read_ = false;
    bool answered_ = false;
    bool taken_ = false;
};

// Answers a request that couldn't be parsed, then the connection ends.
void bad_request(int fd, const error_code& ec) {
    std::string body =
        R"({"error":{"code":"bad_request","message":"bad HTTP request: )" + ec.message() + "\"}}";
    std::string answer = "HTTP/1.1 400 Bad Request\r\nContent-Type: application/json\r\nConnection: close\r\n"
                         "Content-Length: " +
                         std::to_string(body.size()) + "\r\n\r\n" + body;
    (void)send_all(fd, answer);
}

// Closes without cutting off the answer: bytes the client still sends after it would make
// the system reset the connection and drop the answer unread.
void linger_close(int fd) {
    ::shutdown(fd, SHUT_WR);
    char sink[16 * 1024];
    std::size_t drained = 0;
    while (drained < (1u << 20)) {
        pollfd p{fd, POLLIN, 0};
        if (::poll(&p, 1, 500) <= 0)
            return;
        ssize_t n = ::recv(fd, sink, sizeof sink, MSG_DONTWAIT);
        if (n <= 0)
            return;
        drained += static_cast<std::size_t>(n);
    }
}

} // namespace

void serve_connection(const std::shared_ptr<Site>& site, const std::weak_ptr<Core>& core, Fd fd) {
    struct Registered {
        Site& site;
        int fd;
        bool ok;
        ~Registered() {
            if (ok)
                site.remove_connection(fd);
        }
    } registered{*site, fd.get(), site->add_connection(fd.get())};
    if (!registered.ok)
        return;

    timeval quiet{read_timeout_ms / 1000, 0};
    ::setsockopt(fd.get(), SOL_SOCKET, SO_RCVTIMEO, &quiet, sizeof quiet);
    Stream stream(fd.get());
    boost::beast::flat_buffer buffer;
    bool linger = false;
    for (;;) {
        http::request_parser<http::empty_body> head;
        head.header_limit(header_limit);
        head.body_limit(UINT64_MAX); // the handler decides, after the token, with its own limit
        error_code ec;
        http::read_header(stream, buffer, head, ec);
        if (ec) {
            bool io = ec == http::error::end_of_stream || ec == net::error::eof ||
                      ec == net::error::timed_out || ec.category() == boost::system::system_category();
            if (!io) {
                bad_request(fd.get(), ec);
                linger = true;
            }
            break;
        }
        BeastExchange ex(stream, buffer, head, fd.get(), *site);
        handle(core, ex);
        if (!ex.answered())
            ex.respond(500, {}, {}); // the core is gone
        if (!ex.keep_alive()) {
            linger = ex.unread_body();
            break;
        }
    }
    if (linger)
        linger_close(fd.get());
}

} // namespace kestrin_core::server::web
