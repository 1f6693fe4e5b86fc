// A pop-up menu of 20 rows laid out and painted on the CPU at 2× (goal: open and painted
// under 10 ms; the window itself is the X server's): with a text system made for it (fonts
// loaded, no glyph rasterised yet), and with the window's warm one as the highlight moves.

#include <benchmark/benchmark.h>

#include <string>

#include "quarn/quarn/popup_menu/paint.hpp"
#include "quarn/quarn/text/text_system.hpp"

namespace {

using quarn::popup_menu::PopupMenu;
using Item = PopupMenu::Item;

std::vector<Item> twenty_rows() {
    std::vector<Item> items;
    for (int i = 0; i < 20; ++i) {
        Item it = Item::make("item." + std::to_string(i), "Menu item number " + std::to_string(i));
        if (i % 3 == 0)
            it.shortcut =
                *quarn::shortcuts::parse::Shortcut::from_str("cmd+shift+" + std::string(1, char('a' + i)));
        it.checked = i % 5 == 0;
        items.push_back(std::move(it));
    }
    return items;
}

void BM_PaintTwentyRowsCold(benchmark::State& state) {
    const auto items = twenty_rows();
    for (auto _ : state) {
        quarn::text::text_system::TextSystem ts{{}, {"Inter", "DejaVu Sans Mono"}};
        auto pic = quarn::popup_menu::paint(ts, items, 3, false, 2.0f, 0);
        benchmark::DoNotOptimize(pic.rgba.data());
    }
}
BENCHMARK(BM_PaintTwentyRowsCold)->Unit(benchmark::kMillisecond);

void BM_PaintTwentyRowsWarm(benchmark::State& state) {
    const auto items = twenty_rows();
    quarn::text::text_system::TextSystem ts{{}, {"Inter", "DejaVu Sans Mono"}};
    std::size_t lit = 0;
    for (auto _ : state) {
        auto pic = quarn::popup_menu::paint(ts, items, lit++ % 20, false, 2.0f, 0);
        benchmark::DoNotOptimize(pic.rgba.data());
    }
}
BENCHMARK(BM_PaintTwentyRowsWarm)->Unit(benchmark::kMillisecond);

} // namespace
