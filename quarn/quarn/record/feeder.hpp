#pragma once
// The video encoder's feeder: the recorder's frames written in order to the standard input of
// an encoder process (ffmpeg), whose end becomes one message for the recording's report.

#include <sys/types.h>

#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <mutex>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "base/fd.hpp"
#include "base/result.hpp"
#include "quarn/quarn/record/rows.hpp"

namespace quarn::record::feeder {

// The frames on their way to the feeder, a few at a time: a sender waits while the queue is
// full. Closing ends the feed once the queue is drained.
class Frames {
  public:
    // Few frames wait, so the encoder's pace holds back a long recording and memory stays
    // bounded.
    static constexpr std::size_t QUEUE_FRAMES = 3;

    // False once the feeder has stopped taking frames; the frame is dropped then.
    bool send(Rows frame);
    void close();
    // The next frame, blocking; none once closed and drained.
    std::optional<Rows> receive();
    // The feeder stopped: senders no longer wait.
    void stop();

  private:
    std::mutex mutex_;
    std::condition_variable changed_;
    std::deque<Rows> queue_;
    bool closed_ = false;
    bool stopped_ = false;
};

// The running encoder process and the write end of its standard input. Dropping one that was
// not waited for kills and reaps it, so no encoder outlives its recording.
struct Encoder {
    pid_t pid = -1; // -1 once waited for
    base::Fd input;

    Encoder() = default;
    Encoder(pid_t p, base::Fd in) : pid(p), input(std::move(in)) {}
    Encoder(Encoder&& o) noexcept : pid(std::exchange(o.pid, -1)), input(std::move(o.input)) {}
    Encoder& operator=(Encoder&& o) noexcept;
    ~Encoder();
};

// Starts `argv` (looked up in PATH) with its standard input on a pipe and its standard output
// on the null device; standard error is shared, so the encoder's own messages reach the user.
// SIGPIPE is ignored from then on, so an encoder that went away makes a write fail instead of
// ending the process. A program PATH doesn't hold fails with Code::NotFound.
base::Result<Encoder> spawn(const std::vector<std::string>& argv);

// The feeder thread's body: copies each frame's rows out and writes them whole until the queue closes or a
// write fails, closes the encoder's input and waits for it. None on success, else the message.
std::optional<std::string> feed(Frames& frames, Encoder encoder, const std::string& output);

// A wait status as "exit status N" or "killed by signal N".
std::string status_text(int status);

} // namespace quarn::record::feeder
