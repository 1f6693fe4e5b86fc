// Matching a key press against the menu bar's key equivalents, which runs before the window
// maps every press: 200 program items over ten menus beside the standard ones (goal: under
// 2 µs, no allocation), for a press that matches the last item and one that matches none.

#include <benchmark/benchmark.h>

#include <string>

#include "quarn/motion/tests/count_allocations.hpp"
#include "quarn/quarn/keys/x11_keys.hpp"
#include "quarn/quarn/native_menu/match.hpp"
#include "quarn/quarn/native_menu/registry.hpp"
#include "quarn/quarn/native_menu/standard.hpp"

namespace {

namespace nm = quarn::native_menu;
using quarn::keys::Code;
using quarn::keys::KeyInput;
using quarn::keys::LogicalKey;
using quarn::keys::Modifier;
using quarn::shortcuts::parse::Shortcut;

// 200 items: the 36 letters and digits under eight modifier sets, in ten menus.
std::unique_ptr<nm::Native> two_hundred_items() {
    nm::reset_bar();
    nm::ensure();
    nm::install(false);
    std::vector<nm::MenuItem> items;
    const quarn::keys::Modifiers mod_sets[] = {
        Modifier::Command | Modifier::Alt,
        Modifier::Command | Modifier::Alt | Modifier::Shift,
        Modifier::Control | Modifier::Alt,
        Modifier::Control | Modifier::Shift,
        Modifier::Command | Modifier::Control,
        Modifier::Alt | Modifier::Shift,
        Modifier::Control | Modifier::Alt | Modifier::Shift,
    };
    for (int i = 0; i < 200; ++i) {
        nm::MenuItem m;
        m.id = "item." + std::to_string(i);
        m.title = "Item " + std::to_string(i);
        m.placement = nm::Placement::menu("Menu " + std::to_string(i / 20));
        m.shortcut = Shortcut(static_cast<Code>(static_cast<int>(Code::KeyA) + i % 36), mod_sets[i / 36]);
        items.push_back(std::move(m));
    }
    auto native = nm::Native::make().take();
    if (!native->set(items, std::make_shared<const nm::PickHandler>(std::weak_ptr<nm::Registry>(), 1)))
        std::abort();
    return native;
}

KeyInput press(std::string_view key, std::uint16_t scancode, bool ctrl, bool alt, bool shift) {
    quarn::keys::X11Key k;
    k.keysym = LogicalKey::character(key);
    k.unmodified = LogicalKey::character(key);
    k.scancode = scancode;
    k.pressed = true;
    k.ctrl = ctrl;
    k.alt = alt;
    k.shift = shift;
    return quarn::keys::neutral_key(std::move(k));
}

void run(benchmark::State& state, const KeyInput& k, bool expect_hit) {
    auto native = two_hundred_items();
    namespace counter = quarn_motion::alloc_counter;
    bool right = true;
    counter::allocations = 0;
    counter::counting = true;
    for (auto _ : state) {
        nm::Entry* hit = nm::match_press(k);
        benchmark::DoNotOptimize(hit);
        right &= (hit != nullptr) == expect_hit;
    }
    counter::counting = false;
    state.counters["allocations"] = static_cast<double>(counter::allocations.load());
    if (!right)
        state.SkipWithError("the press should match as expected");
    native.reset();
    nm::reset_bar();
}

// Item 199, near the end of the walk: key 199 % 36 = 19 (T) under mod set 199 / 36 = 5, Alt+Shift.
void BM_MatchLast200(benchmark::State& state) { run(state, press("t", 23, false, true, true), true); }
BENCHMARK(BM_MatchLast200)->Unit(benchmark::kNanosecond);

void BM_MatchNone200(benchmark::State& state) { run(state, press("y", 28, true, false, false), false); }
BENCHMARK(BM_MatchNone200)->Unit(benchmark::kNanosecond);

} // namespace
