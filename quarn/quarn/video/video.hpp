#pragma once
// A video: one shared record holding what to play (a file or a URL with header pairs), the
// playback state every other part reads, the windows to wake when it changes, and its player.
// A native surface points at the video that feeds it; every painted frame pulls the video
// through the surface. In a live window the pull asks the player for the picture due when the
// frame reaches the screen; in headless runs it steps the video along the virtual clock and
// decodes exactly the frame that belongs to that time, so recordings come out the same every
// run. Videos played for their sound alone have no surface; headless frames advance them.
//
// Locks, always in this order: media, state, then a surface's. The wake and change-observer
// locks are taken alone; observers and window wakes run with no lock held.

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "quarn/quarn/el/live.hpp"
#include "quarn/quarn/headless/video.hpp"
#include "quarn/quarn/native_surface/native_surface.hpp"
#include "quarn/quarn/video/backend.hpp"
#include "quarn/quarn/video/player.hpp"
#include "quarn/quarn/video/state.hpp"

namespace quarn::video {

using native_surface::FrameClock;
using native_surface::NativeSurface;
using native_surface::Pulled;

enum class Status : std::uint8_t { Loading, Ready, Playing, Ended, Failed };

// A copy of what users see of a video.
struct VideoSnapshot {
    std::optional<double> duration;
    Status status = Status::Loading;
    std::string error; // with Failed
    double time = 0.0;
    std::optional<Size> size;
    float rate = 1.0f;
    bool audio_only = false, looping = false, muted = false;
    bool operator==(const VideoSnapshot&) const = default;
};

// How a video is made.
struct Config {
    Source source;
    std::vector<Header> headers; // sent with a URL
    bool audio_only = false;     // played for its sound alone
    std::shared_ptr<Backend> backend;
    // The clock of loading time-outs and seeks in flight.
    Clock::time_point (*now)() = &Clock::now;
};

// The grey picture a failed video shows: 32 × 18 opaque pixels.
native_surface::FrameBytes grey_placeholder();

class Shared final : public native_surface::VideoFeed,
                     public HeadlessVideo,
                     public std::enable_shared_from_this<Shared> {
    struct Private {};

  public:
    // A video, listed among the process's videos and this thread's headless videos.
    static std::shared_ptr<Shared> create(Config config);
    Shared(Private, Config config);
    ~Shared() override;
    Shared(const Shared&) = delete;
    Shared& operator=(const Shared&) = delete;

    const Source& source() const { return config_.source; }
    const std::vector<Header>& headers() const { return config_.headers; }
    bool audio_only() const { return config_.audio_only; }
    Backend& backend() const { return *config_.backend; }
    const std::shared_ptr<Backend>& backend_handle() const { return config_.backend; }
    Clock::time_point now() const { return config_.now(); }

    // ---- controls; any thread ----
    // Plays from where it is (from the start once it ended).
    void play();
    void pause();
    // Moves to `t` seconds (kept within the duration once it is known).
    void seek(double t);
    // Plays at `rate` times normal speed; ignored unless positive and finite.
    void set_rate(float rate);
    void set_looping(bool looping);
    void set_muted(bool muted);
    // Called after changes (with no lock held), at most once per version.
    void set_on_change(std::function<void()> on_change);

    VideoSnapshot snapshot() const;
    // A copy of the whole state, for tests and tooling.
    PlaybackState state_copy() const;
    std::uint64_t version() const override;

    // ---- the frame ----
    Pulled pull(const NativeSurface& surface, const FrameClock& clock,
                const std::shared_ptr<live::Wake>& wake) override;
    // Tells the change observer about a new version and, with `wake`, wakes the windows that
    // pulled the video.
    void notify(bool wake);
    void wake_all();
    // Probes the media for headless use unless its facts are known (or it failed).
    void open_headless();
    // The headless frame at virtual time `t`: advances a video played for its sound alone.
    void frame(double t) override;
    // How many windows ever pulled the video (each counts once).
    std::size_t wake_cells() const;

    // ---- the video layer's own parts reach these under the locks ----
    std::mutex media_mutex;
    Player media;
    mutable std::mutex state_mutex;
    PlaybackState state;

  private:
    void changed();
    Pulled pull_headless(const NativeSurface& surface, double t);
    // Under the media lock: the picture at `t`, from a decoder made when missing.
    base::Result<native_surface::FrameBytes> decode_headless(double t);

    Config config_;
    mutable std::mutex wakers_mutex_;
    // The wake cells of the windows that pulled the video; waking sets a cell pending and
    // calls it only when it was not pending already and its window is shown.
    live::Source wakers_;
    std::mutex notify_mutex_;
    std::shared_ptr<const std::function<void()>> on_change_;
    std::uint64_t notified_version_ = 0;
    std::atomic<std::uint64_t> woken_version_{0};
};

// Folds the attached video's version into a frame's redraw hash without pulling a frame, for
// surfaces outside the visible area; the seed unchanged without a video.
std::uint64_t fold_unpulled(std::uint64_t seed, const NativeSurface& surface);

} // namespace quarn::video
