#pragma once
// Live playback: a video in a live window plays through the backend's player. Two paths drive
// it, both on the main thread: the live pull of the paint step (videos shown on a surface) and
// the tick (every video, every 50 ms while any needs it). The player reports back into the
// video's playback state (time, readiness, size, duration, end, errors) and hands new pictures
// to the pulling surface. Until a player exists, and for paused videos without one, a still
// poster is decoded off the main thread instead.
//
// Idle, ready videos keep their players warm, the four most recently idled ones; a fifth takes
// the oldest one's player.

#include <cstdint>
#include <memory>
#include <optional>

#include "quarn/quarn/native_surface/native_surface.hpp"
#include "quarn/quarn/video/audio_tick.hpp"
#include "quarn/quarn/video/backend.hpp"
#include "quarn/quarn/video/state.hpp"

namespace quarn::video {

class Shared;
struct PosterSlot;

// What the video layer keeps of a video's media, under the video's media lock.
struct Player {
    enum class Status : std::uint8_t { Absent, Created, Showing };

    Status status = Status::Absent; // no player; a player without a picture yet; a live picture shown
    double shown_time = 0.0;        // the item time of the last picture shown
    // A paused seek inside the picture already shown: the time holds until the player arrives.
    bool hold_frame = false;
    double hold_target = 0.0;
    Clock::time_point created{};
    std::optional<Clock::time_point> seek_started; // a seek in flight, and its target
    double seek_target = 0.0;
    std::unique_ptr<LivePlayer> live;
    float applied_rate = 0.0f; // the rate last given to the player; 0 paused
    native_surface::Orientation orientation = native_surface::IDENTITY;
    bool applied_muted = false;
    bool ready = false;
    std::shared_ptr<PosterSlot> poster;
    std::unique_ptr<FrameDecoder> decoder; // headless pictures
    bool poster_requested = false;
    bool poster_to_surface = false; // push the poster's picture to the pulling surface

    Player();
    ~Player();
    Player(Player&&) noexcept;
    Player& operator=(Player&&) noexcept;

    // Takes the live player out (status Absent); the caller lets it go once its locks are
    // released, since a player's teardown may take a moment.
    std::unique_ptr<LivePlayer> take_live();
};

// The process's video players: real playback starts with the first window (until then videos
// show posters). Later calls do nothing.
void enable_playback();
bool playback_enabled();

// The live branch of the pull: `instant` is when the painted frame is expected on screen.
// Answers whether the video wants more frames.
bool pull_live(Shared& video, const native_surface::NativeSurface& surface, Clock::time_point instant);

// One tick of the video's player; main thread. Answers whether it still needs ticks; off the
// main thread it answers false and changes nothing.
bool tick(Shared& video);

// Ticks the video, keeps the periodic tick running while it needs it, and tells its observers.
void tick_and_schedule(const std::shared_ptr<Shared>& video);
// The periodic tick: ticks every video of the process.
void tick_all();
// The same, posted to the main queue.
void post_tick(const std::shared_ptr<Shared>& video);

// The process's periodic tick: while some player needs it, `tick_all` is posted to the main
// queue every 50 ms.
const std::shared_ptr<audio_tick::Ticker>& audio_ticker();

// Lists a video among the process's videos (done when a video is made).
void register_video(const std::shared_ptr<Shared>& video);

// Takes the video off the warm list.
void forget_warm(const Shared& video);

} // namespace quarn::video
