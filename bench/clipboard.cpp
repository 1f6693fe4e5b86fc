// The clipboard's costs on the UI thread and at the edges of what it takes in: the pump a
// window runs after its handlers when nothing was copied, pasted or selected (with the
// clipboard in memory, as headless runs have it), the check a PNG passes, and the header scan
// that sizes a TIFF before anything is decoded.
//
// Figures (one core of the shared machine at load 24, median of 3; wall time, CPU time):
//   BM_PumpNothingPending   147 ns, 54 ns
//   BM_PngCheck              50 ns, 20 ns
//   BM_TiffHeaderScan       133 ns, 50 ns
// Aims: the pump under 1 µs; the PNG check and the TIFF scan under 10 µs.

#include <benchmark/benchmark.h>

#include <cstdint>
#include <vector>

#include "base/test_support/png_head.hpp"
#include "quarn/quarn/clipboard/png_check.hpp"
#include "quarn/quarn/clipboard/tiff.hpp"
#include "quarn/quarn/host/runtime_adapter.hpp"
#include "quarn/quarn/runtime/testing/view_fixture.hpp"

namespace {

using quarn::runtime::testing::Calls;
namespace el = quarn::el;

void BM_PumpNothingPending(benchmark::State& state) {
    auto rt = quarn::runtime::testing::make_runtime([](const Calls&) {
        return el::col().key("root").width(400).height(300).child(el::el().key("a").width(100).height(40));
    });
    quarn::host::RuntimeAdapter<Calls> host(*rt, {});
    for (auto _ : state) {
        host.pump_clipboard();
        benchmark::DoNotOptimize(host.take_wake_message());
    }
}
BENCHMARK(BM_PumpNothingPending);

void BM_PngCheck(benchmark::State& state) {
    std::vector<std::uint8_t> png = base::test_support::png_head(4096, 4096);
    png.resize(1 << 20, 0);
    for (auto _ : state)
        benchmark::DoNotOptimize(quarn::clipboard::check_png(png));
}
BENCHMARK(BM_PngCheck);

// A directory of 14 entries, as a camera's TIFF has, with the sides last.
void BM_TiffHeaderScan(benchmark::State& state) {
    std::vector<std::uint8_t> tiff = {'I', 'I', 42, 0, 8, 0, 0, 0, 14, 0};
    auto entry = [&](std::uint16_t tag, std::uint16_t type, std::uint32_t value) {
        const std::uint8_t e[12] = {std::uint8_t(tag),
                                    std::uint8_t(tag >> 8),
                                    std::uint8_t(type),
                                    std::uint8_t(type >> 8),
                                    1,
                                    0,
                                    0,
                                    0,
                                    std::uint8_t(value),
                                    std::uint8_t(value >> 8),
                                    std::uint8_t(value >> 16),
                                    std::uint8_t(value >> 24)};
        tiff.insert(tiff.end(), e, e + 12);
    };
    for (std::uint16_t tag = 258; tag < 270; ++tag)
        entry(tag, 3, 1);
    entry(256, 4, 6000);
    entry(257, 4, 4000);
    tiff.resize(1 << 20, 0);
    for (auto _ : state)
        benchmark::DoNotOptimize(quarn::clipboard::tiff_size(tiff));
}
BENCHMARK(BM_TiffHeaderScan);

} // namespace
