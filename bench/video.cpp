// A video's pull as the paint step makes it, over FFmpeg: a headless pull at the next frame's
// virtual time (timeline step, exact decode, BGRA conversion, push); a live pull between
// pictures, playing and paused (readiness, controls, time, the queue's answer, the warm list).
// The 1080p clip is made with the ffmpeg program before the first run.

#include <benchmark/benchmark.h>

#include <chrono>
#include <filesystem>
#include <thread>

#include "base/test_support/run.hpp"
#include "quarn/quarn/native_surface/native_surface.hpp"
#include "quarn/quarn/video/ffmpeg/backend.hpp"
#include "quarn/quarn/video/video.hpp"

namespace {

using namespace quarn;
using namespace quarn::video;
using native_surface::FrameClock;
using native_surface::NativeSurface;

std::string clip_1080p() {
    const auto out = std::filesystem::temp_directory_path() / "quarn-video-bench-1080p.mp4";
    if (!std::filesystem::exists(out)) {
        const auto ran = base::test_support::run_shell(
            "ffmpeg -hide_banner -loglevel error -nostdin -y -f lavfi -i testsrc2=s=1920x1080:r=30:d=4 "
            "-c:v libx264 -preset veryfast -g 60 -pix_fmt yuv420p '" +
            out.string() + "' 2>&1");
        if (ran.status != 0)
            std::fprintf(stderr, "ffmpeg failed: %s\n", ran.out.c_str());
    }
    return out.string();
}

struct Playing {
    std::shared_ptr<Shared> video;
    NativeSurface surface;

    Playing() {
        video = Shared::create(
            {Source::path(clip_1080p()), {}, false, std::make_shared<ffmpeg::FfmpegBackend>()});
        video->set_looping(true);
        video->play();
        surface = NativeSurface({nullptr, nullptr, false, video});
    }
};

// A recording's frame: every pull is the next frame of the clip (looping after 4 s).
void BM_HeadlessPullNewFrame1080p(benchmark::State& state) {
    Playing p;
    double t = 0;
    for (auto _ : state) {
        const auto pulled = p.surface.pull_video(FrameClock::virtual_time(t), nullptr);
        benchmark::DoNotOptimize(pulled);
        t += 1.0 / 30;
    }
    if (p.video->snapshot().status != Status::Playing)
        state.SkipWithError(p.video->snapshot().error.c_str());
}
BENCHMARK(BM_HeadlessPullNewFrame1080p)->Unit(benchmark::kMillisecond);

// A live frame painted between pictures: the same on-screen instant again finds nothing new.
// Argument 1 plays, 0 pauses (an idle video also visits the warm list).
void BM_LivePullNoNewPicture(benchmark::State& state) {
    Playing p;
    const auto until = Clock::now() + std::chrono::seconds(10);
    while (p.video->snapshot().status == Status::Loading && Clock::now() < until) {
        p.surface.pull_video(FrameClock::live(Clock::now()), nullptr);
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    if (state.range(0) == 0)
        p.video->pause();
    // The picture due at this instant is taken once the decoder has it; later ones lie ahead.
    const auto at = FrameClock::live(Clock::now());
    for (int i = 0; i < 100; ++i) {
        p.surface.pull_video(at, nullptr);
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    const std::uint64_t shown = p.video->state_copy().frame_counter;
    for (auto _ : state) {
        const auto pulled = p.surface.pull_video(at, nullptr);
        benchmark::DoNotOptimize(pulled);
    }
    // Counted, so the figure is known to be of pulls that found nothing.
    state.counters["new_pictures"] = double(p.video->state_copy().frame_counter - shown);
}
BENCHMARK(BM_LivePullNoNewPicture)->Arg(1)->Arg(0)->Unit(benchmark::kMicrosecond);

} // namespace
