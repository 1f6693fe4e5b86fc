#pragma once
// A media backend the tests steer: facts and failures set by the test, every decode recorded,
// decodes that can be held at a gate, and players whose readiness, time and rate the test moves
// by hand.

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <utility>
#include <vector>

extern "C" {
#include <libavutil/frame.h>
#include <libavutil/pixfmt.h>
}

#include "quarn/quarn/video/backend.hpp"

namespace fake_video {

using namespace quarn::video;

// A clock the test moves.
inline Clock::time_point g_now{std::chrono::hours(1)};
inline Clock::time_point fake_now() { return g_now; }
inline void advance(double seconds) {
    g_now += std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(seconds));
}

// What one player shows the video layer; kept by the backend after the player is gone.
struct PlayerState {
    Readiness readiness = Readiness::Unknown;
    std::string failure;
    std::optional<Size> size{Size{64, 36}};
    double duration = 2.0;
    float rate_set = 0.0f; // the last rate the video layer gave
    float rate_now = 0.0f; // what `rate` answers
    double time = 0.0;     // what `time` and `time_at` answer
    std::vector<double> seeks;
    bool muted = false;
    bool alive = true;
    bool needs_tick = false;
    std::optional<double> picture; // a new picture waiting, at this item time
};

inline quarn::native_surface::AvFramePtr nv12_frame() {
    quarn::native_surface::AvFramePtr f(av_frame_alloc());
    f->format = AV_PIX_FMT_NV12;
    f->width = 2;
    f->height = 2;
    if (av_frame_get_buffer(f.get(), 0) < 0)
        return nullptr;
    return f;
}

class Player final : public LivePlayer {
  public:
    explicit Player(std::shared_ptr<PlayerState> s) : s_(std::move(s)) {}
    ~Player() override { s_->alive = false; }
    Readiness readiness() override { return s_->readiness; }
    std::string failure() override { return s_->failure; }
    std::optional<Size> size() override { return s_->size; }
    double duration() override { return s_->duration; }
    quarn::native_surface::Orientation orientation() override { return quarn::native_surface::IDENTITY; }
    void set_rate(float rate) override {
        s_->rate_set = rate;
        s_->rate_now = rate;
    }
    float rate() override { return s_->rate_now; }
    void seek(double t) override { s_->seeks.push_back(t); }
    void set_muted(bool muted) override { s_->muted = muted; }
    double time() override { return s_->time; }
    double time_at(Clock::time_point) override { return s_->time; }
    std::optional<Picture> take_picture(double t) override {
        if (!s_->picture || *s_->picture > t)
            return std::nullopt;
        Picture p{nv12_frame(), *s_->picture};
        s_->picture.reset();
        return p;
    }
    bool needs_tick() override { return s_->needs_tick; }

  private:
    std::shared_ptr<PlayerState> s_;
};

struct Decode {
    double t;
    std::uint32_t max_side;
};

class Backend final : public quarn::video::Backend {
  public:
    MediaInfo info{2.0, 1.0 / 30.0, Size{64, 36}};
    std::optional<std::string> probe_error, decode_error, player_error;

    base::Result<Probe> probe(const Source&, std::span<const Header>, bool audio_only) override;
    base::Result<std::unique_ptr<LivePlayer>> make_player(const Source&, std::span<const Header>,
                                                          bool) override {
        if (player_error)
            return base::Error::invalid_params(*player_error);
        players.push_back(std::make_shared<PlayerState>());
        return std::unique_ptr<LivePlayer>(std::make_unique<Player>(players.back()));
    }

    // ---- decodes ----
    std::vector<Decode> decodes() {
        std::lock_guard lock(mutex_);
        return decodes_;
    }
    int probes() {
        std::lock_guard lock(mutex_);
        return probes_;
    }
    // Decodes wait at the gate while it is closed.
    void close_gate() {
        std::lock_guard lock(mutex_);
        gate_open_ = false;
    }
    void open_gate() {
        {
            std::lock_guard lock(mutex_);
            gate_open_ = true;
        }
        cv_.notify_all();
    }
    // Waits until `n` decodes began (or 5 s pass); true when they did.
    bool wait_for_decodes(std::size_t n) {
        std::unique_lock lock(mutex_);
        return cv_.wait_for(lock, std::chrono::seconds(5), [&] { return started_ >= n; });
    }

    base::Result<quarn::native_surface::FrameBytes> decode(double t, std::uint32_t max_side);

    std::vector<std::shared_ptr<PlayerState>> players;

  private:
    std::mutex mutex_;
    std::condition_variable cv_;
    bool gate_open_ = true;
    std::size_t started_ = 0;
    int probes_ = 0;
    std::vector<Decode> decodes_;
};

class Decoder final : public FrameDecoder {
  public:
    explicit Decoder(Backend& b) : b_(b) {}
    base::Result<quarn::native_surface::FrameBytes> decode(double t, std::uint32_t max_side) override {
        return b_.decode(t, max_side);
    }

  private:
    Backend& b_;
};

inline base::Result<Probe> Backend::probe(const Source&, std::span<const Header>, bool audio_only) {
    {
        std::lock_guard lock(mutex_);
        ++probes_;
    }
    if (probe_error)
        return base::Error::invalid_params(*probe_error);
    Probe p;
    p.info = info;
    if (audio_only) {
        p.info.size.reset();
        p.info.frame_duration = 1.0 / 30.0;
    } else {
        p.decoder = std::make_unique<Decoder>(*this);
    }
    return p;
}

// A 2 × 2 BGRA picture whose blue byte is the low byte of the frame index decoded.
inline base::Result<quarn::native_surface::FrameBytes> Backend::decode(double t, std::uint32_t max_side) {
    std::unique_lock lock(mutex_);
    ++started_;
    cv_.notify_all();
    cv_.wait(lock, [&] { return gate_open_; });
    decodes_.push_back({t, max_side});
    if (decode_error)
        return base::Error::invalid_params(*decode_error);
    quarn::native_surface::FrameBytes b;
    b.width = 2;
    b.height = 2;
    b.plane0.assign(16, 0xff);
    b.plane0[0] = std::uint8_t(t / info.frame_duration);
    b.bt709 = true;
    return b;
}

} // namespace fake_video
