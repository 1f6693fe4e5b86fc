#pragma once
// The sink for finished frames: a pool of PNG writer threads and, when asked for, a video
// streamed into an encoder process by a thread of its own.

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "base/result.hpp"
#include "quarn/quarn/record/rows.hpp"

namespace quarn::record {

// PNG writer threads for a machine's available parallelism (0 when it can't be read).
unsigned png_threads(unsigned available);
// "frame_0000.png" for frame 0 of the dumped range; more digits past 9999.
std::string frame_file_name(std::uint64_t number);

class Writer {
  public:
    static constexpr std::size_t QUEUE_JOBS = 6;

    Writer(std::uint32_t width, std::uint32_t height);
    // Closes the writer; an error is printed as "quarn: " and the message.
    ~Writer();
    Writer(const Writer&) = delete;
    Writer& operator=(const Writer&) = delete;

    // Queues a PNG of the frame, blocking while the queue is full; a writer thread copies the
    // rows out. Fails with a writer thread's error once every thread has stopped.
    base::Result<void> png(std::string path, Rows pixels);
    // Starts the encoder for `path` at `fps`, before the first frame: makes the output's folder,
    // starts ffmpeg and the "quarn-video" thread that feeds it.
    base::Result<void> video(const std::string& path, double fps);
    // A video frame, blocking while a few wait; without a video the pixels are dropped. Once the
    // encoder stopped, fails with the video's message.
    base::Result<void> frame(Rows pixels);
    // Waits for every queued file and the end of the video. The video's path when one was
    // written, else none. A PNG's error comes before the video's.
    base::Result<std::optional<std::string>> finish();

    // The pool's thread count, 0 before the first PNG; for tests.
    std::size_t png_thread_count() const;
    // Overrides the machine's parallelism before the first PNG; for tests.
    void set_available_parallelism(unsigned n) { available_ = n; }

  private:
    struct Pool;
    struct Video;
    base::Result<void> close();
    // Ends the video's stream and waits for the thread; the video's error if it failed.
    base::Result<void> close_video();

    std::uint32_t width_, height_;
    unsigned available_;
    std::unique_ptr<Pool> png_;
    std::unique_ptr<Video> video_;
    std::optional<std::string> written_; // the finished video's path
};

} // namespace quarn::record
