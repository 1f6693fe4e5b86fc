#pragma once
// The process's one sound device and the players' streams mixed into it. Each player's decode
// thread fills its stream with samples already in the device's format; the device's callback
// sums every playing stream (a muted one is drained but adds silence) and remembers which
// media time it took last, which is the player's audio clock.

#include <chrono>
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <optional>
#include <vector>

#include "base/result.hpp"

namespace quarn::video::ffmpeg::sound {

using Clock = std::chrono::steady_clock;

// The device's samples: 32-bit floats, interleaved.
struct Format {
    int rate = 48000;
    int channels = 2;
};

class Stream {
  public:
    explicit Stream(Format format) : format_(format) {}

    // Decode thread: appends interleaved frames whose first sample is media time `start`, each
    // frame covering `step` seconds of media (more than 1/rate when played faster).
    void push(std::vector<float> samples, double start, double step);
    // Seconds of device time queued.
    double queued_seconds() const;
    // Drops everything queued and forgets the clock (a seek).
    void clear();

    void set_playing(bool playing);
    void set_muted(bool muted);

    // The media time sounding at `instant`, while the device takes samples from this stream.
    std::optional<double> time_at(Clock::time_point instant) const;
    // The media time just past the last sample queued or taken; none before any.
    std::optional<double> end_time() const;

    // The device's callback: adds this stream's next `frames` frames to `out`.
    void mix_into(float* out, int frames, Clock::time_point now);

  private:
    struct Chunk {
        std::vector<float> samples;
        double start = 0, step = 0;
    };
    Format format_;
    mutable std::mutex mutex_;
    std::deque<Chunk> chunks_;
    std::size_t offset_ = 0; // frames of the front chunk already taken
    std::size_t queued_frames_ = 0;
    bool playing_ = false, muted_ = false;
    // What the callback took last: from media time `start`, `span` seconds of media sounding
    // over `period` seconds, at `at`.
    struct Took {
        double start = 0, span = 0, period = 0;
        Clock::time_point at;
    };
    std::optional<Took> took_;
    std::optional<double> end_;
    std::optional<double> floor_; // the first media time queued since the last clear
};

class Device {
  public:
    // The process's device, opened on first use and kept for the process's life (SDL_Quit
    // closes it). Fails when there is no sound device; players then play without sound.
    static base::Result<Device*> get();

    Format format() const { return format_; }
    void attach(std::shared_ptr<Stream> stream);
    void detach(const Stream* stream);

  private:
    Device() = default;
    static void callback(void* self, std::uint8_t* out, int bytes);

    Format format_;
    std::uint32_t id_ = 0;
    std::mutex mutex_;
    std::vector<std::shared_ptr<Stream>> streams_;
};

} // namespace quarn::video::ffmpeg::sound
