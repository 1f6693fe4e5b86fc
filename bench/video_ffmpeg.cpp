// The FFmpeg backend's own parts of a video's work (bench/video.cpp measures the pulls through
// the video layer): a new 1080p picture decoded, converted and pushed, from an SDR clip and
// from an HDR one (PQ, BT.2020, 10-bit: converted to BT.709 SDR on the way); the player's answer
// that no new picture is due; a 4K poster decoded and scaled to fit 1920. The clips are made with
// the ffmpeg program before the first run.

#include <benchmark/benchmark.h>

#include <filesystem>
#include <thread>

#include "base/test_support/run.hpp"
#include "quarn/quarn/native_surface/native_surface.hpp"
#include "quarn/quarn/video/ffmpeg/backend.hpp"
#include "quarn/quarn/video/ffmpeg/player.hpp"

namespace {

using namespace quarn;
using namespace quarn::video;

// Kept between runs: making the 4K clip costs more than what is measured.
const std::filesystem::path& clips() {
    static const std::filesystem::path dir = [] {
        auto d = std::filesystem::temp_directory_path() / "quarn-video-bench-clips";
        std::filesystem::create_directories(d);
        return d;
    }();
    return dir;
}

std::string clip(const std::string& name, const std::string& input,
                 const std::string& encode = "-c:v libx264 -preset veryfast -g 60 -pix_fmt yuv420p") {
    const auto out = clips() / name;
    if (!std::filesystem::exists(out)) {
        const auto ran = base::test_support::run_shell("ffmpeg -hide_banner -loglevel error -nostdin -y " +
                                                       input + " " + encode + " '" + out.string() + "' 2>&1");
        if (ran.status != 0)
            std::fprintf(stderr, "ffmpeg failed: %s\n", ran.out.c_str());
    }
    return out.string();
}

std::string sdr_1080p() { return clip("1080p.mp4", "-f lavfi -i testsrc2=s=1920x1080:r=30:d=4"); }

std::string hdr_1080p() {
    return clip("1080p-pq.mp4",
                "-f lavfi -i testsrc2=s=1920x1080:r=30:d=4 -vf "
                "\"zscale=tin=709:min=709:pin=709:t=smpte2084:m=2020_ncl:p=2020:npl=100,format=yuv420p10le\"",
                "-c:v libx264 -preset veryfast -g 60 -color_primaries bt2020 -color_trc smpte2084 "
                "-colorspace bt2020nc");
}

// A headless recording's step: the next frame of a 1080p clip (the argument: 0 SDR, 1 HDR),
// decoded, converted to BGRA and pushed to the surface.
void BM_HeadlessNewFrame1080p(benchmark::State& state) {
    const std::string path = state.range(0) ? hdr_1080p() : sdr_1080p();
    ffmpeg::FfmpegBackend backend;
    auto probe = backend.probe(Source::path(path), {}, false);
    if (!probe.ok()) {
        state.SkipWithError(probe.error().message.c_str());
        return;
    }
    native_surface::NativeSurface surface;
    std::uint64_t i = 0;
    for (auto _ : state) {
        // 120 frames, then from the start again (one seek in 120).
        auto frame = probe->decoder->decode((double(i % 120) + 0.5) / 30, 0);
        if (!frame.ok() || !surface.push_bytes(std::move(*frame), i + 1).ok()) {
            state.SkipWithError("decode or push failed");
            return;
        }
        ++i;
    }
}
BENCHMARK(BM_HeadlessNewFrame1080p)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

// The player's own part of a live pull between pictures: the item time at the frame's on-screen instant and
// the queue's answer that nothing new is due.
void BM_PlayerTakeNoNewPicture(benchmark::State& state) {
    const std::string path = sdr_1080p();
    auto player = ffmpeg::Player::start(Source::path(path), {}, false);
    while (player->readiness() == Readiness::Unknown)
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    // Paused at 0 with its queue full: the first picture is taken, the rest lie ahead.
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    (void)player->take_picture(0.0);
    for (auto _ : state) {
        const double t = player->time_at(Clock::now() + std::chrono::milliseconds(16));
        auto picture = player->take_picture(t);
        benchmark::DoNotOptimize(picture);
        if (picture) {
            state.SkipWithError("a new picture");
            return;
        }
    }
}
BENCHMARK(BM_PlayerTakeNoNewPicture)->Unit(benchmark::kMicrosecond);

// A poster of a 4K clip (a keyframe every 2 s): opened, probed, the frame at the argument's
// milliseconds decoded and scaled to fit 1920.
void BM_Poster4k(benchmark::State& state) {
    const double t = double(state.range(0)) / 1000;
    const std::string path = clip("4k.mp4", "-f lavfi -i testsrc2=s=3840x2160:r=30:d=1");
    ffmpeg::FfmpegBackend backend;
    for (auto _ : state) {
        auto probe = backend.probe(Source::path(path), {}, false);
        auto poster = probe.ok() ? probe->decoder->decode(t, POSTER_SIDE)
                                 : base::Result<native_surface::FrameBytes>(probe.error());
        if (!poster.ok() || poster->width != 1920) {
            state.SkipWithError("poster failed");
            return;
        }
    }
}
BENCHMARK(BM_Poster4k)->Arg(0)->Arg(500)->Unit(benchmark::kMillisecond);

} // namespace
