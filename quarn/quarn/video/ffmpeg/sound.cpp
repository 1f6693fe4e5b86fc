/*
 * Queues timestamped float samples per stream, sums the streams into one SDL output and works out
 * which media time is being heard. Samples enter through push and leave through mix_into, which
 * runs inside the device callback and records what it took; time_at interpolates from that record.
 * Each stream guards its state with its own mutex, and the callback holds the device's mutex while
 * it takes each stream's, so code holding a stream's lock must not go on to take the device's.
 */
#include "quarn/quarn/video/ffmpeg/sound.hpp"

#include <SDL.h>

#include <algorithm>
#include <cstring>

namespace quarn::video::ffmpeg::sound {

// The sample count must be a multiple of the channel count, because mix_into drops a chunk only
// when its whole frames cover all its samples.
void Stream::push(std::vector<float> samples, double start, double step) {
    const std::size_t frames = samples.size() / std::size_t(format_.channels);
    if (frames == 0)
        return;
    std::lock_guard lock(mutex_);
    // Only the first push after a clear sets this; time_at uses it as a lower bound.
    if (!floor_)
        floor_ = start;
    end_ = start + double(frames) * step;
    chunks_.push_back({std::move(samples), start, step});
    queued_frames_ += frames;
}

// Device time, not media time: 48000 queued frames at 48000 Hz are one second, whatever step they
// carry.
double Stream::queued_seconds() const {
    std::lock_guard lock(mutex_);
    return double(queued_frames_) / format_.rate;
}

void Stream::clear() {
    std::lock_guard lock(mutex_);
    chunks_.clear();
    offset_ = queued_frames_ = 0;
    took_.reset();
    end_.reset();
    floor_.reset();
}

void Stream::set_playing(bool playing) {
    std::lock_guard lock(mutex_);
    playing_ = playing;
    // Without a take time_at gives nothing while paused, instead of running on; the queue stays
    // for resuming.
    if (!playing)
        took_.reset();
}

void Stream::set_muted(bool muted) {
    std::lock_guard lock(mutex_);
    muted_ = muted;
}

std::optional<double> Stream::time_at(Clock::time_point instant) const {
    std::lock_guard lock(mutex_);
    if (!took_)
        return std::nullopt;
    // The frames taken last start sounding once the device has played the period it held
    // before them, then one after another; before that the period taken before them sounds.
    const double since = std::chrono::duration<double>(instant - took_->at).count();
    // For a take of 1024 frames at 48000 Hz the period is about 21.3 ms: played is -1 at the take,
    // 0 one period later (its start sounds) and 1 after two (its end). The upper clamp stops the
    // clock if callbacks cease.
    const double played = std::clamp(since / took_->period - 1.0, -1.0, 2.0);
    // Never before the first sample queued since a seek: what sounds then is from before it.
    return std::max(took_->start + played * took_->span, floor_.value_or(0.0));
}

std::optional<double> Stream::end_time() const {
    std::lock_guard lock(mutex_);
    return end_;
}

void Stream::mix_into(float* out, int frames, Clock::time_point now) {
    std::lock_guard lock(mutex_);
    if (!playing_ || chunks_.empty()) {
        took_.reset();
        return;
    }
    const int ch = format_.channels;
    Took took{chunks_.front().start + double(offset_) * chunks_.front().step, 0, 0, now};
    int done = 0;
    while (done < frames && !chunks_.empty()) {
        Chunk& c = chunks_.front();
        const std::size_t have = c.samples.size() / std::size_t(ch) - offset_;
        const std::size_t n = std::min<std::size_t>(have, std::size_t(frames - done));
        // Muting skips only the sum; the counters below still move, so the clock keeps running.
        if (!muted_) {
            const float* src = c.samples.data() + offset_ * std::size_t(ch);
            float* dst = out + std::size_t(done) * std::size_t(ch);
            for (std::size_t i = 0; i < n * std::size_t(ch); ++i)
                dst[i] += src[i];
        }
        // Added chunk by chunk, since chunks may have different steps.
        took.span += double(n) * c.step;
        offset_ += n;
        done += int(n);
        queued_frames_ -= n;
        if (offset_ * std::size_t(ch) >= c.samples.size()) {
            chunks_.pop_front();
            offset_ = 0;
        }
    }
    // Counts the frames really taken: if only 300 of 1024 were queued, the period is 6.25 ms.
    took.period = double(done) / format_.rate;
    took_ = took;
}

base::Result<Device*> Device::get() {
    static std::mutex opening;
    static Device* device = nullptr;
    static std::optional<std::string> failed;
    std::lock_guard lock(opening);
    if (device)
        return device;
    // A failure is remembered, so later calls return the same error without trying SDL again.
    if (failed)
        return base::Error::new_with(base::Code::Unsupported, *failed);
    if (SDL_InitSubSystem(SDL_INIT_AUDIO) != 0) {
        failed = std::string("no sound: ") + SDL_GetError();
        return base::Error::new_with(base::Code::Unsupported, *failed);
    }
    // Never freed: the device's callback may run until the process ends.
    auto* d = new Device();
    SDL_AudioSpec want{}, have{};
    want.freq = d->format_.rate;
    want.format = AUDIO_F32SYS;
    want.channels = std::uint8_t(d->format_.channels);
    want.samples = 1024;
    want.callback = &Device::callback;
    want.userdata = d;
    // No changes allowed: SDL converts to whatever the hardware takes.
    d->id_ = SDL_OpenAudioDevice(nullptr, 0, &want, &have, 0);
    if (d->id_ == 0) {
        failed = std::string("no sound: ") + SDL_GetError();
        delete d;
        return base::Error::new_with(base::Code::Unsupported, *failed);
    }
    // SDL opens devices paused; the callback starts running from here.
    SDL_PauseAudioDevice(d->id_, 0);
    device = d;
    return device;
}

void Device::attach(std::shared_ptr<Stream> stream) {
    std::lock_guard lock(mutex_);
    streams_.push_back(std::move(stream));
}

void Device::detach(const Stream* stream) {
    // Declared outside the locked block, so if this is the last reference the stream is destroyed
    // after the mutex is released.
    std::shared_ptr<Stream> gone;
    {
        std::lock_guard lock(mutex_);
        auto it = std::find_if(streams_.begin(), streams_.end(),
                               [&](const std::shared_ptr<Stream>& s) { return s.get() == stream; });
        if (it == streams_.end())
            return;
        gone = std::move(*it);
        streams_.erase(it);
    }
}

void Device::callback(void* self, std::uint8_t* out, int bytes) {
    auto* d = static_cast<Device*>(self);
    // The streams add to the buffer, so it has to start as silence.
    std::memset(out, 0, std::size_t(bytes));
    auto* samples = reinterpret_cast<float*>(out);
    const int frames = bytes / int(sizeof(float)) / d->format_.channels;
    const auto now = Clock::now();
    std::lock_guard lock(d->mutex_);
    for (const auto& s : d->streams_)
        s->mix_into(samples, frames, now);
    // Clamped after all streams are summed: 0.8 and 0.7 give 1.5, which becomes 1.0.
    for (int i = 0; i < frames * d->format_.channels; ++i)
        samples[i] = std::clamp(samples[i], -1.0f, 1.0f);
}

} // namespace quarn::video::ffmpeg::sound
