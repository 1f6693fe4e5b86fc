#pragma once
// A player's decoded sound on its way to the device: through libavfilter's atempo at rates other
// than 1 (chained, each step at most 2 or at least 0.5, so faster rates blend rather than skip),
// then libswresample to the device's format. Each piece that comes out carries the media time of
// its first sample, for the audio clock.

#include <functional>
#include <vector>

#include "base/result.hpp"
#include "quarn/quarn/video/ffmpeg/av.hpp"
#include "quarn/quarn/video/ffmpeg/sound.hpp"

namespace quarn::video::ffmpeg {

// The atempo steps that make `rate`: factors of 2 (or 0.5), then the rest; none for 1.
std::vector<double> tempo_steps(double rate);

class SoundPath {
  public:
    // Interleaved device samples from media time `start`, each frame `step` seconds of media.
    using Emit = std::function<void(std::vector<float> samples, double start, double step)>;

    // For the decoder's sound at `rate`.
    static base::Result<SoundPath> make(const AVCodecContext& codec, sound::Format device, double rate);
    // For sound like `frame` at `rate`, when a stream changed its format midway.
    static base::Result<SoundPath> make_for(const AVFrame& frame, sound::Format device, double rate);
    // Whether `frame` can go in: the filters take only the format they were made for.
    bool takes(const AVFrame& frame) const;

    // Feeds one decoded frame whose first sample is media time `start`; null flushes what the
    // filters and the resampler hold (the end of the stream).
    base::Result<void> feed(const AVFrame* frame, double start, const Emit& emit);

    double rate() const { return rate_; }

  private:
    static base::Result<SoundPath> make(int format, int sample_rate, const AVChannelLayout& layout,
                                        sound::Format device, double rate);
    base::Result<void> convert(const AVFrame* frame, const Emit& emit);

    sound::Format device_;
    double rate_ = 1;
    GraphPtr graph_;
    AVFilterContext* source_ = nullptr;
    AVFilterContext* sink_ = nullptr;
    SwrPtr swr_;
    int in_rate_ = 0, in_format_ = -1;
    // Always a native-order layout, which owns no memory: copies need no freeing.
    AVChannelLayout in_layout_{};
    std::int64_t fed_ = 0;
    // The media time of the next sample out; set by the first frame fed.
    double cursor_ = 0;
    bool started_ = false;
};

} // namespace quarn::video::ffmpeg
