// Tooling costs: script parsing, PNG encoding of a UI frame, the writer pool's rate and
// hand-over, unpadding a read-back frame, the frame loop's share of reading frames back for
// --out (on lavapipe), the peak memory of a full-size strip, the video feeder's rate into
// `cat`, and a short mp4 through the real encoder.
//
//   export VK_ICD_FILENAMES=/usr/share/vulkan/icd.d/lvp_icd.x86_64.json
//   taskset -c 5 build-bench/bench/bench_tooling --benchmark_filter=ReadBack

#include <benchmark/benchmark.h>
#include <sys/resource.h>

#include <chrono>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "quarn/quarn/gpu/vk.hpp"
#include "quarn/quarn/record/feeder.hpp"
#include "quarn/quarn/record/readback.hpp"
#include "quarn/quarn/record/unpad.hpp"
#include "quarn/quarn/record/writer.hpp"
#include "quarn/quarn/render/gpu.hpp"
#include "quarn/quarn/render/png.hpp"
#include "quarn/quarn/render/renderer.hpp"
#include "quarn/quarn/tooling/script.hpp"
#include "quarn/quarn/tooling/strip.hpp"

using namespace quarn;

namespace {

constexpr std::uint32_t W = 2080, H = 1360;

// Flat panels, a few lines of "text" and one gradient: what a UI frame compresses like.
std::vector<std::uint8_t> ui_frame(std::uint8_t seed) {
    std::vector<std::uint8_t> px(std::size_t(W) * H * 4);
    for (std::uint32_t y = 0; y < H; ++y)
        for (std::uint32_t x = 0; x < W; ++x) {
            std::uint8_t* p = &px[(std::size_t(y) * W + x) * 4];
            std::uint8_t v = x < 480 ? 236 : 250;
            if (y % 40 < 14 && x % 9 < 5 && (x * 7 + y * 3 + seed) % 11 < 6 && x > 520 && x < 1900)
                v = 40;
            if (y > 1200)
                v = std::uint8_t(x * 255 / W);
            p[0] = v, p[1] = v, p[2] = std::uint8_t(v + seed % 3), p[3] = 255;
        }
    return px;
}

std::string script_text(int events) {
    std::string s = "[";
    for (int i = 0; i < events; ++i) {
        if (i)
            s += ",";
        double t = i * 0.01;
        switch (i % 4) {
        case 0:
            s += "{\"t\":" + std::to_string(t) + ",\"type\":\"move\",\"x\":" + std::to_string(i % 800) +
                 ",\"y\":12}";
            break;
        case 1:
            s += "{\"t\":" + std::to_string(t) + ",\"type\":\"key\",\"name\":\"a\",\"cmd\":true}";
            break;
        case 2:
            s += "{\"t\":" + std::to_string(t) + ",\"type\":\"down\",\"key\":\"list/row\"}";
            break;
        default:
            s += "{\"t\":" + std::to_string(t) + ",\"focus\":true}";
            break;
        }
    }
    return s + "]";
}

void BM_ParseScript10000Events(benchmark::State& state) {
    std::string text = script_text(10000);
    for (auto _ : state) {
        auto doc = tooling::json::parse(text);
        auto events = tooling::script::parse_events(tooling::load_script(*doc));
        benchmark::DoNotOptimize(events.data());
    }
}
BENCHMARK(BM_ParseScript10000Events)->Unit(benchmark::kMillisecond);

void BM_EncodeUiFrame(benchmark::State& state) {
    auto px = ui_frame(1);
    std::string path = (std::filesystem::temp_directory_path() / "bench-ui-frame.png").string();
    for (auto _ : state) {
        auto r = render::write_png(path, W, H, px);
        if (!r)
            state.SkipWithError(r.error().message.c_str());
    }
    state.counters["bytes"] = double(std::filesystem::file_size(path));
}
BENCHMARK(BM_EncodeUiFrame)->Unit(benchmark::kMillisecond);

void BM_Pool60Frames(benchmark::State& state) {
    std::vector<std::vector<std::uint8_t>> frames;
    for (int i = 0; i < 4; ++i)
        frames.push_back(ui_frame(std::uint8_t(i)));
    auto dir = std::filesystem::temp_directory_path() / "bench-pool";
    for (auto _ : state) {
        // The frames arrive from the readback ring already copied out; making them is the
        // capture's cost, not the pool's.
        state.PauseTiming();
        std::vector<std::vector<std::uint8_t>> batch;
        for (std::uint64_t i = 0; i < 60; ++i)
            batch.push_back(frames[i % 4]);
        state.ResumeTiming();
        record::Writer w(W, H);
        w.set_available_parallelism(unsigned(state.range(0)));
        for (std::uint64_t i = 0; i < 60; ++i)
            (void)w.png((dir / record::frame_file_name(i)).string(), std::move(batch[i]));
        (void)w.finish();
    }
    state.SetItemsProcessed(state.iterations() * 60);
    std::filesystem::remove_all(dir);
}
BENCHMARK(BM_Pool60Frames)->Arg(4)->Unit(benchmark::kMillisecond)->UseRealTime();

// The frame loop's cost of handing a frame to the pool while the queue has room.
void BM_HandOver(benchmark::State& state) {
    auto frame = ui_frame(2);
    auto dir = std::filesystem::temp_directory_path() / "bench-handover";
    std::uint64_t n = 0;
    auto w = std::make_unique<record::Writer>(W, H);
    for (auto _ : state) {
        state.PauseTiming();
        if (n % record::Writer::QUEUE_JOBS == 0) {
            (void)w->finish();
            w = std::make_unique<record::Writer>(W, H);
        }
        auto copy = frame;
        state.ResumeTiming();
        (void)w->png((dir / record::frame_file_name(n++)).string(), std::move(copy));
    }
    (void)w->finish();
    std::filesystem::remove_all(dir);
}
BENCHMARK(BM_HandOver)->Unit(benchmark::kMicrosecond)->Iterations(60);

// The feeder thread's rate: 2080 × 1360 frames written whole into `cat`, which drops them.
void BM_FeederIntoCat(benchmark::State& state) {
    const auto frame = ui_frame(1);
    for (auto _ : state) {
        auto encoder = record::feeder::spawn({"sh", "-c", "exec cat >/dev/null"});
        if (!encoder) {
            state.SkipWithError(encoder.error().message.c_str());
            return;
        }
        record::feeder::Frames frames;
        std::thread feeding([&] { (void)record::feeder::feed(frames, std::move(encoder).value(), "bench"); });
        for (int i = 0; i < 60; ++i)
            frames.send(frame);
        frames.close();
        feeding.join();
    }
    state.SetBytesProcessed(state.iterations() * 60 * std::int64_t(frame.size()));
}
BENCHMARK(BM_FeederIntoCat)->Unit(benchmark::kMillisecond)->UseRealTime();

// 181 frames of 960 × 540 into an mp4 through ffmpeg: what a CI video costs (run it under
// `taskset -c A,B` for two cores).
void BM_Mp4Of181Frames(benchmark::State& state) {
    constexpr std::uint32_t w = 960, h = 540;
    const auto path = (std::filesystem::temp_directory_path() / "bench-video.mp4").string();
    std::vector<std::uint8_t> frame(std::size_t(w) * h * 4);
    for (auto _ : state) {
        record::Writer writer(w, h);
        if (auto r = writer.video(path, 60); !r) {
            state.SkipWithError(r.error().message.c_str());
            return;
        }
        for (std::uint32_t n = 0; n < 181; ++n) {
            // A panel sliding across a flat page, as an animation would.
            for (std::uint32_t y = 0; y < h; ++y)
                for (std::uint32_t x = 0; x < w; ++x) {
                    std::uint8_t* p = &frame[(std::size_t(y) * w + x) * 4];
                    const bool panel = x >= n * 4 && x < n * 4 + 200 && y > 100 && y < 400;
                    p[0] = panel ? 30 : 240, p[1] = panel ? 80 : 240, p[2] = panel ? 200 : 245, p[3] = 255;
                }
            (void)writer.frame(frame);
        }
        if (auto r = writer.finish(); !r)
            state.SkipWithError(r.error().message.c_str());
    }
    std::filesystem::remove(path);
}
BENCHMARK(BM_Mp4Of181Frames)->Unit(benchmark::kSecond)->UseRealTime()->Iterations(1);

void BM_Unpad(benchmark::State& state) {
    const std::uint32_t padded = (W * 4 + 255) / 256 * 256;
    std::vector<std::uint8_t> data(std::size_t(padded) * H, 7);
    for (auto _ : state) {
        auto out = record::unpad(data, W, H, padded);
        benchmark::DoNotOptimize(out.data());
    }
    state.SetBytesProcessed(state.iterations() * std::int64_t(W) * H * 4);
}
BENCHMARK(BM_Unpad)->Unit(benchmark::kMillisecond);

// The frame loop's CPU per 2080 × 1360 frame (this thread's time: GPU and writer waits are
// not counted): 0 clears and submits without reading back; 1 also reads every frame back and
// queues it as a frame file, whose rows the writer threads copy out; 2 copies the rows out on
// the frame loop first, as the runner did before.
void BM_ReadBackForOut(benchmark::State& state) {
    auto opened = render::Gpu::try_for(render::Gpu::instance(), nullptr, 0, false);
    if (!opened) {
        state.SkipWithError(opened.error().message.c_str());
        return;
    }
    auto device = opened->device;
    auto target = render::Offscreen::with_format(device, W, H, gpu::Format::Rgba8Srgb);
    record::Readback ring(*device, target);
    const auto dir = std::filesystem::temp_directory_path() / "bench-readback";
    record::Writer writer(W, H);
    const auto mode = state.range(0);
    std::uint64_t n = 0;
    const auto out = [&](record::ReadFrame f) {
        record::Rows rows = std::move(f.pixels);
        if (mode == 2)
            rows = rows.packed();
        (void)writer.png((dir / record::frame_file_name(f.tag.index)).string(), std::move(rows));
    };
    for (auto _ : state) {
        auto encoder = device->encoder();
        const float clear[4] = {float(n % 7) / 7, 0.5f, 0.25f, 1};
        encoder->begin_pass(target.texture, clear);
        encoder->end_pass();
        if (mode == 0) {
            device->submit_encoder(std::move(encoder));
            device->poll(false);
        } else {
            if (auto oldest = ring.make_room(*device))
                out(std::move(*oldest));
            ring.submit(*encoder, target, {n, true, false, false});
            device->submit_encoder(std::move(encoder));
            ring.submitted();
            for (auto& f : ring.ready(*device))
                out(std::move(f));
        }
        ++n;
    }
    for (auto& f : ring.flush(*device))
        out(std::move(f));
    (void)writer.finish();
    device->wait_idle();
    std::filesystem::remove_all(dir);
}
BENCHMARK(BM_ReadBackForOut)->Arg(0)->Arg(1)->Arg(2)->Unit(benchmark::kMillisecond)->Iterations(120);

void BM_Strip60FullFrames(benchmark::State& state) {
    auto frame = ui_frame(3);
    std::string path = (std::filesystem::temp_directory_path() / "bench-strip.png").string();
    for (auto _ : state) {
        std::vector<tooling::strip::Image> tiles;
        for (int i = 0; i < 60; ++i)
            tiles.push_back(tooling::strip::tile(frame, W, H, {}, 8));
        (void)tooling::strip::write_strip(path, tiles, 8, 10);
    }
    rusage u{};
    getrusage(RUSAGE_SELF, &u);
    state.counters["peak_MiB"] = double(u.ru_maxrss) / 1024;
    std::filesystem::remove(path);
}
BENCHMARK(BM_Strip60FullFrames)->Unit(benchmark::kSecond)->Iterations(1);

} // namespace
