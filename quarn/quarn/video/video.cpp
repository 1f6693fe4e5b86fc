/*
 * Holds the playback state of a video, takes the calls that control it and brings its picture to a
 * surface. A control changes the state under state_mutex, steps the version and then calls
 * changed(), which tells the observer and wakes subscribers; the next pull, tick or headless frame
 * acts on it. A pull decodes in place on a virtual clock and goes to pull_live on a live one.
 * Where both locks are needed, media_mutex comes before state_mutex, and notify() is called with
 * neither held.
 */
#include "quarn/quarn/video/video.hpp"

#include <algorithm>
#include <cmath>
#include <limits>
#include <utility>

#include "quarn/quarn/video/poster.hpp"

namespace quarn::video {

namespace {

constexpr std::uint32_t PLACEHOLDER_WIDTH = 32, PLACEHOLDER_HEIGHT = 18;
constexpr std::uint8_t PLACEHOLDER_PIXEL[4] = {0x46, 0x46, 0x46, 0xFF};

// A pending seek as the headless pull takes it: the time jumps there, a run starts afresh.
void take_seek(PlaybackState& st) {
    if (!st.seek)
        return;
    // A seek made before the duration was known is stored uncut, so it is limited here: 9.0 in a 2
    // s video becomes 2.0. It reads st.info, so callers check that first.
    st.time = std::min(*std::exchange(st.seek, std::nullopt), st.info->duration);
    st.anchor.reset();
}

} // namespace

native_surface::FrameBytes grey_placeholder() {
    native_surface::FrameBytes b;
    b.width = PLACEHOLDER_WIDTH;
    b.height = PLACEHOLDER_HEIGHT;
    b.plane0.resize(std::size_t(PLACEHOLDER_WIDTH) * PLACEHOLDER_HEIGHT * 4);
    for (std::size_t i = 0; i < b.plane0.size(); ++i)
        b.plane0[i] = PLACEHOLDER_PIXEL[i % 4];
    b.bt709 = true;
    return b;
}

std::shared_ptr<Shared> Shared::create(Config config) {
    KESTRIN_ASSERT(config.backend != nullptr, "a video needs a media backend");
    auto video = std::make_shared<Shared>(Private{}, std::move(config));
    register_video(video);
    headless_add(video);
    return video;
}

Shared::Shared(Private, Config config) : config_(std::move(config)) {}

Shared::~Shared() = default;

// ---- controls ----

void Shared::changed() {
    // state_mutex must be released by now, because notify() locks it to read the version.
    notify(true);
    // Nothing pulls a video played for its sound alone: the tick carries the change to its
    // player.
    if (playback_enabled() && audio_only())
        post_tick(shared_from_this());
}

void Shared::play() {
    {
        std::lock_guard lock(state_mutex);
        if (state.playing || state.error)
            return;
        // Playing after the end means starting over; the seek waits for the next pull or tick to
        // take it.
        if (state.ended) {
            state.ended = false;
            state.seek = 0.0;
        }
        state.playing = true;
        state.anchor.reset();
        ++state.version;
    }
    changed();
}

void Shared::pause() {
    {
        std::lock_guard lock(state_mutex);
        if (!state.playing)
            return;
        state.playing = false;
        state.anchor.reset();
        ++state.version;
    }
    changed();
}

void Shared::seek(double t) {
    {
        std::lock_guard lock(state_mutex);
        // NaN and infinities become 0, as do negative times.
        t = std::isfinite(t) ? std::max(t, 0.0) : 0.0;
        state.seek = state.duration ? std::min(t, *state.duration) : t;
        // playing is left alone, so a seek after the end stays paused at the new place.
        state.ended = false;
        ++state.version;
    }
    changed();
}

void Shared::set_rate(float rate) {
    // Written as !(rate > 0) so that NaN is refused along with 0 and negative rates; rate <= 0
    // would let it through.
    if (!(rate > 0) || !std::isfinite(rate))
        return;
    {
        std::lock_guard lock(state_mutex);
        if (state.rate == rate)
            return;
        state.rate = rate;
        // The run starts afresh at the new rate from where it is.
        state.anchor.reset();
        ++state.version;
    }
    changed();
}

void Shared::set_looping(bool looping) {
    {
        std::lock_guard lock(state_mutex);
        if (state.looping == looping)
            return;
        state.looping = looping;
        ++state.version;
    }
    changed();
}

void Shared::set_muted(bool muted) {
    {
        std::lock_guard lock(state_mutex);
        if (state.muted == muted)
            return;
        state.muted = muted;
        ++state.version;
    }
    changed();
}

void Shared::set_on_change(std::function<void()> on_change) {
    std::lock_guard lock(notify_mutex_);
    // An empty function is stored as null, so notify() has one thing to test. Shared ownership
    // keeps an observer alive while it runs, even if it is replaced meanwhile.
    on_change_ = on_change ? std::make_shared<const std::function<void()>>(std::move(on_change)) : nullptr;
}

VideoSnapshot Shared::snapshot() const {
    std::lock_guard lock(state_mutex);
    VideoSnapshot s;
    s.duration = state.duration;
    // The order decides: an error hides the rest, and a video told to play is still Loading until
    // its facts are known.
    if (state.error) {
        s.status = Status::Failed;
        s.error = *state.error;
    } else if (!state.info) {
        s.status = Status::Loading;
    } else if (state.playing) {
        s.status = Status::Playing;
    } else if (state.ended) {
        s.status = Status::Ended;
    } else {
        s.status = Status::Ready;
    }
    s.time = state.time;
    s.size = state.size;
    s.rate = state.rate;
    s.audio_only = audio_only();
    s.looping = state.looping;
    s.muted = state.muted;
    return s;
}

PlaybackState Shared::state_copy() const {
    std::lock_guard lock(state_mutex);
    return state;
}

std::uint64_t Shared::version() const {
    std::lock_guard lock(state_mutex);
    return state.version;
}

// ---- the frame ----

Pulled Shared::pull(const NativeSurface& surface, const FrameClock& clock,
                    const std::shared_ptr<live::Wake>& wake) {
    if (wake) {
        std::lock_guard lock(wakers_mutex_);
        wakers_.subscribe(wake);
    }
    // Sound alone has no picture to push, so a pull just sees that it can advance by other means:
    // ticks when live, headless frames otherwise.
    if (audio_only()) {
        if (clock.kind == FrameClock::Kind::Live)
            audio_tick::need_ticks(audio_ticker());
        else
            open_headless();
        return {version(), false};
    }
    bool animating = false;
    if (clock.kind == FrameClock::Kind::Virtual)
        animating = pull_headless(surface, clock.seconds).animating;
    else
        animating = pull_live(*this, surface, clock.instant);

    Pulled out;
    {
        std::lock_guard lock(state_mutex);
        // The flag lets one placeholder through; its sequence number is the largest there is, so
        // it ranks above the pictures numbered by frame_counter.
        if (state.error && !state.placeholder_shown) {
            state.placeholder_shown = true;
            // A surface that refuses even this has nothing better to show.
            (void)surface.push_bytes(grey_placeholder(), std::numeric_limits<std::uint64_t>::max());
        }
        out = {state.version, animating && !state.error};
    }
    // With false the observer hears of what this pull changed, but no surface is woken for it.
    notify(false);
    return out;
}

Pulled Shared::pull_headless(const NativeSurface& surface, double t) {
    open_headless();
    std::lock_guard media_lock(media_mutex);
    std::unique_lock state_lock(state_mutex);
    if (!state.info || state.error)
        return {state.version, false};
    take_seek(state);
    if (state.playing)
        state.step_timeline(t);
    const MediaInfo info = *state.info;
    const std::uint64_t index = frame_index(state.time, info);
    // At 30 pictures a second, 0.40 and 0.42 s are both index 12, so the second pull decodes
    // nothing. The facts were copied above because they are used while state_mutex is released;
    // media_mutex stays locked to guard the decoder.
    if (!state.decoded || *state.decoded != index) {
        // Decoding takes a while: others may read the state meanwhile.
        state_lock.unlock();
        auto picture = decode_headless(frame_time(index, info));
        state_lock.lock();
        state.decoded = index;
        if (!picture) {
            state.fail(picture.error().message);
        } else {
            const std::uint64_t seq = ++state.frame_counter;
            if (auto pushed = surface.push_bytes(std::move(*picture), seq); !pushed)
                state.fail(pushed.error().message);
        }
    }
    return {state.version, state.playing};
}

base::Result<native_surface::FrameBytes> Shared::decode_headless(double t) {
    if (!media.decoder) {
        // The facts came from elsewhere (a poster): open a decoder of our own.
        Probe probed = TRY(backend().probe(source(), headers(), false));
        media.decoder = std::move(probed.decoder);
        if (!media.decoder)
            return base::Error::invalid_params("no playable video track");
    }
    return media.decoder->decode(t, 0);
}

void Shared::notify(bool wake) {
    const std::uint64_t v = version();
    std::shared_ptr<const std::function<void()>> observer;
    {
        std::lock_guard lock(notify_mutex_);
        // Several changes between two notifications lead to one call of the observer.
        if (on_change_ && v != notified_version_) {
            notified_version_ = v;
            observer = on_change_;
        }
    }
    // Called with no lock held here, so the observer may use the controls or replace itself.
    if (observer)
        (*observer)();
    // The exchange stands first so that it runs when wake is false too: a version already noted by
    // a pull wakes nobody later.
    if (woken_version_.exchange(v, std::memory_order_acq_rel) != v && wake)
        wake_all();
}

void Shared::wake_all() { wakers_.notify(); }

std::size_t Shared::wake_cells() const {
    std::lock_guard lock(wakers_mutex_);
    return wakers_.node_count();
}

void Shared::open_headless() {
    {
        std::lock_guard media_lock(media_mutex);
        // Both locks stay held through the probe, so a second caller waits and then finds the
        // facts or the error; a failed probe isn't repeated.
        std::lock_guard state_lock(state_mutex);
        if (state.info || state.error)
            return;
        auto probed = backend().probe(source(), headers(), audio_only());
        if (!probed) {
            state.fail(probed.error().message);
        } else {
            media.decoder = std::move(probed->decoder);
            state.learn(probed->info);
        }
    }
    notify(false);
}

void Shared::frame(double t) {
    if (!audio_only() || playback_enabled())
        return;
    {
        std::unique_lock lock(state_mutex);
        if (state.playing) {
            // open_headless() locks state_mutex itself, so keeping it here would deadlock.
            lock.unlock();
            open_headless();
            lock.lock();
        }
        // Checked after relocking, as opening may have failed. A paused sound whose facts are
        // known still takes its seek.
        if (state.info && !state.error) {
            take_seek(state);
            if (state.playing)
                state.step_timeline(t);
        }
    }
    notify(false);
}

std::uint64_t fold_unpulled(std::uint64_t seed, const NativeSurface& surface) {
    const std::shared_ptr<native_surface::VideoFeed> video = surface.video();
    if (!video)
        return seed;
    // Being a sum, the result doesn't depend on the order in which surfaces are folded in.
    return seed + native_surface::redraw_term(video->version(), surface.identity());
}

} // namespace quarn::video
