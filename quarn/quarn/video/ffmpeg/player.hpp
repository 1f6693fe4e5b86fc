#pragma once
// A live player: one thread ("quarn-video-dec") per player reads the asset, decodes its
// pictures into a short queue of NV12 frames and its sound into the player's stream of the
// sound device. The main thread only looks at the queue and the clock under a short lock, so
// painting never waits for decoding. Item time is the audio clock while sound plays, else a
// steady clock anchored at play and scaled by the rate.

#include <memory>
#include <span>
#include <thread>

#include "quarn/quarn/video/backend.hpp"

namespace quarn::video::ffmpeg {

// The decode thread's name (Linux keeps 15 characters of a thread's name).
inline constexpr const char* DECODE_THREAD = "quarn-video-dec";

class Player final : public LivePlayer {
  public:
    // Starts the decode thread, which opens the asset; a failure shows as `Readiness::Failed`.
    static std::unique_ptr<Player> start(const Source& source, std::span<const Header> headers,
                                         bool audio_only);
    // Stops the sound, ends the decode thread and frees the decoders after it ended.
    ~Player() override;

    Readiness readiness() override;
    std::string failure() override;
    std::optional<Size> size() override;
    double duration() override;
    native_surface::Orientation orientation() override;
    void set_rate(float rate) override;
    float rate() override;
    void seek(double t) override;
    void set_muted(bool muted) override;
    double time() override;
    double time_at(Clock::time_point instant) override;
    std::optional<Picture> take_picture(double t) override;
    bool needs_tick() override;

    struct Shared;
    struct Decoding;

  private:
    Player() = default;
    std::shared_ptr<Shared> s_;
    std::unique_ptr<Decoding> decoding_;
    std::thread thread_;
};

} // namespace quarn::video::ffmpeg
