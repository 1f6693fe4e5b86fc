/*
 * Fetches a still picture and the media facts off the main thread. `request_poster` leaves a time
 * in the shared slot and starts a detached `Worker` unless one runs; `run` probes, decodes the
 * frame for the time it took, puts the outcome back in the slot and wakes the video.
 * `apply_poster` then moves that outcome into the playback state and, if wanted, onto the surface.
 * The slot's mutex guards what the two threads exchange, and it is not held during a probe or
 * decode.
 */
#include "quarn/quarn/video/poster.hpp"

#include <pthread.h>

#include <system_error>
#include <thread>
#include <utility>
#include <vector>

#include "quarn/quarn/video/player.hpp"
#include "quarn/quarn/video/video.hpp"
#include "quarn/quarn/window/main_queue.hpp"

namespace quarn::video {

namespace {

// What the worker works from: a copy of what it needs, never the video itself, so a video
// can go while its poster is being decoded.
struct Worker {
    std::shared_ptr<PosterSlot> slot;
    std::weak_ptr<Shared> video;
    Source source;
    std::vector<Header> headers;
    bool audio_only = false;
    std::shared_ptr<Backend> backend;

    std::optional<MediaInfo> facts;
    std::unique_ptr<FrameDecoder> decoder;

    void run();
};

void Worker::run() {
    for (;;) {
        double time = 0.0;
        {
            std::lock_guard lock(slot->mutex);
            // Deciding to end under the lock a request takes: a request either finds this
            // worker still running or starts a new one.
            if (!slot->request) {
                slot->worker_running = false;
                return;
            }
            // Emptying the slot here lets the next pass end the worker unless a newer time came in
            // during the decode.
            time = *std::exchange(slot->request, std::nullopt);
        }
        if (video.expired())
            return;

        // Info stands when the probe gives no decoder: the facts go out without a picture.
        PosterSlot::Result result = PosterSlot::Result::Info;
        std::string message;
        std::optional<native_surface::FrameBytes> frame;
        // Facts and decoder outlive the pass, so later requests skip the probe.
        if (!facts) {
            // A failed probe is tried again at the next request.
            if (auto probed = backend->probe(source, headers, audio_only)) {
                facts = probed->info;
                decoder = std::move(probed->decoder);
            } else {
                result = PosterSlot::Result::Failed;
                message = probed.error().message;
            }
        }
        if (facts && decoder) {
            // Decodes the middle of the frame showing: at 30 frames a second, 0.999 s is frame 29,
            // decoded at 29.5 / 30 = 0.9833 s.
            auto picture = decoder->decode(frame_time(frame_index(time, *facts), *facts), POSTER_SIDE);
            if (picture) {
                result = PosterSlot::Result::Frame;
                frame = std::move(*picture);
            } else {
                result = PosterSlot::Result::Failed;
                message = picture.error().message;
            }
        }
        {
            std::lock_guard lock(slot->mutex);
            slot->result = result;
            slot->message = std::move(message);
            slot->frame = std::move(frame);
            slot->facts = facts;
        }

        // The slot is filled before the wake, so whoever it wakes finds the result.
        const std::shared_ptr<Shared> strong = video.lock();
        if (!strong)
            return;
        // Nothing pulls sound alone: its tick applies the facts and makes its player.
        if (audio_only)
            post_tick(strong);
        else
            strong->wake_all();
    }
}

} // namespace

void request_poster(Shared& video, Player& player, double time) {
    player.poster_requested = true;
    const std::shared_ptr<PosterSlot>& slot = player.poster;
    {
        std::lock_guard lock(slot->mutex);
        slot->request = time;
        if (slot->worker_running)
            return;
        // Set before the thread exists, so a request made meanwhile only replaces the time and
        // starts no second worker.
        slot->worker_running = true;
    }
    auto worker = std::make_unique<Worker>();
    worker->slot = slot;
    worker->video = video.weak_from_this();
    worker->source = video.source();
    worker->headers = video.headers();
    worker->audio_only = video.audio_only();
    worker->backend = video.backend_handle();
    try {
        std::thread([w = std::move(worker)] {
            pthread_setname_np(pthread_self(), "quarn-poster");
            w->run();
        }).detach();
    } catch (const std::system_error&) {
        KESTRIN_FAIL("spawn media poster worker");
    }
}

void apply_poster(Player& player, PlaybackState& st, const native_surface::NativeSurface* surface) {
    PosterSlot& slot = *player.poster;
    PosterSlot::Result result;
    std::string message;
    std::optional<native_surface::FrameBytes> frame;
    std::optional<MediaInfo> facts;
    {
        std::lock_guard lock(slot.mutex);
        if (slot.result == PosterSlot::Result::None || slot.result == PosterSlot::Result::Taken)
            return;
        result = std::exchange(slot.result, PosterSlot::Result::Taken);
        message = std::move(slot.message);
        // A moved-from optional still holds a value, so the exchange is what empties the slot's
        // frame.
        frame = std::exchange(slot.frame, std::nullopt);
        facts = slot.facts;
    }
    if (result == PosterSlot::Result::Failed) {
        st.fail(std::move(message));
        return;
    }
    if (!st.info && !st.error && facts)
        st.learn(*facts);
    // The frame has already left the slot, so if one of these conditions fails it is dropped.
    if (result == PosterSlot::Result::Frame && frame && surface && !player.live && player.poster_to_surface) {
        const std::uint64_t seq = ++st.frame_counter;
        if (auto pushed = surface->push_bytes(std::move(*frame), seq); !pushed)
            st.fail(pushed.error().message);
    }
}

} // namespace quarn::video
