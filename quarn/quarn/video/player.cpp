#include "quarn/quarn/video/player.hpp"

#include <chrono>
#include <cmath>
#include <mutex>
#include <utility>
#include <vector>

#include "quarn/quarn/native_menu/standard.hpp"
#include "quarn/quarn/video/handles.hpp"
#include "quarn/quarn/video/poster.hpp"
#include "quarn/quarn/video/video.hpp"
#include "quarn/quarn/window/main_queue.hpp"

namespace quarn::video {

namespace {

using std::chrono::duration;

constexpr auto LOAD_TIMEOUT = std::chrono::seconds(30);
constexpr auto SEEK_GIVE_UP = std::chrono::seconds(2);
// How near the target a seek counts as arrived: while playing, and for a paused seek that
// stays inside the picture on screen.
constexpr double SEEK_ARRIVED = 0.25;
constexpr double HOLD_ARRIVED = 0.001;

std::atomic<bool> g_playback_enabled{false};

// Every live video of the process, and the idle ones that keep their players.
std::mutex g_videos_mutex;
std::vector<std::weak_ptr<Shared>> g_videos;
std::mutex g_warm_mutex;
std::vector<std::weak_ptr<Shared>> g_warm;

bool same(const std::weak_ptr<Shared>& w, const Shared& video) {
    const auto strong = w.lock();
    return strong.get() == &video;
}

std::vector<std::shared_ptr<Shared>> live_videos() {
    std::lock_guard lock(g_videos_mutex);
    std::erase_if(g_videos, [](const std::weak_ptr<Shared>& w) { return w.expired(); });
    return upgrade_all(std::span<const std::weak_ptr<Shared>>(g_videos));
}

double finite_or_zero(double v) { return std::isfinite(v) ? v : 0.0; }

// The player's share of a failure: the video keeps the first error, the player goes.
std::unique_ptr<LivePlayer> fail(Player& p, PlaybackState& st, std::string message) {
    st.fail(std::move(message));
    return p.take_live();
}

enum class Made : std::uint8_t { Failed, Exists, Now };

Made ensure_created(Shared& video, Player& p, PlaybackState& st) {
    if (p.live)
        return Made::Exists;
    // Sound alone is played once the probe gave its facts.
    if (video.audio_only() && !st.info && !st.error) {
        if (!p.poster_requested)
            request_poster(video, p, 0.0);
        return Made::Failed;
    }
    auto made = video.backend().make_player(video.source(), video.headers(), video.audio_only());
    if (!made) {
        st.fail(made.error().message);
        return Made::Failed;
    }
    // A new player resumes where the video was.
    if (st.time > 0 && !st.seek)
        st.seek = st.time;
    p.live = std::move(*made);
    p.status = Player::Status::Created;
    p.created = video.now();
    p.seek_started.reset();
    p.applied_rate = 0.0f;
    p.orientation = native_surface::IDENTITY;
    p.applied_muted = false;
    p.ready = false;
    p.poster_requested = true;
    p.poster_to_surface = false;
    return Made::Now;
}

// Whether the player may go on; a failed or timed-out player is taken out into `gone`.
bool check_status(Shared& video, Player& p, PlaybackState& st, std::unique_ptr<LivePlayer>& gone) {
    switch (p.live->readiness()) {
    case Readiness::Failed: {
        std::string message = p.live->failure();
        gone = fail(p, st, message.empty() ? "playback failed" : std::move(message));
        return false;
    }
    case Readiness::Unknown:
        if (video.now() - p.created > LOAD_TIMEOUT) {
            gone = fail(p, st, "timed out loading after 30 s");
            return false;
        }
        return true;
    case Readiness::Ready:
        break;
    }
    if (p.ready)
        return true;
    p.ready = true;
    if (!video.audio_only())
        p.orientation = p.live->orientation();
    if (!st.info && !st.error) {
        MediaInfo facts;
        facts.size = p.live->size();
        facts.duration = finite_or_zero(p.live->duration());
        facts.frame_duration = 1.0 / 30.0;
        st.learn(facts);
    }
    return true;
}

void apply_controls(Shared& video, Player& p, PlaybackState& st) {
    if (st.muted != p.applied_muted) {
        p.live->set_muted(st.muted);
        p.applied_muted = st.muted;
    }
    float target = st.playing ? st.rate : 0.0f;
    if (p.ready && st.seek) {
        const double t = *std::exchange(st.seek, std::nullopt);
        p.live->seek(t);
        const bool same_picture = st.info && p.status == Player::Status::Showing &&
                                  frame_index(t, *st.info) == frame_index(p.shown_time, *st.info);
        if (!st.playing && same_picture) {
            p.hold_frame = true;
            p.hold_target = t;
        } else {
            p.seek_started = video.now();
            p.seek_target = t;
            p.hold_frame = false;
        }
    }
    if (target != p.applied_rate) {
        p.live->set_rate(target > 0 ? target : 0.0f);
        p.applied_rate = target;
    }
}

// Brings the state's time up to the player's; `picture` is the item time of the frame being
// painted, when there is one.
void sync_time(Shared& video, Player& p, PlaybackState& st, std::optional<double> picture) {
    const double c = finite_or_zero(p.live->time());
    if (!picture && p.seek_started && std::fabs(c - p.seek_target) < SEEK_ARRIVED)
        p.seek_started.reset();
    bool waiting = p.seek_started.has_value();
    if (st.playing) {
        p.hold_frame = false;
    } else if (p.hold_frame) {
        if (std::fabs(c - p.hold_target) < HOLD_ARRIVED)
            p.hold_frame = false;
        else
            waiting = true;
    }
    bool stopped = p.applied_rate > 0 && p.live->rate() == 0;
    if (waiting) {
        stopped = false;
    } else {
        double v = st.playing && !stopped ? std::max(picture.value_or(c), 0.0) : c;
        // A duration of 0 is one the media doesn't give (a live stream): it never ends there.
        const bool bounded = st.duration && *st.duration > 0;
        if (bounded && c >= *st.duration - 0.001) {
            stopped = true;
            v = c;
        }
        if (bounded)
            v = std::clamp(v, 0.0, *st.duration);
        st.time = v;
    }
    if (stopped && st.playing) {
        if (st.looping) {
            st.time = 0.0;
            p.live->seek(0.0);
            p.live->set_rate(st.rate);
            p.seek_started = video.now();
            p.seek_target = 0.0;
            ++st.version;
        } else {
            st.playing = false;
            st.ended = true;
            ++st.version;
        }
        return;
    }
    if (!st.playing)
        p.applied_rate = 0.0f;
}

// The end of a tick or a live pull, with both locks held (released here): whether the video
// still needs ticks. An idle, ready video joins the warm list, which may push out the oldest.
bool finish_tick(Shared& video, std::unique_lock<std::mutex>& media_lock,
                 std::unique_lock<std::mutex>& state_lock) {
    Player& p = video.media;
    if (p.seek_started && video.now() - *p.seek_started > SEEK_GIVE_UP)
        p.seek_started.reset();
    const bool ready = p.ready;
    const bool keep = video.state.playing || p.seek_started || !ready || (p.live && p.live->needs_tick());
    state_lock.unlock();
    media_lock.unlock();
    if (keep || !ready) {
        forget_warm(video);
        return keep;
    }
    std::vector<std::shared_ptr<Shared>> evicted;
    {
        std::lock_guard lock(g_warm_mutex);
        // Playing videos leave the list; so do those busy right now (their own tick sorts
        // them out).
        std::erase_if(g_warm, [&](const std::weak_ptr<Shared>& w) {
            const auto other = w.lock();
            if (!other)
                return true;
            if (other.get() == &video)
                return false;
            std::unique_lock other_state(other->state_mutex, std::try_to_lock);
            return !other_state.owns_lock() || other->state.playing;
        });
        evicted = keep_warm(g_warm, video.shared_from_this());
    }
    for (const auto& old : evicted) {
        std::unique_ptr<LivePlayer> gone;
        {
            std::lock_guard lock(old->media_mutex);
            const bool never_shown = old->media.status == Player::Status::Created;
            gone = old->media.take_live();
            // Its poster is asked for again when it is next pulled.
            if (!old->audio_only() && never_shown)
                old->media.poster_requested = false;
        }
    }
    return false;
}

void schedule(const std::shared_ptr<Shared>& video) {
    if (tick(*video))
        audio_tick::need_ticks(audio_ticker());
    video->notify(true);
}

} // namespace

Player::Player() : poster(std::make_shared<PosterSlot>()) {}
Player::~Player() = default;
Player::Player(Player&&) noexcept = default;
Player& Player::operator=(Player&&) noexcept = default;

std::unique_ptr<LivePlayer> Player::take_live() {
    status = Status::Absent;
    ready = false;
    seek_started.reset();
    hold_frame = false;
    applied_rate = 0.0f;
    return std::move(live);
}

void enable_playback() {
    if (g_playback_enabled.exchange(true, std::memory_order_acq_rel))
        return;
    for (const auto& video : live_videos()) {
        {
            std::lock_guard media_lock(video->media_mutex);
            std::lock_guard state_lock(video->state_mutex);
            if (!video->media.poster_requested && !video->state.info && !video->state.error)
                request_poster(*video, video->media, 0.0);
        }
        post_tick(video);
    }
}

bool playback_enabled() { return g_playback_enabled.load(std::memory_order_acquire); }

const std::shared_ptr<audio_tick::Ticker>& audio_ticker() {
    static const std::shared_ptr<audio_tick::Ticker> ticker = [] {
        auto t = std::make_shared<audio_tick::Ticker>();
        t->post = [] { window::on_main([] { tick_all(); }); };
        return t;
    }();
    return ticker;
}

void register_video(const std::shared_ptr<Shared>& video) {
    std::lock_guard lock(g_videos_mutex);
    std::erase_if(g_videos, [](const std::weak_ptr<Shared>& w) { return w.expired(); });
    g_videos.emplace_back(video);
}

void forget_warm(const Shared& video) {
    std::lock_guard lock(g_warm_mutex);
    std::erase_if(g_warm, [&](const std::weak_ptr<Shared>& w) { return w.expired() || same(w, video); });
}

namespace {

// Makes the player if it has none, follows its status and hands it the controls; false when
// there is nothing to play (the player failed or was let go into `gone`).
bool drive(Shared& video, Player& p, PlaybackState& st, std::unique_ptr<LivePlayer>& gone) {
    const Made made = ensure_created(video, p, st);
    if (made == Made::Failed)
        return false;
    if (made == Made::Now)
        forget_warm(video);
    if (!check_status(video, p, st, gone))
        return false;
    apply_controls(video, p, st);
    return true;
}

} // namespace

bool pull_live(Shared& video, const native_surface::NativeSurface& surface, Clock::time_point instant) {
    std::unique_ptr<LivePlayer> gone; // let go after the locks
    std::unique_lock media_lock(video.media_mutex);
    std::unique_lock state_lock(video.state_mutex);
    Player& p = video.media;
    PlaybackState& st = video.state;
    apply_poster(p, st, &surface);
    if (st.error) {
        gone = p.take_live();
        return false;
    }
    if (!native_menu::on_main_thread())
        return false;
    if (!p.live && !st.playing) {
        // A still picture: where a pending seek goes, else where the video is (once).
        double at = st.time;
        if (st.seek) {
            at = *std::exchange(st.seek, std::nullopt);
            st.time = at;
            ++st.version;
        } else if (p.poster_requested) {
            return false;
        }
        state_lock.unlock();
        p.poster_to_surface = true;
        request_poster(video, p, at);
        return false;
    }
    if (!drive(video, p, st, gone))
        return false;
    if (p.ready) {
        const double item_time = finite_or_zero(p.live->time_at(instant));
        if (auto picture = p.live->take_picture(item_time)) {
            const double shown = finite_or_zero(picture->time);
            auto pushed =
                surface.push_pixel_buffer(std::move(picture->frame), st.frame_counter + 1, p.orientation);
            if (!pushed) {
                gone = fail(p, st, pushed.error().message);
                return false;
            }
            ++st.frame_counter;
            p.status = Player::Status::Showing;
            p.shown_time = shown;
            p.seek_started.reset();
        }
        sync_time(video, p, st, item_time);
    }
    return finish_tick(video, media_lock, state_lock);
}

bool tick(Shared& video) {
    if (!native_menu::on_main_thread())
        return false;
    std::unique_ptr<LivePlayer> gone;
    std::unique_lock media_lock(video.media_mutex, std::try_to_lock);
    // A poster being applied holds it: try again at the next tick.
    if (!media_lock.owns_lock())
        return true;
    std::unique_lock state_lock(video.state_mutex);
    Player& p = video.media;
    PlaybackState& st = video.state;
    apply_poster(p, st, nullptr);
    if (st.error) {
        gone = p.take_live();
        return false;
    }
    if (!p.live && !st.playing)
        return false;
    if (!drive(video, p, st, gone))
        return false;
    if (!p.ready)
        return true;
    sync_time(video, p, st, std::nullopt);
    return finish_tick(video, media_lock, state_lock);
}

void tick_and_schedule(const std::shared_ptr<Shared>& video) { schedule(video); }

void post_tick(const std::shared_ptr<Shared>& video) {
    window::on_main([video] { tick_and_schedule(video); });
}

void tick_all() {
    bool any = false;
    for (const auto& video : live_videos()) {
        any = tick(*video) || any;
        video->notify(true);
    }
    audio_ticker()->ticking.store(any, std::memory_order_release);
}

} // namespace quarn::video
