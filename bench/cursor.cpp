// What the pointer's cursor costs a window when nothing changes: applying the cursor the
// window already shows (after every pointer move and every frame; aim under 100 ns), and
// finding a picture cursor already made in the cache (aim under 1 µs), with the picture the
// newest entry, the oldest of 32, or equal bytes in another buffer (compared byte by byte).
//
//   taskset -c 5 build-bench/bench/bench_cursor
//
// One core (taskset -c 6), shared 8-core VM at load ~21, 2026-12-17, CPU time (wall about 3×
// at that load): apply unchanged 9.6 ns named, 10.3 ns picture; cache hit 13 ns newest,
// 294 ns the oldest of 32, 228 ns equal bytes (a 4.2 KB PNG) in another buffer.

#include <benchmark/benchmark.h>

#include <memory>
#include <vector>

#include "quarn/quarn/cursor/image.hpp"
#include "quarn/quarn/cursor/os_cursor.hpp"
#include "quarn/quarn/testing/png_image.hpp"

namespace {

using namespace quarn::cursor;

std::shared_ptr<const std::vector<std::uint8_t>> png(std::uint32_t side, std::uint8_t shade) {
    // Noise, so the PNG is as large as a drawn picture's rather than a few runs.
    std::vector<std::uint8_t> rgba(std::size_t(side) * side * 4);
    std::uint32_t x = 0x9e3779b9u + shade;
    for (std::uint8_t& v : rgba)
        v = std::uint8_t((x = x * 1664525u + 1013904223u) >> 24);
    auto bytes = quarn::testing::png_bytes({side, side, quarn::testing::Channels::Rgba, rgba, 0});
    return std::make_shared<const std::vector<std::uint8_t>>(std::move(*bytes));
}

void BM_ApplyUnchangedNamed(benchmark::State& state) {
    OsCursor os;
    const Cursor hand = Cursor::of(Cursor::PointingHand);
    os.apply(hand, true, 1);
    for (auto _ : state)
        benchmark::DoNotOptimize(os.apply(hand, true, 1));
}
BENCHMARK(BM_ApplyUnchangedNamed);

void BM_ApplyUnchangedPicture(benchmark::State& state) {
    OsCursor os;
    const Cursor picture = Cursor::of_image({png(32, 1), 4, 6});
    os.apply(picture, true, 1);
    for (auto _ : state)
        benchmark::DoNotOptimize(os.apply(picture, true, 1));
}
BENCHMARK(BM_ApplyUnchangedPicture);

// Arg 0: the newest entry; 1: the oldest of 32 (it becomes the newest, so the next lookup
// takes the next oldest); 2: the newest, asked for with equal bytes in another buffer.
void BM_CacheHit(benchmark::State& state) {
    ImageCache cache([](std::uint64_t) {});
    std::vector<CursorImage> images;
    for (int i = 0; i < 32; ++i)
        images.push_back({png(32, std::uint8_t(i)), 4, 6});
    std::uint64_t next = 0;
    for (const CursorImage& im : images)
        cache.load(im, 1, [&](const CursorPixels&) -> ImageCache::Made { return ++next; });
    const CursorImage copy{std::make_shared<const std::vector<std::uint8_t>>(*images.back().bytes), 4, 6};
    std::size_t oldest = 0;
    for (auto _ : state) {
        const CursorImage& im = state.range(0) == 0   ? images.back()
                                : state.range(0) == 1 ? images[oldest++ % 32]
                                                      : copy;
        benchmark::DoNotOptimize(cache.find(im, 1));
    }
    state.counters["png_bytes"] = double(images.back().bytes->size());
}
BENCHMARK(BM_CacheHit)->Arg(0)->Arg(1)->Arg(2);

} // namespace
