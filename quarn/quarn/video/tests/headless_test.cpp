// Videos on the virtual clock: the frame each pull decodes, the end, loops of sound alone,
// seeks, failures and the windows a video wakes.

#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <limits>
#include <memory>

#include "quarn/quarn/el/live.hpp"
#include "quarn/quarn/headless/video.hpp"
#include "quarn/quarn/video/tests/fake_backend.hpp"
#include "quarn/quarn/video/video.hpp"

namespace headless_test {

using namespace quarn::video;
using quarn::native_surface::FrameClock;
using quarn::native_surface::NativeSurface;

// Ties one video to one surface and lets a test pull it at whatever virtual time it picks. The
// surface's callback captures `this`, so a fixture must stay where it was built.
struct Fixture {
    std::shared_ptr<fake_video::Backend> backend = std::make_shared<fake_video::Backend>();
    std::shared_ptr<Shared> video;
    NativeSurface surface;
    int stored = 0; // frames the surface stored
    std::shared_ptr<quarn::live::Wake> wake = quarn::live::Wake::make(nullptr);

    explicit Fixture(bool audio_only = false) {
        video = Shared::create(
            {Source::path("/clips/counting.mp4"), {}, audio_only, backend, &fake_video::fake_now});
        surface = NativeSurface({[this] { ++stored; }, nullptr, false, video});
    }
    Pulled pull(double t) { return *surface.pull_video(FrameClock::virtual_time(t), wake); }
    // The index of the frame the surface shows, as the fake backend coded it.
    int shown_index() const {
        // The fake backend writes the index's low byte into the first byte, which is enough for
        // the 60 frames of its 2 s clip.
        const auto latest = surface.latest_frame();
        const auto& bytes = std::get<quarn::native_surface::Frame::Bytes>(latest->frame->planes);
        return bytes.plane0[0];
    }
};

TEST(HeadlessVideo, EachPullDecodesTheFrameOfItsVirtualTimeAndEndsAtTheDuration) {
    Fixture f;
    f.video->play();
    EXPECT_TRUE(f.pull(0.0).animating);
    ASSERT_EQ(f.backend->decodes().size(), 1u);
    EXPECT_DOUBLE_EQ(f.backend->decodes()[0].t, (1.0 / 30.0) * 0.5);
    EXPECT_EQ(f.backend->decodes()[0].max_side, 0u);

    EXPECT_TRUE(f.pull(0.999).animating);
    ASSERT_EQ(f.backend->decodes().size(), 2u);
    EXPECT_DOUBLE_EQ(f.backend->decodes()[1].t, (1.0 / 30.0) * 29.5); // index 29 at 0.98333 s
    EXPECT_EQ(f.shown_index(), 29);
    // Each stored picture takes the next number, so two decodes leave the counter at 2.
    EXPECT_EQ(f.video->state_copy().frame_counter, 2u);

    // The same time again decodes nothing.
    EXPECT_TRUE(f.pull(0.999).animating);
    EXPECT_EQ(f.backend->decodes().size(), 2u);

    const std::uint64_t before = f.video->version();
    // The run was anchored at 0, so 5 s is past the 2 s length: the time is held at 2.0 and the
    // version rises once for the end.
    const Pulled end = f.pull(5.0);
    EXPECT_FALSE(end.animating);
    EXPECT_EQ(end.version, before + 1);
    const PlaybackState st = f.video->state_copy();
    EXPECT_EQ(st.time, 2.0);
    EXPECT_TRUE(st.ended);
    EXPECT_FALSE(st.playing);
    EXPECT_FALSE(st.anchor);
    // 2.0 s would be frame 60; the index is held to the last one, 59.
    EXPECT_EQ(st.decoded, 59u);
    EXPECT_EQ(f.shown_index(), 59);
    EXPECT_EQ(f.video->snapshot().status, Status::Ended);
}

TEST(HeadlessVideo, FrameIndicesStayInsideTheDuration) {
    const MediaInfo info{2.0, 1.0 / 30.0, Size{64, 36}};
    struct Case {
        double time;
        std::uint64_t index;
    };
    // A time before the start and NaN both fail `index > 0`; 2.0 and 9.0 give 60 and 270, held to
    // 59.
    const Case cases[] = {
        {0.0, 0},    {-1.0, 0},  {std::nan(""), 0}, {1.0 / 30.0, 1},
        {0.999, 29}, {1.99, 59}, {2.0, 59},         {9.0, 59},
    };
    for (const Case& c : cases)
        EXPECT_EQ(frame_index(c.time, info), c.index) << c.time;
    // A clip shorter than one frame still has its first.
    EXPECT_EQ(frame_index(0.5, MediaInfo{0.01, 1.0 / 30.0, {}}), 0u);
    EXPECT_DOUBLE_EQ(frame_time(59, info), 2.0 - 1.0 / 60.0);
    // Half a frame is 0.0167 s, past this clip's end, so the duration itself comes back.
    EXPECT_EQ(frame_time(0, MediaInfo{0.01, 1.0 / 30.0, {}}), 0.01);
}

TEST(HeadlessVideo, SoundAloneLoopsAtItsRateFromAnAnchorTheWrapNeverMoves) {
    Fixture f(true);
    f.backend->info.size.reset();
    f.video->set_looping(true);
    f.video->set_rate(2.0f);
    f.video->play();
    struct Step {
        double t, time;
    };
    // At rate 2 from an anchor at 0: clock 0.4 is media 0.8, 3.0 is 6.0 and wraps to 0, 3.25 is
    // 6.5 and wraps to 0.5.
    const Step steps[] = {{0.0, 0.0}, {0.4, 0.8}, {3.0, 0.0}, {3.25, 0.5}};
    for (const Step& s : steps) {
        quarn::video::headless_frame(s.t);
        const PlaybackState st = f.video->state_copy();
        EXPECT_DOUBLE_EQ(st.time, s.time) << s.t;
        ASSERT_TRUE(st.anchor) << s.t;
        EXPECT_EQ(st.anchor->clock, 0.0) << s.t;
        EXPECT_EQ(st.anchor->media, 0.0) << s.t;
        EXPECT_TRUE(st.playing) << s.t;
    }
    // Sound alone is never decoded; a pull answers without animating.
    EXPECT_TRUE(f.backend->decodes().empty());
    EXPECT_FALSE(f.pull(3.5).animating);
    EXPECT_EQ(f.stored, 0);
}

TEST(HeadlessVideo, APendingSeekTakesEffectWithinTheDuration) {
    Fixture f;
    f.video->seek(7.5); // before the facts are known
    f.pull(0.0);
    // `learn` holds the waiting target to the duration, so 7.5 becomes 2.0 once the first pull has
    // the facts.
    EXPECT_EQ(f.video->state_copy().time, 2.0);
    EXPECT_EQ(f.shown_index(), 59);
    // A seek then play runs from there; a new seek restarts the run.
    f.video->seek(0.5);
    f.video->play();
    // The run is anchored at this pull, clock 1.0 and media 0.5, so the clock's first second
    // doesn't count; half a second later the time is 1.0.
    f.pull(1.0);
    EXPECT_DOUBLE_EQ(f.video->state_copy().time, 0.5);
    f.pull(1.5);
    EXPECT_DOUBLE_EQ(f.video->state_copy().time, 1.0);
    // Playing after the end starts over.
    f.pull(9.0);
    // Clock 9.0 is 8 s into the run: 0.5 + 8 = 8.5, past the end.
    ASSERT_TRUE(f.video->state_copy().ended);
    f.video->play();
    f.pull(10.0);
    EXPECT_EQ(f.video->state_copy().time, 0.0);
    EXPECT_FALSE(f.video->state_copy().ended);
}

TEST(HeadlessVideo, AFailedVideoShowsThePlaceholderOnceAndStopsAnimating) {
    struct Case {
        const char* name;
        void (*break_it)(fake_video::Backend&);
        const char* error;
    };
    const Case cases[] = {
        {"probe", [](fake_video::Backend& b) { b.probe_error = "no such file: /clips/counting.mp4"; },
         "no such file: /clips/counting.mp4"},
        {"decode",
         [](fake_video::Backend& b) { b.decode_error = "Invalid data found when processing input"; },
         "Invalid data found when processing input"},
    };
    for (const Case& c : cases) {
        Fixture f;
        c.break_it(*f.backend);
        f.video->play();
        for (double t : {0.0, 0.5, 1.0})
            EXPECT_FALSE(f.pull(t).animating) << c.name;
        EXPECT_EQ(f.stored, 1) << c.name;
        const auto latest = f.surface.latest_frame();
        ASSERT_TRUE(latest) << c.name;
        // Pushed pictures are numbered upward from 1, so the greatest value can't be taken for one
        // of them.
        EXPECT_EQ(latest->frame->seq, std::numeric_limits<std::uint64_t>::max());
        EXPECT_EQ(latest->frame->width, 32u);
        EXPECT_EQ(latest->frame->height, 18u);
        const auto& px = std::get<quarn::native_surface::Frame::Bytes>(latest->frame->planes).plane0;
        EXPECT_EQ(px.size(), 32u * 18u * 4u);
        // Pixel 100, in the BGRA order of four bytes each: byte 2 is red, byte 3 alpha, here
        // opaque.
        EXPECT_EQ(px[4 * 100 + 2], 0x46);
        EXPECT_EQ(px[4 * 100 + 3], 0xff);
        const VideoSnapshot s = f.video->snapshot();
        EXPECT_EQ(s.status, Status::Failed) << c.name;
        EXPECT_EQ(s.error, c.error);
        // The first error stays.
        f.backend->probe_error = "later";
        f.video->play();
        // Neither play nor another pull revives it: `fail` returns early while an error is set, so
        // a later failure can't replace the message.
        f.pull(2.0);
        EXPECT_EQ(f.video->snapshot().error, c.error);
    }
}

TEST(HeadlessVideo, AWindowIsListedOnceAndWokenOncePerPendingWake) {
    Fixture f;
    std::atomic<int> woken{0};
    auto counting = quarn::live::Wake::make(std::make_shared<const std::function<void()>>([&] { ++woken; }));
    f.surface.pull_video(FrameClock::virtual_time(0), counting);
    f.surface.pull_video(FrameClock::virtual_time(0.1), counting);
    EXPECT_EQ(f.video->wake_cells(), 1u);
    f.pull(0.2);
    // The fixture's own wake is a second cell, though it was made without a function to call.
    EXPECT_EQ(f.video->wake_cells(), 2u);

    f.video->play();
    // The count runs from the first pull, so this 1 covers the pulls and `play` together.
    EXPECT_EQ(woken.load(), 1);
    // Until the window takes the wake, further changes don't call it again.
    f.video->set_muted(true);
    EXPECT_EQ(woken.load(), 1);
    // Taking the wake re-arms it, so the next change calls again.
    EXPECT_TRUE(counting->take_pending());
    f.video->set_looping(true);
    EXPECT_EQ(woken.load(), 2);
}

TEST(HeadlessVideo, TheChangeObserverHearsEachVersionOnce) {
    Fixture f;
    int heard = 0;
    f.video->set_on_change([&] { ++heard; });
    f.pull(0.0); // the probe's facts
    EXPECT_EQ(heard, 1);
    f.pull(0.0);
    EXPECT_EQ(heard, 1);
    f.video->set_muted(true);
    // Setting the same value again is no change: two calls, one version.
    f.video->set_muted(true);
    EXPECT_EQ(heard, 2);
}

TEST(HeadlessVideo, UnpulledSurfacesFoldTheVersionIntoTheRedrawHash) {
    Fixture f;
    // A surface made without a video leaves the hash as it is and has no pull to answer.
    const NativeSurface bare;
    EXPECT_EQ(fold_unpulled(77, bare), 77u);
    EXPECT_FALSE(bare.pull_video(FrameClock::virtual_time(0), nullptr));
    const std::uint64_t before = fold_unpulled(77, f.surface);
    EXPECT_EQ(before, 77 + quarn::native_surface::redraw_term(f.video->version(), f.surface.identity()));
    f.video->set_looping(true);
    EXPECT_NE(fold_unpulled(77, f.surface), before);
    // The pull answers the same version the fold reads.
    const Pulled pulled = f.pull(0);
    // This first pull probes and so raises the version; the answer must carry the raised one.
    EXPECT_EQ(pulled.version, f.video->version());
}

TEST(HeadlessVideo, ASnapshotSaysWhatUsersSee) {
    Fixture f;
    // No probe has run before the first pull, so there is no duration yet.
    VideoSnapshot s = f.video->snapshot();
    EXPECT_EQ(s.status, Status::Loading);
    EXPECT_FALSE(s.duration);
    f.pull(0);
    s = f.video->snapshot();
    EXPECT_EQ(s.status, Status::Ready);
    EXPECT_EQ(s.duration, 2.0);
    EXPECT_EQ(s.size, (Size{64, 36}));
    f.video->play();
    // `play` shows in the snapshot at once, with no pull in between.
    EXPECT_EQ(f.video->snapshot().status, Status::Playing);
}

} // namespace headless_test
