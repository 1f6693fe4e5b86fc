#include "core/server/connection.hpp"

#include <sys/socket.h>

#include <cerrno>

#include "core/ipc/socket.hpp"

namespace kestrin_core::server {

namespace {

// Writes as much of `data` as the socket takes without waiting; how many bytes it took. A
// failure stops early too: the writer meets it again and closes the connection.
std::size_t send_now(int fd, std::string_view data) {
    std::size_t sent = 0;
    while (sent < data.size()) {
        ssize_t n = ::send(fd, data.data() + sent, data.size() - sent, MSG_DONTWAIT | MSG_NOSIGNAL);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            break;
        sent += static_cast<std::size_t>(n);
    }
    return sent;
}

} // namespace

void Connection::queue(std::string text) {
    text.push_back('\n');
    {
        std::lock_guard lock(mutex_);
        out_bytes_ += text.size();
        out_.push_back(std::move(text));
    }
    wake_.notify_all();
}

void Connection::reply(int fd, std::string text) {
    text.push_back('\n');
    std::unique_lock lock(mutex_);
    if (closed_)
        return; // nothing more reaches the client
    if (writing_ || !out_.empty()) {
        out_bytes_ += text.size();
        out_.push_back(std::move(text));
        wake_.notify_all();
    } else {
        writing_ = true;
        lock.unlock();
        std::size_t sent = send_now(fd, text);
        lock.lock();
        writing_ = false;
        // Only this reader queues replies, so nothing was queued meanwhile: the rest goes first.
        if (sent < text.size()) {
            out_bytes_ += text.size() - sent;
            out_.push_front(text.substr(sent));
        }
        if (changed_ || !out_.empty()) // an idle writer is woken only when there is something for it
            wake_.notify_all();
    }
    if (out_bytes_ <= budget_)
        return;
    reader_waiting_ = true;
    wake_.wait(lock, [&] { return out_bytes_ <= budget_ || closed_; });
    reader_waiting_ = false;
}

bool Connection::gone() {
    std::lock_guard lock(mutex_);
    return closed_;
}

std::size_t Connection::queued_bytes() {
    std::lock_guard lock(mutex_);
    return out_bytes_;
}

bool Connection::reader_waiting() {
    std::lock_guard lock(mutex_);
    return reader_waiting_;
}

void Connection::mark_changed() {
    {
        std::lock_guard lock(mutex_);
        changed_ = true;
    }
    wake_.notify_all();
}

void Connection::close() {
    {
        std::lock_guard lock(mutex_);
        closed_ = true;
    }
    wake_.notify_all();
}

void Connection::wait_drained() {
    std::unique_lock lock(mutex_);
    wake_.wait(lock, [&] { return (out_.empty() && !writing_) || closed_; });
}

void Connection::write_loop(Fd fd) {
    // No static string: detached writers may still run while the process exits.
    constexpr std::string_view event_line = "{\"event\":\"changed\"}\n";
    static_assert(event_line.substr(0, event_line.size() - 1) == CHANGED_EVENT);
    std::string text;
    bool mine = false; // this thread holds `writing_`
    for (;;) {
        {
            std::unique_lock lock(mutex_);
            if (mine) {
                writing_ = mine = false;
                wake_.notify_all(); // a reader may be waiting for the queue to empty
            }
            for (;;) {
                if (!writing_) {
                    if (!out_.empty()) {
                        text = std::move(out_.front());
                        out_.pop_front();
                        out_bytes_ -= text.size();
                        if (reader_waiting_)
                            wake_.notify_all();
                        break;
                    }
                    if (changed_) {
                        changed_ = false;
                        text = event_line;
                        break;
                    }
                    if (closed_)
                        return;
                }
                wake_.wait(lock);
            }
            writing_ = mine = true;
        }
        if (!ipc::write_all(fd.get(), text)) {
            {
                std::lock_guard lock(mutex_);
                writing_ = false;
                closed_ = true;
                // What is still queued can never be written: let it go now.
                out_.clear();
                out_bytes_ = 0;
            }
            wake_.notify_all();
            return;
        }
    }
}

} // namespace kestrin_core::server
