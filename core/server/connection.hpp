#pragma once
// One accepted socket connection's outgoing side: a queue of reply lines and a merged
// change flag, drained by the connection's writer thread.

#include <condition_variable>
#include <cstddef>
#include <deque>
#include <mutex>
#include <string>

#include "core/base.hpp"

namespace kestrin_core::server {

class Connection {
  public:
    // Unsent replies past this many bytes stop the reader until the client reads them.
    static constexpr std::size_t DEFAULT_REPLY_BUDGET = 8u << 20;

    explicit Connection(std::size_t reply_budget = DEFAULT_REPLY_BUDGET) : budget_(reply_budget) {}

    // Queues one reply line (without its line feed) and wakes the writer.
    void queue(std::string text);
    // The reader's way to answer: like `queue`, but when nothing is queued or being written the
    // reader writes the line on `fd` itself, as far as the socket takes it without waiting, and
    // leaves only the rest to the writer. Each answer then costs no wake-up of the writer
    // thread. When the unsent replies pass the budget, it waits until the client has read them
    // back under it, or is gone: the reader then reads no more requests, the kernel's buffers
    // fill, and a client that never reads is held up instead of the core's memory growing.
    void reply(int fd, std::string text);
    // Whether a write has failed: the client is gone and nothing more reaches it.
    bool gone();
    // Bytes of replies waiting to be written; whether the reader waits for room.
    std::size_t queued_bytes();
    bool reader_waiting();
    // Marks an event line as due. Any number of changes before the writer looks merge into one.
    void mark_changed();
    // The reader is done: the writer writes what is queued and a due event, then ends.
    void close();
    // Blocks until every queued reply has been written, or the connection is closed.
    void wait_drained();

    // The writer thread's body: writes replies first, then a due event line, until closed.
    // A failed write closes the connection. `fd` is closed when it returns.
    void write_loop(Fd fd);

  private:
    std::mutex mutex_;
    std::condition_variable wake_;
    const std::size_t budget_;
    std::deque<std::string> out_; // each with its line feed
    std::size_t out_bytes_ = 0;   // the sum of out_'s sizes
    bool reader_waiting_ = false;
    bool changed_ = false;
    bool closed_ = false;
    bool writing_ = false; // a text is being written, by the writer or the reader
};

// The text of the change event line, without its line feed.
inline constexpr std::string_view CHANGED_EVENT = R"({"event":"changed"})";

} // namespace kestrin_core::server
