#pragma once
// The window's runtime over the lived-in sample library at a fixed moment, the Spanish deck
// selected, with the program's frame tick and key callback as the window installs them: what
// the view tests that drive the window's frames start from.

#include <cstdint>
#include <memory>

#include "app/state/app.hpp"
#include "app/view/root.hpp"
#include "app/view/window_keys.hpp"
#include "quarn/quarn/runtime/frame/runtime.hpp"

namespace kestrin_desktop::view::testing {

inline std::unique_ptr<quarn::runtime::Runtime<state::App>>
lived_in_window(std::int64_t now, float width = 1040, float height = 680) {
    bridge::Fixture f = bridge::Fixture::lived_in(now);
    f.clock = [now] { return now; };
    state::App app(bridge::CoreHandle::fixture(std::move(f)), quarn::prefs::Prefs::at(std::nullopt));
    app.load();
    for (const auto& d : app.decks)
        if (d.deck.name == "Spanish")
            app.select_deck(d.deck.id);
    auto rt = quarn::runtime::Runtime<state::App>::make(std::move(app), &root_view, width, height, 1.0f);
    rt->set_tick_hook([](state::App& a, quarn::el_tx::Tx&, double t) {
        state::FrameRequests ignored;
        return a.tick(t, ignored);
    });
    rt->core().keys.key_callback = key_callback();
    return rt;
}

} // namespace kestrin_desktop::view::testing
