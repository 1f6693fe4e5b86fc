#include "core/server/server.hpp"

#include <fcntl.h>
#include <poll.h>
#include <pthread.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>

#include <atomic>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "core/base.hpp"
#include "core/ipc/socket.hpp"
#include "core/server/connection.hpp"
#include "core/server/lock.hpp"
#include "core/server/request.hpp"
#include "core/server/threads.hpp"

namespace kestrin_core::server {

namespace {

constexpr const char* SOCKET_NAME = "core.sock";

// Listens on `path` with the largest backlog the system allows. The socket's mode is set
// before bind, so the file appears as 0600 whatever the process's umask and no other user can
// connect even for an instant; it is set again on the path afterwards all the same.
Result<Fd> listen_private(const std::filesystem::path& path) {
    sockaddr_un addr;
    if (!ipc::socket_address(path, addr))
        return Error::io("path must be shorter than SUN_LEN");
    const std::string& p = path.native();
    Fd fd(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0));
    if (!fd.valid())
        return Error::from_io_error(errno);
    if (::fchmod(fd.get(), 0600) < 0)
        return Error::from_io_error(errno);
    if (::bind(fd.get(), reinterpret_cast<const sockaddr*>(&addr), sizeof(addr)) < 0)
        return Error::from_io_error(errno);
    if (::listen(fd.get(), INT_MAX) < 0)
        return Error::from_io_error(errno);
    if (::chmod(p.c_str(), 0600) < 0)
        return Error::from_io_error(errno); // closes the socket; the file stays
    return fd;
}

void name_thread(const char* name) { ::pthread_setname_np(::pthread_self(), name); }

// Errors of accept that mean "out of descriptors or memory": retrying at once would spin.
bool exhausted(int err) { return err == EMFILE || err == ENFILE || err == ENOBUFS || err == ENOMEM; }

// Requests of realistic size are far below this; a longer line is refused, not gathered.
constexpr std::size_t MAX_REQUEST_LINE = 64u << 20;

std::atomic<std::size_t> max_connections{Limits{}.max_connections};
std::atomic<std::size_t> reply_budget{Limits{}.reply_budget};

// Tells a client why its connection ends, as far as its socket takes the line at once, and
// closes it. The accept loop calls this too, so it never waits on the client.
void refuse(Fd fd, const Error& why) {
    std::string line = refusal_reply(why);
    line.push_back('\n');
    (void)::send(fd.get(), line.data(), line.size(), MSG_DONTWAIT | MSG_NOSIGNAL);
}

// Whether the client has closed its end entirely. A client that only stopped writing (a
// half-close after its last request) still waits for its replies.
bool hung_up(int fd) {
    pollfd p{fd, 0, 0};
    return ::poll(&p, 1, 0) > 0 && (p.revents & (POLLHUP | POLLERR));
}

Error no_thread(const std::string& why) {
    return Error::internal_owned("couldn't start a thread for this connection: " + why);
}

} // namespace

void set_limits(const Limits& limits) {
    max_connections.store(limits.max_connections);
    reply_budget.store(limits.reply_budget);
}

void poke(const std::filesystem::path& home) { (void)ipc::connect_unix(home / SOCKET_NAME); }

Result<Server> Server::bind(const std::filesystem::path& home) {
    auto net = hub::Net::from_env();
    Fd lock = TRY(lock_home(home));
    auto sock = home / SOCKET_NAME;
    struct stat st;
    if (::lstat(sock.c_str(), &st) == 0 && ::unlink(sock.c_str()) < 0)
        return Error::from_io_error(errno);
    auto conn = TRY(store::open_connection(home / "kestrin.db"));
    auto st_store = TRY(store::Store::open_with(std::move(conn), false));
    Fd listener = TRY(listen_private(sock));
    auto core = Core::create(home, std::move(st_store), std::move(net));
    return Server(std::move(core), std::move(listener), std::move(lock));
}

void Server::on_open(std::function<void()> hook) { core_->set_open_hook(std::move(hook)); }

void Server::serve_web(std::optional<std::filesystem::path> web_dir) {
    if (!core_->set_web_dir(std::move(web_dir)))
        return;
    auto config = web::load_config(core_->home());
    if (config && config->enabled)
        core_->apply_web();
}

void Server::host_devices() {
    if (core_->allow_hosting())
        core_->apply_hosting();
}

Result<void> Server::serve() && {
    auto core = core_;
    std::thread sync([core] { core->sync_loop(); });
    try {
        for (;;) {
            int c = ::accept4(listener_.get(), nullptr, nullptr, SOCK_CLOEXEC);
            int err = errno;
            if (core->stopping()) {
                if (c >= 0)
                    ::close(c);
                break;
            }
            if (c < 0) {
                if (exhausted(err))
                    std::this_thread::sleep_for(std::chrono::milliseconds(50));
                continue;
            }
            Fd conn(c);
            if (core->open_connections() >= max_connections.load()) {
                refuse(std::move(conn), Error(Code::Busy, "too many open connections; try again"));
                continue;
            }
            // The reader takes the descriptor over once it runs; until then it stays ours, so
            // a thread that can't start fails only this connection.
            core->connection_opened();
            auto reader = start_thread([core, c] { serve_connection(core, Fd(c)); });
            if (!reader.thread) {
                core->connection_closed();
                refuse(std::move(conn), no_thread(reader.failure));
                continue;
            }
            conn.release();
            reader.thread->detach();
        }
    } catch (...) {
        // A thread that couldn't start ends serving by a fault; the sync loop still ends first.
        core->request_stop();
        sync.join();
        throw;
    }
    core->request_stop(); // wakes the sync loop
    sync.join();
    std::error_code ec;
    std::filesystem::remove(core->home() / SOCKET_NAME, ec);
    core->stop_services();
    return {};
}

struct Hosted::Outcome {
    bool panicked = false;
    // A second handle on the listening socket: shutting it down wakes the accept loop even when
    // "core.sock" was removed from the home, where a poke by path reaches nothing.
    Fd listener;
};

Hosted Server::spawn(std::function<void()> on_exit) && {
    auto core = core_;
    auto outcome = std::make_shared<Hosted::Outcome>();
    outcome->listener = Fd(::fcntl(listener_.get(), F_DUPFD_CLOEXEC, 0));
    std::thread thread;
    try {
        thread = std::thread([server = std::move(*this), on_exit = std::move(on_exit), outcome]() mutable {
            name_thread("kestrin-core");
            try {
                (void)std::move(server).serve();
            } catch (...) {
                outcome->panicked = true;
            }
            { auto done = std::move(server); } // releases the socket and the lock before on_exit
            if (on_exit)
                on_exit();
        });
    } catch (...) {
        std::fputs("spawn the core thread\n", stderr);
        std::abort();
    }
    return Hosted(std::move(core), std::move(thread), std::move(outcome));
}

Hosted& Hosted::operator=(Hosted&& o) noexcept {
    if (this != &o) {
        if (thread_.joinable())
            thread_.detach();
        core = std::move(o.core);
        thread_ = std::move(o.thread_);
        outcome_ = std::move(o.outcome_);
    }
    return *this;
}

Hosted::~Hosted() {
    if (thread_.joinable())
        thread_.detach();
}

Result<void> Hosted::stop() && {
    core->request_stop();
    if (outcome_->listener.valid())
        ::shutdown(outcome_->listener.get(), SHUT_RDWR);
    else
        poke(core->home());
    thread_.join();
    outcome_->listener.reset();
    if (outcome_->panicked)
        return Error::internal("the core thread panicked");
    return {};
}

void serve_connection(std::shared_ptr<Core> core, Fd fd) {
    // Counted open by the accept loop, closed when this reader ends.
    struct Counted {
        Core& core;
        ~Counted() { core.connection_closed(); }
    } counted{*core};
    Fd writer_fd(::fcntl(fd.get(), F_DUPFD_CLOEXEC, 0));
    if (!writer_fd.valid())
        return;
    auto conn = std::make_shared<Connection>(reply_budget.load());
    int w = writer_fd.get();
    auto started = start_thread([conn, w] { conn->write_loop(Fd(w)); });
    if (!started.thread)
        return refuse(std::move(fd), no_thread(started.failure));
    writer_fd.release();
    std::thread writer = std::move(*started.thread);
    core->subscribe(conn);
    ipc::LineReader reader(fd.get(), MAX_REQUEST_LINE);
    std::string line;
    for (;;) {
        auto got = reader.next(line);
        if (!got || *got == ipc::LineReader::Got::End)
            break;
        if (*got == ipc::LineReader::Got::TooLong) {
            conn->queue(too_long_reply());
            continue;
        }
        if (!utf8::is_valid(line))
            break;
        if (ipc::blank(line))
            continue;
        // A client that has gone gets nothing from its requests still unread: drop them unrun.
        if (conn->gone() || hung_up(fd.get()))
            break;
        auto handled = handle_line(*core, line);
        conn->reply(fd.get(), std::move(handled.reply));
        if (handled.shutdown) {
            conn->wait_drained();
            core->request_stop();
            poke(core->home());
            break;
        }
    }
    fd.reset();
    conn->close();
    writer.join();
    core->unsubscribe(conn.get());
}

} // namespace kestrin_core::server
