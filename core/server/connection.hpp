#pragma once
// One accepted socket connection's outgoing side: a queue of reply lines and a merged
// change flag, drained by the connection's writer thread.

#include <condition_variable>
#include <deque>
#include <mutex>
#include <string>

#include "core/base.hpp"

namespace kestrin_core::server {

class Connection {
  public:
    // Queues one reply line (without its line feed) and wakes the writer.
    void queue(std::string text);
    // The reader's way to answer: like `queue`, but when nothing is queued or being written the
    // reader writes the line on `fd` itself, as far as the socket takes it without waiting, and
    // leaves only the rest to the writer. Each answer then costs no wake-up of the writer
    // thread, and the reader still never blocks on a client that doesn't read.
    void reply(int fd, std::string text);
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
    std::deque<std::string> out_; // each with its line feed
    bool changed_ = false;
    bool closed_ = false;
    bool writing_ = false; // a text is being written, by the writer or the reader
};

// The text of the change event line, without its line feed.
inline constexpr std::string_view changed_event = R"({"event":"changed"})";

} // namespace kestrin_core::server
