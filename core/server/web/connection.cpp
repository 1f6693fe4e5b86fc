// The HTTP side of web access: Beast's parser over non-blocking sockets in one epoll set,
// served by a few workers; answers are written by hand in one system call.

#include "core/server/web/connection.hpp"

#include <fcntl.h>
#include <poll.h>
#include <sched.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <sys/uio.h>

#include <algorithm>
#include <boost/asio/buffer.hpp>
#include <boost/asio/error.hpp>
#include <boost/beast/core/flat_buffer.hpp>
#include <boost/beast/http.hpp>
#include <cerrno>
#include <chrono>
#include <optional>
#include <system_error>
#include <thread>

#include "base/os_error.hpp"
#include "core/ipc/socket.hpp"
#include "core/server/web/handler.hpp"

namespace kestrin_core::server::web {

namespace net = boost::asio;
namespace http = boost::beast::http;
using boost::system::error_code;

namespace {

// How long a connection may stay silent: between requests, and within one; tests shorten it.
std::atomic<int> read_timeout_ms{30'000};
std::atomic<std::int64_t> head_deadline_ms{10'000};
std::atomic<std::size_t> max_open{Connections::DEFAULT_MAX_OPEN};
constexpr int WRITE_TIMEOUT_MS = 10'000;
constexpr std::uint32_t HEADER_LIMIT = 16 * 1024;
// Events a worker takes at once: enough to save wake-ups, few enough that a worker which
// starts waiting hands little on.
constexpr int BATCH = 16;
// An idle connection's id in the epoll set; the wake-up of the stop has none.
constexpr std::uint64_t WAKE_ID = 0;

std::int64_t now_ms() {
    return std::chrono::duration_cast<std::chrono::milliseconds>(
               std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

// One worker per processor this program may run on, at least two.
unsigned worker_count() {
    cpu_set_t set;
    CPU_ZERO(&set);
    int cpus = ::sched_getaffinity(0, sizeof set, &set) == 0 ? CPU_COUNT(&set) : 2;
    return static_cast<unsigned>(std::clamp(cpus, 2, 8));
}

} // namespace

// The thread a worker runs on, while it serves the connections of its last batch.
struct Connections::Worker {
    std::shared_ptr<Connections> pool;
    std::vector<epoll_event> pending;
    std::size_t next = 0;
    bool solo = false; // it serves one request that waits; a new worker has its batch

    // Before this thread waits on one request: the rest of its batch and its place in the
    // pool go to a new worker. Without a new thread this one serves on, and the rest waits.
    void hand_on() {
        if (solo)
            return;
        std::vector<epoll_event> rest(pending.begin() + static_cast<std::ptrdiff_t>(next), pending.end());
        if (!pool->spawn(rest))
            return;
        solo = true;
        pending.clear();
        next = 0;
    }
};

namespace {

thread_local Connections::Worker* current_worker = nullptr;

void hand_on() {
    if (current_worker)
        current_worker->hand_on();
}

std::string_view sv(boost::beast::string_view s) { return {s.data(), s.size()}; }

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

// Sends `head` then `body`, most often in one call; the thread waits only when the client
// doesn't take them.
bool send_parts(int fd, std::string_view head, std::string_view body) {
    while (!head.empty() || !body.empty()) {
        iovec iov[2];
        int count = 0;
        for (auto part : {head, body})
            if (!part.empty())
                iov[count++] = {const_cast<char*>(part.data()), part.size()};
        msghdr msg{};
        msg.msg_iov = iov;
        msg.msg_iovlen = static_cast<std::size_t>(count);
        ssize_t n = ::sendmsg(fd, &msg, MSG_NOSIGNAL | MSG_DONTWAIT);
        if (n >= 0) {
            auto sent = static_cast<std::size_t>(n);
            auto from_head = std::min(sent, head.size());
            head.remove_prefix(from_head);
            body.remove_prefix(sent - from_head);
            continue;
        }
        if (errno == EINTR)
            continue;
        if (errno != EAGAIN && errno != EWOULDBLOCK)
            return false;
        hand_on();
        error_code ec;
        if (!wait_ready(fd, POLLOUT, WRITE_TIMEOUT_MS, ec))
            return false;
    }
    return true;
}

// A non-blocking socket as Beast's synchronous stream. Reading a request head never waits:
// with nothing more to read it ends with `would_block`. Reading a body waits, on a thread
// of its own.
class Stream {
  public:
    explicit Stream(int fd) : fd_(fd) {}
    void waits(bool on) { waits_ = on; }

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

  private:
    std::size_t read_into(void* data, std::size_t size, error_code& ec) {
        for (;;) {
            ssize_t n = ::recv(fd_, data, size, MSG_DONTWAIT);
            if (n > 0)
                return static_cast<std::size_t>(n);
            if (n == 0) {
                ec = net::error::eof;
                return 0;
            }
            if (errno == EINTR)
                continue;
            if (errno != EAGAIN && errno != EWOULDBLOCK) {
                ec = error_code(errno, boost::system::system_category());
                return 0;
            }
            if (!waits_) {
                ec = net::error::would_block;
                return 0;
            }
            hand_on();
            if (!wait_ready(fd_, POLLIN, read_timeout_ms.load(), ec))
                return 0;
        }
    }

    int fd_;
    bool waits_ = false;
};

class BeastExchange final : public Exchange {
  public:
    BeastExchange(Stream& stream, boost::beast::flat_buffer& buffer,
                  http::request_parser<http::empty_body>& head, int fd, Site& site)
        : stream_(stream), buffer_(buffer), head_(head), fd_(fd), site_(site),
          method_(sv(head.get().method_string())), target_(sv(head.get().target())),
          declared_(head.content_length()), version_(head.get().version()),
          keep_alive_(head.get().keep_alive()), has_body_(!head.is_done()),
          head_only_(head.get().method() == http::verb::head) {
        if (auto it = head.get().find(http::field::authorization); it != head.get().end())
            authorization_.emplace(sv(it->value()));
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
        if (expects_continue_ && !send_parts(fd_, "HTTP/1.1 100 Continue\r\n\r\n", {}))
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
        thread_local std::string head;
        head.clear();
        head += version_ >= 11 ? "HTTP/1.1 " : "HTTP/1.0 ";
        head += std::to_string(status);
        head += ' ';
        auto reason = http::obsolete_reason(static_cast<http::status>(status));
        head.append(reason.data(), reason.size());
        head += "\r\n";
        for (const auto& f : fields) {
            head += f.name;
            head += ": ";
            head += f.value;
            head += "\r\n";
        }
        if (version_ >= 11 && !keep_alive_)
            head += "Connection: close\r\n";
        else if (version_ < 11 && keep_alive_)
            head += "Connection: keep-alive\r\n";
        bool bodiless = status == 204 || status == 304;
        if (!bodiless) {
            head += "Content-Length: ";
            head += std::to_string(body.size());
            head += "\r\n";
        }
        head += "\r\n";
        if (!send_parts(fd_, head, head_only_ || bodiless ? std::string_view() : body))
            keep_alive_ = false;
    }

    int take_connection() override {
        hand_on(); // the stream keeps this thread until its client goes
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
    Stream& stream_;
    boost::beast::flat_buffer& buffer_;
    http::request_parser<http::empty_body>& head_;
    int fd_;
    Site& site_;
    // Copies: the head's fields move into the body's parser, which ends with the reading.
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
void bad_request(int fd, std::string_view why) {
    std::string body =
        R"({"error":{"code":"bad_request","message":"bad HTTP request: )" + std::string(why) + "\"}}";
    std::string answer = "HTTP/1.1 400 Bad Request\r\nContent-Type: application/json\r\nConnection: close\r\n"
                         "Content-Length: " +
                         std::to_string(body.size()) + "\r\n\r\n" + body;
    (void)send_parts(fd, answer, {});
}

// Closes without cutting off the answer: bytes the client still sends after it would make
// the system reset the connection and drop the answer unread.
void linger_close(int fd) {
    hand_on();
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

// A body in any coding but "chunked" alone can't be framed: read as no body, its bytes
// would be taken for the next request.
bool unsupported_coding(const http::request_parser<http::empty_body>& head) {
    auto [first, last] = head.get().equal_range(http::field::transfer_encoding);
    if (first == last)
        return false;
    auto value = sv(first->value());
    while (!value.empty() && (value.front() == ' ' || value.front() == '\t'))
        value.remove_prefix(1);
    while (!value.empty() && (value.back() == ' ' || value.back() == '\t'))
        value.remove_suffix(1);
    return std::next(first) != last || !boost::beast::iequals({value.data(), value.size()}, "chunked");
}

enum class State { Waiting, Busy, Closed };

} // namespace

struct Connections::Conn {
    explicit Conn(Fd f) : fd(std::move(f)) {}

    Fd fd;
    std::uint64_t id = 0;
    boost::beast::flat_buffer buffer;
    std::optional<http::request_parser<http::empty_body>> head; // the next request's, as it arrives
    // waiting: in the epoll set, nobody serves it; busy: one thread serves it; closed: gone.
    std::atomic<State> state{State::Busy};
    std::atomic<std::int64_t> quiet_since{0};
    // Since when it has waited for a complete request head: its accept, or its last answer.
    std::atomic<std::int64_t> head_wait_since{0};
    // When the first byte of the head under way came; 0 before it.
    std::atomic<std::int64_t> head_started{0};
};

void Connections::set_quiet_limit(std::chrono::milliseconds limit) {
    read_timeout_ms.store(static_cast<int>(limit.count()));
}
void Connections::set_head_deadline(std::chrono::milliseconds limit) {
    head_deadline_ms.store(limit.count());
}
void Connections::set_max_open(std::size_t count) { max_open.store(count); }

Result<std::shared_ptr<Connections>> Connections::start(std::shared_ptr<Site> site,
                                                        std::weak_ptr<Core> core) {
    Fd epoll(::epoll_create1(EPOLL_CLOEXEC));
    Fd wake(::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK));
    if (!epoll.valid() || !wake.valid())
        return Error::internal_owned(base::os_error_text(errno));
    epoll_event ev{};
    ev.events = EPOLLIN;
    ev.data.u64 = WAKE_ID;
    if (::epoll_ctl(epoll.get(), EPOLL_CTL_ADD, wake.get(), &ev) < 0)
        return Error::internal_owned(base::os_error_text(errno));
    auto pool = std::make_shared<Connections>(Private{}, std::move(site), std::move(core), std::move(epoll),
                                              std::move(wake));
    unsigned started = 0;
    for (unsigned i = worker_count(); i > 0; --i)
        started += pool->spawn({}) ? 1 : 0;
    if (started == 0) {
        pool->stop();
        return Error::internal_owned(base::os_error_text(EAGAIN));
    }
    return pool;
}

Connections::Connections(Private, std::shared_ptr<Site> site, std::weak_ptr<Core> core, Fd epoll, Fd wake)
    : site_(std::move(site)), core_(std::move(core)), epoll_(std::move(epoll)), wake_(std::move(wake)) {}

Fd Connections::add(Fd fd) {
    auto conn = std::make_shared<Conn>(std::move(fd));
    std::shared_ptr<Conn> evicted; // closed once the lock is let go
    std::lock_guard lock(mutex_);
    if (stopped_.load())
        return std::move(conn->fd);
    // Slow or silent heads can't hold every slot: the one that has waited longest goes. One
    // that a worker takes up meanwhile is being served, so the search goes on without it.
    auto key = [](const Conn& c) { return std::pair(c.head_wait_since.load(), c.id); };
    while (open_.size() >= max_open.load()) {
        auto oldest = open_.end();
        for (auto it = open_.begin(); it != open_.end(); ++it)
            if (it->second->state.load() == State::Waiting &&
                (oldest == open_.end() || key(*it->second) < key(*oldest->second)))
                oldest = it;
        if (oldest == open_.end())
            return std::move(conn->fd);
        auto waiting = State::Waiting;
        if (!oldest->second->state.compare_exchange_strong(waiting, State::Closed))
            continue;
        evicted = std::move(oldest->second);
        open_.erase(oldest);
    }
    conn->id = next_id_++;
    conn->quiet_since.store(now_ms());
    conn->head_wait_since.store(now_ms());
    conn->state.store(State::Waiting);
    epoll_event ev{};
    ev.events = EPOLLIN | EPOLLRDHUP | EPOLLONESHOT;
    ev.data.u64 = conn->id;
    if (::epoll_ctl(epoll_.get(), EPOLL_CTL_ADD, conn->fd.get(), &ev) < 0)
        return std::move(conn->fd);
    open_.emplace(conn->id, std::move(conn));
    return Fd();
}

void Connections::stop() {
    stopped_.store(true);
    std::vector<std::shared_ptr<Conn>> idle; // closed once the lock is let go
    {
        std::lock_guard lock(mutex_);
        for (auto it = open_.begin(); it != open_.end();) {
            // Reading ends; an answer being written still goes out in full.
            ::shutdown(it->second->fd.get(), SHUT_RD);
            auto waiting = State::Waiting;
            if (it->second->state.compare_exchange_strong(waiting, State::Closed)) {
                idle.push_back(std::move(it->second));
                it = open_.erase(it);
            } else {
                ++it;
            }
        }
    }
    std::uint64_t one = 1;
    (void)!::write(wake_.get(), &one, sizeof one); // stays readable: every worker sees it
}

bool Connections::spawn(const std::vector<epoll_event>& first) {
    try {
        std::thread([pool = shared_from_this(), first]() mutable {
            Worker worker{std::move(pool), std::move(first)};
            worker.pool->run(worker);
        }).detach();
        return true;
    } catch (const std::system_error&) {
        return false;
    }
}

void Connections::run(Worker& worker) {
    current_worker = &worker;
    epoll_event events[BATCH];
    for (;;) {
        while (worker.next < worker.pending.size()) {
            on_event(worker.pending[worker.next++]);
            if (worker.solo) {
                current_worker = nullptr;
                return;
            }
        }
        worker.pending.clear();
        worker.next = 0;
        if (stopped_.load())
            break;
        sweep();
        int n = ::epoll_wait(epoll_.get(), events, BATCH, 1000);
        if (n < 0 && errno != EINTR)
            break;
        if (n > 0)
            worker.pending.assign(events, events + n);
    }
    current_worker = nullptr;
}

void Connections::on_event(const epoll_event& event) {
    if (event.data.u64 == WAKE_ID)
        return;
    std::shared_ptr<Conn> conn;
    {
        std::lock_guard lock(mutex_);
        auto it = open_.find(event.data.u64);
        if (it == open_.end())
            return;
        conn = it->second;
    }
    auto waiting = State::Waiting;
    if (conn->state.compare_exchange_strong(waiting, State::Busy))
        serve(conn);
}

void Connections::serve(const std::shared_ptr<Conn>& conn) {
    int fd = conn->fd.get();
    Stream stream(fd);
    for (;;) {
        if (!conn->head) {
            conn->head.emplace();
            conn->head->header_limit(HEADER_LIMIT);
            conn->head->body_limit(UINT64_MAX); // the handler decides, after the token, with its own limit
        }
        stream.waits(false);
        error_code ec;
        http::read_header(stream, conn->buffer, *conn->head, ec);
        if (ec == net::error::would_block)
            return wait_for_more(conn);
        if (ec) {
            bool io = ec == http::error::end_of_stream || ec == net::error::eof ||
                      ec.category() == boost::system::system_category();
            if (!io) {
                bad_request(fd, ec.message());
                linger_close(fd);
            }
            return close(conn);
        }
        conn->head_started.store(0);
        if (unsupported_coding(*conn->head)) {
            bad_request(fd, "only the chunked transfer coding is supported");
            linger_close(fd);
            return close(conn);
        }
        stream.waits(true);
        bool keep_alive = false, unread_body = false;
        {
            BeastExchange ex(stream, conn->buffer, *conn->head, fd, *site_);
            handle(core_, ex);
            if (!ex.answered())
                ex.respond(500, {}, {}); // the core is gone
            keep_alive = ex.keep_alive();
            unread_body = ex.unread_body();
        }
        conn->head.reset();
        if (!keep_alive) {
            if (unread_body)
                linger_close(fd);
            return close(conn);
        }
        conn->head_wait_since.store(now_ms());
    }
}

void Connections::wait_for_more(const std::shared_ptr<Conn>& conn) {
    if (stopped_.load())
        return close(conn);
    auto now = now_ms();
    // The head's deadline runs from its first byte, so trickling bytes doesn't stretch it.
    if (conn->head_started.load() == 0 && (conn->head->got_some() || conn->buffer.size() > 0))
        conn->head_started.store(now);
    if (auto started = conn->head_started.load(); started != 0 && now - started >= head_deadline_ms.load())
        return close(conn);
    conn->quiet_since.store(now);
    conn->state.store(State::Waiting);
    epoll_event ev{};
    ev.events = EPOLLIN | EPOLLRDHUP | EPOLLONESHOT;
    ev.data.u64 = conn->id;
    bool armed = ::epoll_ctl(epoll_.get(), EPOLL_CTL_MOD, conn->fd.get(), &ev) == 0;
    // A stop that came meanwhile found it busy and left it to us.
    if (!armed || stopped_.load()) {
        auto waiting = State::Waiting;
        if (conn->state.compare_exchange_strong(waiting, State::Busy))
            close(conn);
    }
}

void Connections::close(const std::shared_ptr<Conn>& conn) {
    conn->state.store(State::Closed);
    std::lock_guard lock(mutex_);
    open_.erase(conn->id);
}

// Closes connections that stayed silent too long, or whose request head is past its deadline.
void Connections::sweep() {
    auto now = now_ms();
    auto last = last_sweep_.load();
    if (now - last < 1000 || !last_sweep_.compare_exchange_strong(last, now))
        return;
    std::vector<std::shared_ptr<Conn>> quiet; // closed once the lock is let go
    std::lock_guard lock(mutex_);
    for (auto it = open_.begin(); it != open_.end();) {
        auto waiting = State::Waiting;
        auto started = it->second->head_started.load();
        bool late = now - it->second->quiet_since.load() >= read_timeout_ms.load() ||
                    (started != 0 && now - started >= head_deadline_ms.load());
        if (late && it->second->state.compare_exchange_strong(waiting, State::Closed)) {
            quiet.push_back(std::move(it->second));
            it = open_.erase(it);
        } else {
            ++it;
        }
    }
}

} // namespace kestrin_core::server::web
