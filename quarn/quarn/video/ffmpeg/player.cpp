#include "quarn/quarn/video/ffmpeg/player.hpp"

#include <pthread.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <condition_variable>
#include <deque>
#include <limits>
#include <mutex>
#include <vector>

#include "quarn/quarn/video/ffmpeg/av.hpp"
#include "quarn/quarn/video/ffmpeg/nv12.hpp"
#include "quarn/quarn/video/ffmpeg/probe.hpp"
#include "quarn/quarn/video/ffmpeg/sdr.hpp"
#include "quarn/quarn/video/ffmpeg/sound.hpp"
#include "quarn/quarn/video/ffmpeg/sound_path.hpp"
#include "quarn/quarn/video/ffmpeg/source.hpp"

namespace quarn::video::ffmpeg {

namespace {

// Pictures decoded ahead of the clock; more are taken only while the sound needs reading on.
constexpr std::size_t QUEUE = 4;
constexpr std::size_t QUEUE_LIMIT = 16;
// Seconds of sound kept queued for the device.
constexpr double SOUND_AHEAD = 0.3;
constexpr auto IDLE_WAIT = std::chrono::milliseconds(10);

double seconds(Clock::duration d) { return std::chrono::duration<double>(d).count(); }

} // namespace

struct Player::Shared {
    // Fixed before the decode thread starts.
    Source source;
    std::vector<Header> headers;
    bool audio_only = false;
    std::atomic<bool> stop{false};

    std::mutex mutex;
    // The decode thread waits here for room, a seek, a new rate or the stop.
    std::condition_variable changed;

    Readiness readiness = Readiness::Unknown;
    std::string failure;
    std::optional<Size> size;
    double duration = 0, frame_duration = 1.0 / 30.0;
    native_surface::Orientation orientation = native_surface::IDENTITY;

    // Asked of the decode thread: a seek not taken yet, the rate for the sound's tempo.
    std::optional<double> seek;
    float rate = 0;
    bool muted = false;

    // The clock: while seeking it holds the target; else the steady line through the anchor
    // (or the sound's clock while it plays), stopped at the end.
    bool seeking = false;
    double seek_target = 0;
    Clock::time_point anchor_at{};
    double anchor_time = 0;
    // Where the line started: instants before it read as its start.
    Clock::time_point line_from{};
    bool at_end = false;

    std::deque<Picture> pictures; // rising times
    bool video_done = true, sound_done = true;
    double video_end = 0; // the time past the last picture decoded
    std::shared_ptr<sound::Stream> stream;

    double end_locked() const {
        double end = duration > 0 ? duration : std::numeric_limits<double>::infinity();
        if (video_done && sound_done) {
            double last = video_end;
            if (stream)
                last = std::max(last, stream->end_time().value_or(0.0));
            if (last > 0)
                end = std::min(end, last);
        }
        return end;
    }

    double time_locked(Clock::time_point instant) {
        if (seeking)
            return seek_target;
        // The clock starts once there is something to show or hear.
        if (readiness != Readiness::Ready)
            return anchor_time;
        const double end = end_locked();
        if (at_end)
            return std::isfinite(end) ? end : anchor_time;
        double t = anchor_time;
        if (rate > 0) {
            std::optional<double> heard = stream ? stream->time_at(instant) : std::nullopt;
            t = heard ? *heard : anchor_time + seconds(std::max(instant, line_from) - anchor_at) * rate;
        }
        if (t >= end) {
            at_end = rate > 0;
            if (at_end) {
                anchor_time = end;
                if (stream)
                    stream->set_playing(false);
            }
            return end;
        }
        return std::max(t, 0.0);
    }

    // Moves the anchor to now along the line (or onto the sound's clock).
    void anchor_now() {
        const auto now = Clock::now();
        anchor_time = time_locked(now);
        anchor_at = now;
    }

    // Starts a new line at `time` from now.
    void start_line(double time) {
        anchor_at = line_from = Clock::now();
        anchor_time = time;
    }

    void fail(std::string message) {
        std::lock_guard lock(mutex);
        if (readiness != Readiness::Failed) {
            readiness = Readiness::Failed;
            failure = std::move(message);
        }
        if (stream)
            stream->set_playing(false);
    }
};

// The decode thread's FFmpeg objects, owned by the player and freed after the thread ended.
struct Player::Decoding {
    InputPtr input;
    CodecPtr video, audio;
    PacketPtr packet;
    FramePtr frame;
    SwsPtr sws;
    ToSdr sdr;
    std::optional<SoundPath> sound;
    sound::Device* device = nullptr;
    Facts facts;
    double origin = 0; // the container's start, media time 0
    // A seek being finished: pictures and samples before `from` are passed over; the last
    // picture at or before it waits in `held` until the next one shows where it ends.
    std::optional<double> picture_from, sound_from;
    FramePtr held;
    double held_time = 0, last_picture = 0;
    bool eof = false;
};

namespace {

using Shared = Player::Shared;
using Decoding = Player::Decoding;

double time_of(const AVFrame& f, const AVStream& s, double origin, double fallback) {
    const std::int64_t pts = f.best_effort_timestamp;
    if (pts == AV_NOPTS_VALUE)
        return fallback;
    return double(pts) * av_q2d(s.time_base) - origin;
}

base::Result<void> open_streams(Shared& s, Decoding& d) {
    d.input = TRY(open_input(s.source, s.headers, &s.stop));
    d.facts = TRY(facts_of(*d.input, s.audio_only));
    if (d.facts.video >= 0)
        d.video = TRY(open_decoder(*d.input->streams[d.facts.video]));
    if (d.facts.audio >= 0) {
        // A video whose sound can't be decoded, or a machine without a sound device, plays
        // without sound; sound alone must decode.
        base::Result<CodecPtr> audio = open_decoder(*d.input->streams[d.facts.audio]);
        if (!audio && s.audio_only)
            return std::move(audio).error();
        base::Result<sound::Device*> device = sound::Device::get();
        if (audio && device) {
            d.audio = std::move(*audio);
            d.device = *device;
            d.sound = TRY(SoundPath::make(*d.audio, d.device->format(), 1.0));
        }
    }
    for (unsigned i = 0; i < d.input->nb_streams; ++i)
        if (int(i) != d.facts.video && !(d.audio && int(i) == d.facts.audio))
            d.input->streams[i]->discard = AVDISCARD_ALL;
    if (d.input->start_time != AV_NOPTS_VALUE)
        d.origin = double(d.input->start_time) / AV_TIME_BASE;
    d.packet = new_packet();
    d.frame = new_frame();

    std::shared_ptr<sound::Stream> stream;
    if (d.audio) {
        stream = std::make_shared<sound::Stream>(d.device->format());
        d.device->attach(stream);
    }
    std::lock_guard lock(s.mutex);
    s.size = d.facts.info.size;
    s.duration = d.facts.info.duration;
    s.frame_duration = d.facts.info.frame_duration;
    s.orientation = d.facts.orientation;
    s.video_done = !d.video;
    s.sound_done = !d.audio;
    s.stream = std::move(stream);
    if (s.stream) {
        s.stream->set_muted(s.muted);
        s.stream->set_playing(s.rate > 0 && !s.seeking);
    }
    if (!d.video && !d.audio) {
        // Sound alone on a machine without a sound device: its time runs on the steady clock.
        s.readiness = Readiness::Ready;
        s.start_line(s.anchor_time);
    }
    return base::ok();
}

// Hands a picture to the queue, waiting while it is full; a seek or the stop that came meanwhile
// drops it.
base::Result<void> show_picture(Shared& s, Decoding& d, const AVFrame& frame, double t) {
    const AVFrame* sdr = TRY(d.sdr.convert(frame));
    FramePtr nv12 = TRY(to_nv12(*sdr, d.sws));
    std::unique_lock lock(s.mutex);
    s.changed.wait(lock, [&] { return s.pictures.size() < QUEUE_LIMIT || s.seek || s.stop; });
    if (s.seek || s.stop)
        return base::ok();
    s.pictures.push_back({std::move(nv12), t});
    s.video_end = std::max(s.video_end, t + s.frame_duration);
    if (s.readiness == Readiness::Unknown) {
        s.readiness = Readiness::Ready;
        s.start_line(s.anchor_time);
    }
    if (s.seeking) {
        // The picture at the target is there: the clock runs on from the target.
        s.seeking = false;
        s.start_line(s.seek_target);
        if (s.stream)
            s.stream->set_playing(s.rate > 0);
    }
    return base::ok();
}

base::Result<void> take_picture_frame(Shared& s, Decoding& d) {
    const AVStream& stream = *d.input->streams[d.facts.video];
    const double t = time_of(*d.frame, stream, d.origin, d.last_picture + d.facts.info.frame_duration);
    d.last_picture = t;
    if (d.picture_from) {
        if (t <= *d.picture_from + 1e-9) {
            d.held.reset(av_frame_clone(d.frame.get()));
            d.held_time = t;
            return base::ok();
        }
        d.picture_from.reset();
        if (d.held) {
            FramePtr held = std::move(d.held);
            TRY(show_picture(s, d, *held, d.held_time));
        }
    }
    return show_picture(s, d, *d.frame, t);
}

base::Result<void> take_sound_frame(Shared& s, Decoding& d, const AVFrame* frame) {
    const AVStream& stream = *d.input->streams[d.facts.audio];
    const double t = frame ? time_of(*frame, stream, d.origin, 0.0) : 0.0;
    const auto emit = [&](std::vector<float> samples, double start, double step) {
        const std::size_t channels = std::size_t(d.device->format().channels);
        if (d.sound_from) {
            const double skip = std::ceil((*d.sound_from - start) / step - 1e-9);
            if (skip > 0) {
                const double frames = double(samples.size() / channels);
                const std::size_t cut = skip >= frames ? samples.size() : std::size_t(skip) * channels;
                samples.erase(samples.begin(), samples.begin() + std::ptrdiff_t(cut));
                start += double(cut / channels) * step;
            }
            if (samples.empty())
                return;
            d.sound_from.reset();
        }
        std::lock_guard lock(s.mutex);
        if (s.seek || !s.stream)
            return;
        s.stream->push(std::move(samples), start, step);
        if (!d.video) {
            if (s.readiness == Readiness::Unknown) {
                s.readiness = Readiness::Ready;
                s.start_line(s.anchor_time);
            }
            if (s.seeking) {
                s.seeking = false;
                s.start_line(s.seek_target);
                s.stream->set_playing(s.rate > 0);
            }
        }
    };
    // A stream that changed its format or channels midway: what the filters hold plays out,
    // new ones are made for the rest.
    if (frame && !d.sound->takes(*frame)) {
        TRY(d.sound->feed(nullptr, t, emit));
        d.sound = TRY(SoundPath::make_for(*frame, d.device->format(), d.sound->rate()));
    }
    return d.sound->feed(frame, t, emit);
}

// Everything the codec has for us after a packet (or the end).
base::Result<void> drain(Shared& s, Decoding& d, AVCodecContext& codec, bool video) {
    for (;;) {
        const int e = avcodec_receive_frame(&codec, d.frame.get());
        if (e == AVERROR(EAGAIN) || e == AVERROR_EOF)
            return base::ok();
        if (e < 0)
            return media_error(video ? "can't decode the video" : "can't decode the sound", e);
        const base::Result<void> r = video ? take_picture_frame(s, d) : take_sound_frame(s, d, d.frame.get());
        av_frame_unref(d.frame.get());
        if (!r)
            return r;
    }
}

base::Result<void> send(Shared& s, Decoding& d, AVCodecContext& codec, const AVPacket* packet, bool video) {
    const int e = avcodec_send_packet(&codec, packet);
    // A damaged packet is passed over, as players do; the codec resynchronises.
    if (e < 0 && e != AVERROR_INVALIDDATA && e != AVERROR_EOF)
        return media_error(video ? "can't decode the video" : "can't decode the sound", e);
    return drain(s, d, codec, video);
}

base::Result<void> seek_to(Shared& s, Decoding& d, double target) {
    const std::int64_t ts = std::int64_t((d.origin + std::max(target, 0.0)) * AV_TIME_BASE);
    int e = avformat_seek_file(d.input.get(), -1, std::numeric_limits<std::int64_t>::min(), ts, ts, 0);
    if (e < 0)
        return media_error("can't seek in the media", e);
    if (d.video)
        avcodec_flush_buffers(d.video.get());
    if (d.audio) {
        avcodec_flush_buffers(d.audio.get());
        float rate;
        {
            std::lock_guard lock(s.mutex);
            rate = s.rate;
        }
        d.sound = TRY(SoundPath::make(*d.audio, d.device->format(), rate > 0 ? rate : 1.0));
    }
    d.held.reset();
    d.picture_from = d.video ? std::optional<double>(target) : std::nullopt;
    d.sound_from = d.audio ? std::optional<double>(target) : std::nullopt;
    d.eof = false;
    std::lock_guard lock(s.mutex);
    s.video_done = !d.video;
    s.sound_done = !d.audio;
    s.video_end = 0;
    return base::ok();
}

// The end of the stream: what the codecs hold, and the picture a seek past the end kept.
base::Result<void> finish(Shared& s, Decoding& d) {
    if (d.video)
        TRY(send(s, d, *d.video, nullptr, true));
    if (d.audio) {
        TRY(send(s, d, *d.audio, nullptr, false));
        TRY(take_sound_frame(s, d, nullptr));
    }
    if (d.held) {
        FramePtr held = std::move(d.held);
        d.picture_from.reset();
        TRY(show_picture(s, d, *held, d.held_time));
    }
    std::lock_guard lock(s.mutex);
    s.video_done = s.sound_done = true;
    if (s.readiness == Readiness::Unknown && !s.seek)
        return base::Error::new_with(base::Code::Io,
                                     d.video ? "the video has no pictures" : "the sound has no samples");
    return base::ok();
}

base::Result<void> play(Shared& s, Decoding& d) {
    TRY(open_streams(s, d));
    for (;;) {
        std::optional<double> target;
        float rate = 0;
        {
            std::unique_lock lock(s.mutex);
            const auto wanted = [&] {
                const bool pictures = d.video && !s.video_done && s.pictures.size() < QUEUE;
                const bool sound = d.audio && !s.sound_done && s.stream->queued_seconds() < SOUND_AHEAD;
                return s.stop || s.seek || pictures || sound;
            };
            while (!wanted()) {
                // Only the sound device's draining comes without a call: while sound plays,
                // look again soon; otherwise sleep until a picture is taken, a seek, a rate or
                // the stop.
                if (d.audio && s.rate > 0 && !s.at_end)
                    s.changed.wait_for(lock, IDLE_WAIT);
                else
                    s.changed.wait(lock);
            }
            if (s.stop)
                return base::ok();
            target = s.seek;
            s.seek.reset();
            rate = s.rate;
        }
        if (target) {
            TRY(seek_to(s, d, *target));
            continue;
        }
        // A new rate applies to the sound decoded from here on.
        if (d.sound && rate > 0 && std::fabs(d.sound->rate() - rate) > 1e-6) {
            d.sound = TRY(SoundPath::make(*d.audio, d.device->format(), rate));
        }
        if (d.eof)
            continue;
        const int e = av_read_frame(d.input.get(), d.packet.get());
        if (e == AVERROR_EOF) {
            d.eof = true;
            TRY(finish(s, d));
            continue;
        }
        if (e < 0)
            return s.stop ? base::ok() : media_error("can't read the media", e);
        base::Result<void> r = base::ok();
        if (d.video && d.packet->stream_index == d.facts.video)
            r = send(s, d, *d.video, d.packet.get(), true);
        else if (d.audio && d.packet->stream_index == d.facts.audio)
            r = send(s, d, *d.audio, d.packet.get(), false);
        av_packet_unref(d.packet.get());
        TRY(std::move(r));
    }
}

} // namespace

std::unique_ptr<Player> Player::start(const Source& source, std::span<const Header> headers,
                                      bool audio_only) {
    std::unique_ptr<Player> p(new Player());
    p->s_ = std::make_shared<Shared>();
    p->s_->source = source;
    p->s_->headers.assign(headers.begin(), headers.end());
    p->s_->audio_only = audio_only;
    p->decoding_ = std::make_unique<Decoding>();
    p->thread_ = std::thread([s = p->s_, d = p->decoding_.get()] {
        pthread_setname_np(pthread_self(), DECODE_THREAD);
        base::Result<void> r = play(*s, *d);
        if (!r && !s->stop)
            s->fail(std::move(r).error().message);
        if (d->device) {
            std::shared_ptr<sound::Stream> stream;
            {
                std::lock_guard lock(s->mutex);
                stream = s->stream;
            }
            if (stream)
                d->device->detach(stream.get());
        }
    });
    return p;
}

Player::~Player() {
    {
        std::lock_guard lock(s_->mutex);
        s_->stop = true;
        if (s_->stream)
            s_->stream->set_playing(false);
    }
    s_->changed.notify_all();
    if (thread_.joinable())
        thread_.join();
    decoding_.reset();
}

Readiness Player::readiness() {
    std::lock_guard lock(s_->mutex);
    return s_->readiness;
}

std::string Player::failure() {
    std::lock_guard lock(s_->mutex);
    return s_->failure;
}

std::optional<Size> Player::size() {
    std::lock_guard lock(s_->mutex);
    return s_->size;
}

double Player::duration() {
    std::lock_guard lock(s_->mutex);
    return s_->duration;
}

native_surface::Orientation Player::orientation() {
    std::lock_guard lock(s_->mutex);
    return s_->orientation;
}

void Player::set_rate(float rate) {
    rate = std::isfinite(rate) && rate > 0 ? rate : 0.0f;
    {
        std::lock_guard lock(s_->mutex);
        if (rate == s_->rate)
            return;
        s_->start_line(s_->time_locked(Clock::now()));
        s_->rate = rate;
        if (s_->stream)
            s_->stream->set_playing(rate > 0 && !s_->seeking && !s_->at_end);
    }
    s_->changed.notify_all();
}

float Player::rate() {
    std::lock_guard lock(s_->mutex);
    s_->time_locked(Clock::now());
    return s_->at_end ? 0.0f : s_->rate;
}

void Player::seek(double t) {
    t = std::isfinite(t) ? std::max(t, 0.0) : 0.0;
    std::deque<Picture> stale;
    {
        std::lock_guard lock(s_->mutex);
        s_->seek = t;
        s_->seeking = true;
        s_->seek_target = t;
        s_->at_end = false;
        s_->start_line(t);
        stale.swap(s_->pictures);
        if (s_->stream) {
            s_->stream->set_playing(false);
            s_->stream->clear();
        }
    }
    s_->changed.notify_all();
}

void Player::set_muted(bool muted) {
    std::lock_guard lock(s_->mutex);
    s_->muted = muted;
    if (s_->stream)
        s_->stream->set_muted(muted);
}

double Player::time() {
    std::lock_guard lock(s_->mutex);
    // The steady clock follows the sound's, so it runs on smoothly when the sound stops.
    if (!s_->seeking && !s_->at_end && s_->rate > 0)
        s_->anchor_now();
    return s_->time_locked(Clock::now());
}

double Player::time_at(Clock::time_point instant) {
    std::lock_guard lock(s_->mutex);
    return s_->time_locked(instant);
}

std::optional<Picture> Player::take_picture(double t) {
    std::optional<Picture> newest;
    {
        std::lock_guard lock(s_->mutex);
        while (!s_->pictures.empty() && s_->pictures.front().time <= t) {
            newest = std::move(s_->pictures.front());
            s_->pictures.pop_front();
        }
    }
    if (newest)
        s_->changed.notify_all();
    return newest;
}

bool Player::needs_tick() {
    std::lock_guard lock(s_->mutex);
    return s_->rate > 0 && s_->stream && !s_->at_end && s_->readiness != Readiness::Failed;
}

} // namespace quarn::video::ffmpeg
