#include "core/server/connection.hpp"

#include "core/server/socket.hpp"

namespace kestrin_core::server {

void Connection::queue(std::string text) {
    {
        std::lock_guard lock(mutex_);
        out_.push_back(std::move(text));
    }
    wake_.notify_all();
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
    std::string text;
    for (;;) {
        {
            std::unique_lock lock(mutex_);
            if (writing_) {
                writing_ = false;
                wake_.notify_all(); // a reader may be waiting for the queue to empty
            }
            for (;;) {
                if (!out_.empty()) {
                    text = std::move(out_.front());
                    out_.pop_front();
                    writing_ = true;
                    break;
                }
                if (changed_) {
                    changed_ = false;
                    text = changed_event;
                    break;
                }
                if (closed_)
                    return;
                wake_.wait(lock);
            }
        }
        text.push_back('\n');
        if (!write_all(fd.get(), text)) {
            close();
            return;
        }
    }
}

} // namespace kestrin_core::server
